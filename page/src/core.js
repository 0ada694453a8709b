// Page-wide constants, state, the small building blocks every view uses, the render dispatcher
// and the moves between views. Imports only leaf modules: the views import this one, never the
// other way round; main.js hands the view table to render.
export { ICON_URL, SERVICE_ORIGIN, CLIENT_TAG, BOOKING_POLL_MS } from './constants.js';
export { state } from './state.js';
import { ICON_URL } from './constants.js';
import { state } from './state.js';
import { fitWindow } from './geometry.js';

// The root and toast elements, found once at start-up.
export const dom = { root: null, toast: null };

export function findDom() {
  dom.root = document.getElementById('root');
  dom.toast = document.getElementById('toast');
}

// Replaces the whole current view. An error line sits at the end of its view's content, which
// may reach below the window: its pane is scrolled to it, or nobody would see it. Only the pane
// moves; the document itself never scrolls.
export function mount(...children) {
  dom.root.replaceChildren(...children.filter((c) => c !== null && c !== false && c !== undefined));
  const error = state.errorText ? dom.root.querySelector('p.error') : null;
  const pane = error ? error.closest('.inner, .home') : null;
  if (pane) {
    const below = error.getBoundingClientRect().bottom - pane.getBoundingClientRect().bottom;
    if (below > 0) pane.scrollTop += Math.ceil(below);
  }
}

function isAttrRecord(v) {
  return v !== null && typeof v === 'object' && !(v instanceof Node) && !Array.isArray(v);
}

function appendChild(parent, child) {
  if (child === null || child === false || child === undefined) return;
  if (Array.isArray(child)) {
    for (const c of child) appendChild(parent, c);
  } else if (child instanceof Node) {
    parent.appendChild(child);
  } else {
    // Anything else, service texts included, goes in as text, never as markup.
    parent.appendChild(document.createTextNode(String(child)));
  }
}

export function el(tag, attrs, ...children) {
  const node = document.createElement(tag);
  if (isAttrRecord(attrs)) {
    for (const [name, value] of Object.entries(attrs)) {
      if (typeof value === 'function') {
        node.addEventListener(name.startsWith('on') ? name.slice(2) : name, value);
      } else if (value === true) {
        node.setAttribute(name, '');
      } else if (value !== false && value !== null && value !== undefined) {
        node.setAttribute(name, String(value));
      }
    }
  } else if (attrs !== null && attrs !== undefined) {
    children.unshift(attrs);
  }
  for (const child of children) appendChild(node, child);
  return node;
}

// Guarded local storage: unreadable gives null, a failed write is dropped.
export function store(key, value) {
  if (arguments.length < 2) {
    try {
      return window.localStorage.getItem(key);
    } catch {
      return null;
    }
  }
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // storage full or disabled: nothing to do
  }
  return value;
}

export function showToast(text) {
  const toast = dom.toast;
  if (!toast) return;
  toast.textContent = text;
  toast.classList.add('show');
  setTimeout(() => toast.classList.remove('show'), 2200);
}

export function logoImage() {
  return el('img', { class: 'logo', src: ICON_URL, alt: '' });
}

export function setupDoneKey() {
  const email = state.session ? state.session.email : '';
  return 'kv.setupDone.' + (typeof email === 'string' ? email : '');
}

export function connectedIdentities() {
  const list = Array.isArray(state.identities) ? state.identities : [];
  return list.filter(
    (i) =>
      i !== null &&
      typeof i === 'object' &&
      (i.disconnectedAt === null || i.disconnectedAt === undefined) &&
      !(typeof i.email === 'string' && i.email.startsWith('pending-')),
  );
}

// The view builders by `view`: { setup, home, settings, web, help }. Any other value builds home.
let views = {};

export function setViews(table) {
  views = { ...table };
}

export function render() {
  if (!state.session) {
    state.view = 'setup';
    state.setupStep = 1;
    state.appFrame = null;
    state.helpFrame = null;
  }
  try {
    const fit = fitWindow();
    if (fit && typeof fit.catch === 'function') fit.catch(() => {});
  } catch {
    // window fitting is best effort
  }
  const build = Object.hasOwn(views, state.view) ? views[state.view] : views.home;
  if (typeof build === 'function') build();
}

export function goHome() {
  state.view = 'home';
  render();
}

export function openHelp() {
  state.view = 'help';
  render();
}

export function openWebPage(key) {
  state.view = 'web';
  state.webPage = key;
  render();
}

// Ctrl+[ or Alt+Left goes back home from the views that have a back bar.
export function onKeyDown(event) {
  if (state.view === 'home' || state.view === 'setup') return;
  if ((event.ctrlKey && event.key === '[') || (event.altKey && event.key === 'ArrowLeft')) {
    event.preventDefault();
    goHome();
  }
}
