// Building blocks more than one view shows: the toggle switch, the feed block, the back bar,
// the provider marks, the reconnect check, the bounds of long lists and `sleep`. Views import these from here and never
// from each other.
import { ICON_URL } from './constants.js';
import { state, el, showToast, goHome } from './core.js';
import { writeText } from './host.js';

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// An account whose access the service reports broken: it needs adding again.
export const needsReconnect = (identity) =>
  typeof identity.tokenErrorMessage === 'string' && identity.tokenErrorMessage !== '';

// A switch drawn on a button; it tells assistive technology that it is a switch and whether it
// is on. `extraClass` places it in its row.
export function toggle({ on, label, disabled, action, extraClass = '' }) {
  const classes = ['toggle', extraClass, on ? 'on' : ''].filter(Boolean).join(' ');
  return el('button', {
    class: classes,
    role: 'switch',
    'aria-checked': on ? 'true' : 'false',
    'aria-label': label,
    disabled,
    onclick: () => action(),
  });
}

// A spinner and a sentence that ends in a link. Sentence and link share one box, so the link
// stays at the end of the sentence when the line wraps.
export function waitingLine(sentence, linkText, action) {
  return el(
    'div',
    { class: 'waiting' },
    el('div', { class: 'spinner' }),
    el('span', null, sentence, el('button', { class: 'link', onclick: () => action() }, linkText)),
  );
}

// ---- long lists from the service -------------------------------------------------------------

// However many the service sends, a view lists at most this many calendars and booking links;
// one line then says how many more there are.
export const CALENDARS_SHOWN = 50;
export const LINKS_SHOWN = 100;

export function moreLine(count) {
  return count > 0 ? el('div', { class: 'more muted small' }, `… and ${count} more`) : null;
}

// The first `limit` entries, built, and the line for the rest.
export function boundedList(items, limit, build) {
  return [...items.slice(0, limit).map(build), moreLine(items.length - limit)];
}

// ---- the private calendar link --------------------------------------------------------------

const FEED_NAME = /\/cal\/[^/]+\.ics$/;

export function maskFeedUrl(url) {
  return url.replace(FEED_NAME, () => '/cal/•••••••••••••.ics');
}

export function feedBlock() {
  const url = state.feedUrl;
  return el(
    'div',
    { style: 'display:flex;gap:8px;align-items:center;max-width:720px' },
    el('code', { class: 'feed' }, typeof url === 'string' ? maskFeedUrl(url) : 'Loading your link…'),
    el(
      'button',
      {
        class: 'btn primary',
        disabled: typeof url !== 'string',
        onclick: async () => {
          if (typeof url !== 'string') return;
          try {
            await writeText(url);
          } catch {
            return;
          }
          showToast('Link copied');
        },
      },
      'Copy link',
    ),
  );
}

// ---- the bar above the settings, web and help views -----------------------------------------

export function backBar(heading) {
  return el('header', { class: 'backbar' },
    el('button', { class: 'back', title: 'Back to Kestrova (Ctrl+[)', onclick: () => goHome() }, '‹ Back'),
    el('span', { class: 'vdiv' }),
    el('h3', {}, heading),
    el('img', { class: 'emblem', src: ICON_URL, alt: '' }));
}

// ---- provider marks --------------------------------------------------------------------------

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
