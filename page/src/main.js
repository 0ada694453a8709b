// Start-up: wire the host events, read the stored session, show the first view.
import './style.css';
import { state, findDom, render, setViews, onKeyDown } from './core.js';
import { listen, autostartIsEnabled, getSession } from './host.js';
import { onSignInCode, onSignInFailed, afterSignIn, retryIdentities } from './signin.js';
import { renderSetup } from './setup.js';
import { renderHome } from './home.js';
import { renderSettings } from './settings.js';
import { renderWeb, renderHelp, onFrameMessage } from './frames.js';
import { showSignedOut } from './watch_status.js';

// What render builds for each value of `view` (anything else builds home).
const VIEWS = {
  setup: renderSetup,
  home: renderHome,
  settings: renderSettings,
  web: renderWeb,
  help: renderHelp,
};

async function subscribe(event, handler) {
  try {
    await listen(event, handler);
  } catch {
    // Without the event the page still shows; the sign-in then times out in the browser.
  }
}

async function start() {
  setViews(VIEWS);
  findDom();
  window.addEventListener('keydown', onKeyDown);
  window.addEventListener('message', onFrameMessage);
  // The window shown again: try again what failed to load while the service was unreachable.
  window.addEventListener('focus', () => retryIdentities());
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'visible') retryIdentities();
  });
  await subscribe('sign-in-code', onSignInCode);
  await subscribe('sign-in-failed', onSignInFailed);
  autostartIsEnabled().then(
    (enabled) => {
      state.autostartEnabled = typeof enabled === 'boolean' ? enabled : null;
    },
    () => {
      state.autostartEnabled = null;
    },
  );
  try {
    state.session = await getSession();
  } catch {
    state.session = null;
  }
  render();
  if (state.session) afterSignIn();
  else showSignedOut();
}

start();
