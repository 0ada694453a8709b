/*
 * Draws the four app pages inside one document and handles the buttons around them. It takes its
 * helpers from window.kv, so kFrameScript must have run first. render() picks a view from the
 * location hash, fetches what it needs through api() and replaces the content of #view. Until a
 * token arrives it sets only the titles; the onAuth handler then enables the buttons and renders
 * again. Clipboard, link and sign-out requests go to the framing app as posted messages.
 */
#include "assets.h"

// The literal is raw, so the '\n' in renderPropose reaches JavaScript as an escape. pageKey tests
// own properties, so "#/constructor" falls back to event-types instead of finding an inherited
// name. firstLink reuses the list last loaded and fetches only when it is empty; its error reaches
// the status line through the click wrapper. Element text goes through el(), but copy-html joins
// markup by hand and so must escape both URL and name. Sign-out tells the app only after the API
// call succeeds. setUTCDate carries over month ends: on 31 January the suggested times fall on 1
// February.
const char* const kAppScript = R"JS('use strict';
// The service's app pages, routed by the part after "#/".
(() => {
  const { api, post, el, escapeHtml, setStatus } = window.kv;
  const TITLES = { 'event-types': 'Event types', propose: 'Propose times', polls: 'Polls', calendar: 'Calendar' };
  const HELP_URL = 'https://example.com/help';
  const view = document.getElementById('view');
  let eventTypes = [];

  const pageKey = () => {
    const key = location.hash.replace(/^#\/?/, '');
    return Object.prototype.hasOwnProperty.call(TITLES, key) ? key : 'event-types';
  };

  async function loadEventTypes() {
    eventTypes = (await api('/api/event-types')).eventTypes;
    return eventTypes;
  }

  async function renderEventTypes() {
    const list = await loadEventTypes();
    const name = el('input', { id: 'event-type-name', placeholder: 'Name', maxlength: '100', required: '' });
    const duration = el('input', { id: 'event-type-duration', type: 'number', min: '5', max: '480', value: '30' });
    const form = el('form', {
      id: 'event-type-form',
      onsubmit: async (event) => {
        event.preventDefault();
        try {
          await api('/api/event-types', { method: 'POST', body: { name: name.value, durationMin: Number(duration.value) } });
          post({ type: 'kv-changed' });
          await render();
          setStatus('Event type added.');
        } catch (e) {
          setStatus(e.message, true);
        }
      },
    }, name, ' ', duration, ' min ', el('button', { id: 'add-event-type', type: 'submit' }, 'Add event type'));
    const items = list.map((e) => el('li', {}, e.name + ' (' + e.durationMin + ' min, ' + e.identityLabel + ') ',
      el('a', { href: e.url, target: '_blank', rel: 'noopener' }, e.url)));
    view.replaceChildren(list.length ? el('ul', { id: 'event-types' }, ...items) : el('p', {}, 'No event types yet.'), form);
  }

  function renderPropose() {
    const day = new Date();
    day.setUTCDate(day.getUTCDate() + 1);
    const times = [9, 13, 16].map((h) => { const t = new Date(day); t.setUTCHours(h, 0, 0, 0); return t.toISOString(); });
    view.replaceChildren(el('p', {}, 'Suggested times (UTC):'), el('ul', { id: 'proposed' }, ...times.map((t) => el('li', {}, t))),
      el('button', { id: 'copy-times', onclick: () => post({ type: 'kv-copy', text: times.join('\n') }) }, 'Copy these times'));
  }

  function renderPolls() {
    view.replaceChildren(el('p', { id: 'polls' }, 'No polls yet.'));
  }

  async function renderCalendar() {
    const { bookings } = await api('/api/bookings?since=' + encodeURIComponent('1970-01-01T00:00:00.000Z'));
    const items = bookings.map((b) => el('li', {}, b.startTs + ' ' + b.eventTypeName + ' with ' + (b.inviteeName || 'Someone') +
      ' (' + b.identityLabel + ')'));
    view.replaceChildren(items.length ? el('ul', { id: 'bookings' }, ...items) : el('p', {}, 'No bookings yet.'));
  }

  async function render() {
    const key = pageKey();
    document.getElementById('title').textContent = TITLES[key];
    document.title = TITLES[key];
    if (window.kv.token === null) return;
    try {
      if (key === 'event-types') await renderEventTypes();
      else if (key === 'propose') renderPropose();
      else if (key === 'polls') renderPolls();
      else await renderCalendar();
    } catch (e) {
      setStatus(e.message, true);
    }
  }

  async function firstLink() {
    const list = eventTypes.length ? eventTypes : await loadEventTypes();
    if (!list.length) throw new Error('There is no booking link yet.');
    return list[0];
  }

  const actions = {
    'copy-link': async () => post({ type: 'kv-copy', text: (await firstLink()).url }),
    'copy-html': async () => {
      const link = await firstLink();
      post({ type: 'kv-copy-html', html: '<a href="' + escapeHtml(link.url) + '">' + escapeHtml(link.name) + '</a>', text: link.url });
    },
    'open-link': async () => post({ type: 'kv-open', url: HELP_URL }),
    'sign-out': async () => {
      await api('/api/signout', { method: 'POST' });
      post({ type: 'kv-signed-out' });
      setStatus('Signed out.');
    },
  };
  for (const [id, action] of Object.entries(actions)) {
    document.getElementById(id).addEventListener('click', async () => {
      try { await action(); } catch (e) { setStatus(e.message, true); }
    });
  }

  window.addEventListener('hashchange', render);
  render();
  window.kv.onAuth(() => {
    for (const id of Object.keys(actions)) document.getElementById(id).disabled = false;
    render();
  });
})();
)JS";
