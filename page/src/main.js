// Start-up: wire the host events, read the stored session, show the first view.
import './style.css';
import { state, findDom, render, onKeyDown } from './core.js';
import { listen, autostartIsEnabled, getSession } from './host.js';
import { onSignInCode, onSignInFailed, afterSignIn } from './signin.js';
import { onFrameMessage } from './frames.js';

async function subscribe(event, handler) {
  try {
    await listen(event, handler);
  } catch {
    // Without the event the page still shows; the sign-in then times out in the browser.
  }
}

async function start() {
  findDom();
  window.addEventListener('keydown', onKeyDown);
  window.addEventListener('message', onFrameMessage);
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
}

start();
