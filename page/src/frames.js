// Embedded service pages (app pages and the support chat) under a back bar, and the
// message bridge that gives those frames the token, the clipboard and the browser.
import { state, el, mount, SERVICE_ORIGIN } from './core.js';
import { loadIdentities, EXPIRED_MESSAGE } from './api.js';
import { signOutExpired } from './signin.js';
import { backBar } from './widgets.js';
import * as host from './host.js';

export const PAGE_TITLES = {
  'event-types': 'Event types',
  propose: 'Propose times',
  polls: 'Polls',
  calendar: 'Calendar',
};

// Frame messages are accepted only from, and replies addressed only to, this origin.
export const MESSAGE_ORIGIN = new URL(SERVICE_ORIGIN).origin;

export function appFrameFor(key) {
  const address = `${SERVICE_ORIGIN}/app/#/${key}`;
  if (!state.appFrame) {
    state.appFrame = el('iframe', { class: 'webframe', src: address, title: 'Kestrova', allow: 'clipboard-write' });
  } else if (!state.appFrame.src.endsWith(`#/${key}`)) {
    state.appFrame.src = address;
  }
  return state.appFrame;
}

function framedView(heading, frame) {
  mount(
    el('div', { class: 'shell' },
      backBar(heading),
      el('main', { class: 'content flat webcontent' }, frame)));
}

export function renderWeb() {
  framedView(PAGE_TITLES[state.webPage] ?? '', appFrameFor(state.webPage));
}

export function renderHelp() {
  if (!state.helpFrame) {
    state.helpFrame = el('iframe', { class: 'webframe', src: `${SERVICE_ORIGIN}/support/chat`, title: 'Kestrova help' });
  }
  framedView('Help', state.helpFrame);
}

const isText = (value) => typeof value === 'string';
const isHttpsUrl = (value) => isText(value) && value.startsWith('https://');

function sendAuth(target) {
  target.postMessage({ type: 'kv-auth', token: state.session.token }, MESSAGE_ORIGIN);
}

// Copying and opening links change things outside the window, so a framed page gets them only
// while the user is at it: the window shown and a click or key press just now. A click or key in
// a frame counts for the page too. Without the activation API nothing counts as the user's.
export function userIsActing() {
  if (document.visibilityState !== 'visible') return false;
  const activation = navigator.userActivation;
  return Boolean(activation) && activation.isActive === true;
}

// Both frames: the token on request, and links opened in the browser.
async function commonMessage(source, data) {
  if (data.type === 'kv-ready' && state.session) {
    sendAuth(source);
    return true;
  }
  if (data.type === 'kv-open' && isHttpsUrl(data.url)) {
    if (userIsActing()) await host.openUrl(data.url);
    return true;
  }
  return false;
}

// The app frame only: clipboard, changes and the end of the session.
async function appMessage(data) {
  switch (data.type) {
    case 'kv-copy':
      if (isText(data.text) && userIsActing()) await host.writeText(data.text);
      break;
    case 'kv-copy-html':
      if (isText(data.html) && userIsActing()) {
        await host.writeHtml(data.html, isText(data.text) ? data.text : undefined);
      }
      break;
    case 'kv-changed':
      // The new list shows at the next render.
      await loadIdentities().catch(() => {});
      break;
    case 'kv-signed-out':
      await signOutExpired(EXPIRED_MESSAGE);
      break;
    default:
  }
}

const isFrameWindow = (frame, source) => Boolean(frame && source) && frame.contentWindow === source;

export async function onFrameMessage(event) {
  try {
    if (event.origin !== MESSAGE_ORIGIN) return;
    const data = event.data ?? {};
    if (typeof data !== 'object') return;
    const source = event.source;
    if (isFrameWindow(state.helpFrame, source)) {
      await commonMessage(source, data);
    } else if (isFrameWindow(state.appFrame, source)) {
      if (!(await commonMessage(source, data))) await appMessage(data);
    }
  } catch {
    // Clipboard, browser and sign-out failures are not reported.
  }
}
