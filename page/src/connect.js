// Adding further calendar accounts through the browser.
import { state, el, render, showToast, SERVICE_ORIGIN } from './core.js';
import { api, loadIdentities, pageErrorMessage } from './api.js';
import { providerIcon, providerName, sleep, waitingLine } from './widgets.js';
import { openUrl } from './host.js';

export const CONNECT_POLL_MS = 3000;
export const CONNECT_LIFETIME_MS = 600000;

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

// The service names the sign-in page, but the browser is sent only to the service itself: an
// answer pointing anywhere else (another site, mailto:, javascript:) is not opened. Gives the
// address as parsed, so the opener reads the same host the check did; null when it is not ours.
function ownStartUrl(address) {
  let url;
  try {
    url = new URL(address);
  } catch {
    return null;
  }
  if (url.origin !== new URL(SERVICE_ORIGIN).origin || url.username !== '' || url.password !== '') return null;
  return url.href;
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
    const startUrl = ownStartUrl(startUrlFor(provider, oauthStartUrl));
    if (startUrl === null) throw new Error('The sign-in link could not be opened.');
    state.pendingConnect = { provider, slug, startedAt: Date.now() };
    render();
    await openUrl(startUrl);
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
    return waitingLine(
      `Finish signing in to ${providerName(state.pendingConnect.provider)} in your browser. This updates when you're done. `,
      'Cancel',
      () => {
        state.pendingConnect = null;
        render();
      },
    );
  }
  return el(
    'div',
    { class: 'row-btns', style: 'margin-top:16px' },
    el('button', { class: 'btn', onclick: () => addCalendar('microsoft') }, providerIcon('microsoft'), 'Add a Microsoft account'),
    el('button', { class: 'btn', onclick: () => addCalendar('google') }, providerIcon('google'), 'Add a Google account'),
  );
}
