// Adding further calendar accounts through the browser, and the provider marks.
import { state, el, render, showToast } from './core.js';
import { api, loadIdentities, pageErrorMessage } from './api.js';
import { openUrl } from './host.js';

export const CONNECT_POLL_MS = 3000;
export const CONNECT_LIFETIME_MS = 600000;

const MICROSOFT_MARK =
  '<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 21 21" aria-hidden="true">' +
  '<rect x="1" y="1" width="9" height="9" fill="#F25022"/>' +
  '<rect x="11" y="1" width="9" height="9" fill="#7FBA00"/>' +
  '<rect x="1" y="11" width="9" height="9" fill="#00A4EF"/>' +
  '<rect x="11" y="11" width="9" height="9" fill="#FFB900"/>' +
  '</svg>';

// A ring of radius 12 to 20 around (24,24), cut into the four coloured arcs of the G.
const GOOGLE_MARK =
  '<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 48 48" aria-hidden="true">' +
  '<path fill="#EA4335" d="M6.68 14A20 20 0 0 1 39.32 11.14L33.19 16.29A12 12 0 0 0 13.61 18Z"/>' +
  '<path fill="#4285F4" d="M24 20H43.6A20 20 0 0 1 40.38 35.47L33.83 30.88A12 12 0 0 0 35.31 28H24Z"/>' +
  '<path fill="#FBBC05" d="M6.68 34A20 20 0 0 1 6.68 14L13.61 18A12 12 0 0 0 13.61 30Z"/>' +
  '<path fill="#34A853" d="M40.38 35.47A20 20 0 0 1 6.68 34L13.61 30A12 12 0 0 0 33.83 30.88Z"/>' +
  '</svg>';

export function providerOf(identity) {
  return identity && identity.provider === 'microsoft' ? 'microsoft' : 'google';
}

export function providerName(provider) {
  return provider === 'microsoft' ? 'Microsoft' : 'Google';
}

// Only ever given our own constant markup.
export function inlineSvg(svg) {
  const span = el('span', { style: 'display:inline-flex' });
  span.innerHTML = svg;
  return span;
}

export function providerIcon(provider) {
  return inlineSvg(provider === 'microsoft' ? MICROSOFT_MARK : GOOGLE_MARK);
}

function timeZone() {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || 'UTC';
  } catch {
    return 'UTC';
  }
}

function startUrlFor(provider, oauthStartUrl) {
  if (provider === 'microsoft') {
    return oauthStartUrl.replace('/api/gmail/oauth/start', () => '/api/microsoft/oauth/start');
  }
  return oauthStartUrl + '&p=google';
}

export async function addCalendar(provider) {
  state.errorText = '';
  try {
    const answer = await api('/api/identities', {
      method: 'POST',
      body: { label: 'New calendar', timezone: timeZone() },
    });
    const oauthStartUrl = answer ? answer.oauthStartUrl : undefined;
    const slug = answer && answer.identity ? answer.identity.slug : undefined;
    if (typeof oauthStartUrl !== 'string' || oauthStartUrl === '') {
      throw new Error('The server sent no sign-in address.');
    }
    if (typeof slug !== 'string') throw new Error('The server sent no new calendar.');
    state.pendingConnect = { provider, slug, startedAt: Date.now() };
    render();
    await openUrl(startUrlFor(provider, oauthStartUrl));
    watchConnect();
  } catch (failure) {
    state.pendingConnect = null;
    // After an expired session the sign-out message stays in place.
    if (state.session) {
      state.errorText = "Couldn't start adding a calendar. " + pageErrorMessage(failure);
    }
    render();
  }
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls until the new account has its real address. Keeps no state of its own:
// every turn reads the current attempt afresh.
export async function watchConnect() {
  while (state.pendingConnect && Date.now() - state.pendingConnect.startedAt < CONNECT_LIFETIME_MS) {
    await sleep(CONNECT_POLL_MS);
    if (!state.pendingConnect || !state.session) return;
    try {
      await loadIdentities();
    } catch {
      continue;
    }
    const pending = state.pendingConnect;
    if (!pending) continue;
    const match = state.identities.find((i) => i.slug === pending.slug);
    if (match && typeof match.email === 'string' && !match.email.startsWith('pending-')) {
      showToast(`${match.email} is connected`);
      state.pendingConnect = null;
      render();
      return;
    }
  }
  state.pendingConnect = null;
  render();
}

export function connectBlock() {
  if (state.pendingConnect) {
    return el(
      'div',
      { class: 'waiting' },
      el('div', { class: 'spinner' }),
      `Finish signing in to ${providerName(state.pendingConnect.provider)} in your browser. This updates when you're done. `,
      el(
        'button',
        {
          class: 'link',
          onclick: () => {
            state.pendingConnect = null;
            render();
          },
        },
        'Cancel',
      ),
    );
  }
  return el(
    'div',
    { class: 'row-btns', style: 'margin-top:16px' },
    el('button', { class: 'btn', onclick: () => addCalendar('microsoft') }, providerIcon('microsoft'), 'Add a Microsoft account'),
    el('button', { class: 'btn', onclick: () => addCalendar('google') }, providerIcon('google'), 'Add a Google account'),
  );
}
