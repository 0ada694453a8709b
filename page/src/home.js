// The home view: brand line, sync status, the three tiles, booking links that copy on
// click, and the menu.
import {
  state, el, mount, render, logoImage, connectedIdentities, showToast, openWebPage, openHelp, SERVICE_ORIGIN,
} from './core.js';
import { connectBlock } from './connect.js';
import { inlineSvg, moreLine, needsReconnect, CALENDARS_SHOWN, LINKS_SHOWN } from './widgets.js';
import * as host from './host.js';

const svg = (inner) =>
  '<svg width="20" height="20" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.8"'
  + ` stroke-linecap="round" aria-hidden="true">${inner}</svg>`;

export const TILE_ICONS = {
  calendar: svg('<rect x="3" y="5" width="18" height="16" rx="2.5"/><path d="M3 10h18M8 3v4M16 3v4"/>'),
  propose: svg('<rect x="3" y="5" width="13" height="13" rx="2.5"/><path d="M3 10h13M7 3v4M12 3v4"/>'
    + '<circle cx="17.5" cy="17.5" r="4.5" fill="var(--card)"/><path d="M17.5 15.5v2l1.4 1.2"/>'),
  polls: svg('<path d="M5 20V11M12 20V5M19 20v-6"/>'),
};

const show = (value) => (value == null ? '' : String(value));
const eventTypesOf = (identity) =>
  (Array.isArray(identity.eventTypes) ? identity.eventTypes.filter((t) => t !== null && typeof t === 'object') : []);

export function bookingLink(identity, eventType) {
  return `${SERVICE_ORIGIN}/book/${identity.publicToken}/${eventType.slug}`;
}

export function homeTile(label, svgText, action, wide = false) {
  return el('button', { class: wide ? 'tile wide' : 'tile', onclick: () => action() },
    inlineSvg(svgText), el('span', {}, label));
}

export function menuRow(label, action) {
  return el('button', { class: 'menurow', onclick: () => action() },
    el('span', {}, label), el('span', { class: 'chev' }, '›'));
}

function countText(n) {
  if (n === 0) return 'Connect your first calendar';
  if (n === 1) return '1 calendar connected';
  return `${n} calendars working together`;
}

function syncLine(connected) {
  const broken = connected.filter(needsReconnect);
  if (broken.length > 0) {
    const subject = broken.length === 1 ? `${show(broken[0].label)} needs` : `${broken.length} calendars need`;
    return el('div', { class: 'warn-text small' },
      `${subject} reconnecting. Until then their booking links show no times. Open Settings to reconnect.`);
  }
  const n = connected.length;
  const status = state.blockingEnabled === true
    ? `Calendars synced · blocking on across ${n} account${n === 1 ? '' : 's'}`
    : 'Calendars synced';
  return el('div', { class: 'muted small' }, `✓ ${status}`);
}

function syncCard(connected) {
  return el('div', { class: 'card sync' }, el('b', {}, 'Sync Status'), syncLine(connected));
}

function firstCalendarCard() {
  return el('div', { class: 'card' },
    el('b', {}, 'Connect your first calendar'),
    el('div', { class: 'muted small' }, 'Sign in with Google or Microsoft to grant access. Takes 30 seconds.'),
    connectBlock());
}

function linkButton(identity, eventType) {
  const link = bookingLink(identity, eventType);
  return el('button', {
    class: 'pillbtn',
    title: `Copy ${link}`,
    onclick: async () => {
      try {
        await host.writeText(link);
      } catch {
        return; // a failed copy shows nothing
      }
      showToast(`Copied: ${show(identity.label)} · ${show(eventType.name)}`);
    },
  }, `${show(eventType.name)} · ${show(eventType.durationMin)}m`);
}

// The link groups, bounded in calendars and in links; the links left out are counted for the
// line after the groups.
function linkGroups(connected) {
  const labelled = connected.length > 1;
  const groups = [];
  let room = LINKS_SHOWN;
  let hidden = 0;
  for (const identity of connected) {
    const types = eventTypesOf(identity);
    if (types.length === 0) continue;
    const shown = groups.length < CALENDARS_SHOWN ? types.slice(0, room) : [];
    hidden += types.length - shown.length;
    if (shown.length === 0) continue;
    room -= shown.length;
    groups.push(el('div', { class: 'pillgroup' },
      labelled && el('div', { class: 'muted small' }, show(identity.label)),
      el('div', { class: 'pills' }, ...shown.map((eventType) => linkButton(identity, eventType)))));
  }
  return { groups, hidden };
}

export function renderHome() {
  const connected = connectedIdentities();
  const n = connected.length;
  const { groups, hidden } = linkGroups(connected);
  mount(el('main', { class: 'home' },
    el('div', { class: 'homecol' },
      el('div', { class: 'brand' }, logoImage(), el('div', {}, el('b', {}, 'Kestrova'), el('small', {}, countText(n)))),
      n > 0 ? syncCard(connected) : firstCalendarCard(),
      el('div', { class: 'tiles' },
        homeTile('Calendar', TILE_ICONS.calendar, () => openWebPage('calendar'), true),
        homeTile('Propose times', TILE_ICONS.propose, () => openWebPage('propose')),
        homeTile('Run a poll', TILE_ICONS.polls, () => openWebPage('polls'))),
      groups.length > 0 && el('div', { class: 'section-title' }, 'BOOKING LINKS · CLICK TO COPY'),
      ...groups,
      moreLine(hidden),
      el('div', { class: 'menu' },
        menuRow('Event types', () => openWebPage('event-types')),
        menuRow('Settings', () => { state.view = 'settings'; render(); }),
        menuRow('Help', () => openHelp()),
        menuRow('Run setup again', () => { state.setupStep = 2; state.view = 'setup'; render(); })),
      el('p', { class: 'muted small', style: 'margin-top:10px' }, `Signed in as ${state.session?.email ?? ''}`),
      state.errorText !== '' && el('p', { class: 'error' }, state.errorText))));
}
