// The settings view: accounts and their health, calendar blocking, launch at login,
// adding accounts, the feed link, sign-out and help.
import { state, el, mount, render, connectedIdentities, openHelp } from './core.js';
import { setBlocking } from './api.js';
import { signOut } from './signin.js';
import { connectBlock } from './connect.js';
import {
  backBar, boundedList, feedBlock, needsReconnect, providerOf, providerIcon, providerName, toggle, CALENDARS_SHOWN,
} from './widgets.js';
import * as host from './host.js';

const show = (value) => (value == null ? '' : String(value));

export function optionCard(title, description, control) {
  return el('div', { class: 'card' },
    el('div', { class: 'card-row' },
      el('div', {}, el('b', {}, title), el('div', { class: 'muted small' }, description)),
      el('div', { class: 'ml' }, control)));
}

function accountCard(identity) {
  const provider = providerOf(identity);
  const count = Array.isArray(identity.eventTypes) ? identity.eventTypes.length : 0;
  const pill = needsReconnect(identity)
    ? el('span', { class: 'pill warn', title: identity.tokenErrorMessage }, 'Reconnect')
    : el('span', { class: 'pill' }, 'Connected');
  return el('div', { class: 'card' },
    el('div', { class: 'card-row' },
      providerIcon(provider),
      el('div', {},
        el('b', {}, show(identity.label)),
        el('div', { class: 'muted small' }, `${show(identity.email)} · ${count} booking link${count === 1 ? '' : 's'}`)),
      el('span', { class: 'badge ml' }, providerName(provider)),
      pill));
}

// The switch moves only once the shell has answered, and shows what the shell reports.
async function toggleAutostart() {
  try {
    if (state.autostartEnabled === true) await host.autostartDisable();
    else await host.autostartEnable();
    const enabled = await host.autostartIsEnabled();
    state.autostartEnabled = typeof enabled === 'boolean' ? enabled : null;
  } catch (error) {
    state.errorText = `Couldn't change that setting: ${error instanceof Error ? error.message : show(error)}`;
  }
  render();
}

export function renderSettings() {
  const connected = connectedIdentities();
  mount(el('div', { class: 'shell' },
    backBar('Settings'),
    el('main', { class: 'content flat' },
      el('div', { class: 'inner' },
        el('h1', { style: 'margin-top:0' }, 'Accounts'),
        el('p', { class: 'lede' }, 'The Google and Microsoft calendars Kestrova works across.'),
        el('div', { class: 'stack' },
          ...boundedList(connected, CALENDARS_SHOWN, accountCard),
          connected.some(needsReconnect) && el('p', { class: 'muted small' },
            'To reconnect a calendar, add the same account again; its booking links keep working.'),
          optionCard('Calendar blocking',
            'A meeting on one calendar blocks the time on the others, with no details shared.',
            toggle({ on: state.blockingEnabled === true, label: 'Calendar blocking',
              disabled: state.blockingEnabled === null, action: () => setBlocking(!state.blockingEnabled) })),
          optionCard('Start Kestrova when Windows starts',
            'Keeps booking notifications and the tray icon available.',
            toggle({ on: state.autostartEnabled === true, label: 'Start Kestrova when Windows starts',
              disabled: state.autostartEnabled === null, action: toggleAutostart }))),
        connectBlock(),
        el('div', { class: 'section-title' }, 'KESTROVA CALENDAR'),
        feedBlock(),
        el('div', { class: 'section-title' }, 'ACCOUNT'),
        el('div', { class: 'row-btns' },
          el('button', { class: 'btn', onclick: () => signOut().catch(() => {}) }, 'Sign out'),
          el('button', { class: 'btn', onclick: () => openHelp() }, 'Help')),
        state.errorText !== '' && el('p', { class: 'error' }, state.errorText)))));
}
