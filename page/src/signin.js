// Browser sign-in with a proof key (S256), and sign-out.
import { state, render, store, setupDoneKey, SERVICE_ORIGIN, CLIENT_TAG } from './core.js';
import { ANSWER_MAX_BYTES } from './constants.js';
import { httpFetch, saveSession, startSignInCommand, signOutCommand } from './host.js';
import {
  loadIdentities,
  loadBlocking,
  loadFeed,
  failureText,
  onSessionExpired,
  onServiceAnswered,
  EXPIRED_MESSAGE,
} from './api.js';
import { watchBookings } from './bookings.js';
import { showWatching, showSignedOut, noticeSignedOut } from './watch_status.js';

export const SIGN_IN_FAILED = "Sign-in didn't finish. Try again.";

export function base64url(bytes) {
  let binary = '';
  for (const b of bytes) binary += String.fromCharCode(b);
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

export function makeVerifier() {
  const bytes = new Uint8Array(32);
  crypto.getRandomValues(bytes);
  return base64url(bytes);
}

export async function challengeFor(verifier) {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(verifier));
  return base64url(new Uint8Array(digest));
}

export async function startSignIn(provider) {
  state.signingInWith = provider;
  state.errorText = '';
  render();
  try {
    state.signInVerifier = makeVerifier();
    const challenge = await challengeFor(state.signInVerifier);
    await startSignInCommand(SERVICE_ORIGIN, provider, challenge);
  } catch (failure) {
    state.signingInWith = null;
    state.errorText = "Couldn't open the browser: " + failureText(failure);
    render();
  }
}

async function exchange(code, verifier) {
  const answer = await httpFetch(
    'POST',
    SERVICE_ORIGIN + '/auth/signin/exchange',
    [
      ['Content-Type', 'application/json'],
      ['X-Kestrova-Client', CLIENT_TAG],
    ],
    JSON.stringify({ code, verifier }),
    ANSWER_MAX_BYTES,
  );
  if (!answer || !(answer.status >= 200 && answer.status <= 299)) throw new Error('exchange refused');
  const session = JSON.parse(typeof answer.body === 'string' ? answer.body : '');
  if (!session || typeof session.token !== 'string' || typeof session.email !== 'string') {
    throw new Error('no session in the answer');
  }
  return { token: session.token, email: session.email };
}

export async function onSignInCode(event) {
  // Take the verifier first: a second code for the same attempt finds none.
  const verifier = state.signInVerifier;
  state.signInVerifier = null;
  try {
    if (!verifier) throw new Error('no sign-in under way');
    const session = await exchange(event ? event.payload : undefined, verifier);
    state.session = session;
    await saveSession(session);
  } catch {
    state.signingInWith = null;
    state.errorText = SIGN_IN_FAILED;
    render();
    return;
  }
  afterSignIn();
}

export function onSignInFailed() {
  state.signingInWith = null;
  state.errorText = SIGN_IN_FAILED;
  render();
}

// Home for an account that finished setup on this machine, else setup step 2.
function routeAfterSignIn() {
  if (store(setupDoneKey()) === '1') {
    state.view = 'home';
  } else {
    state.view = 'setup';
    state.setupStep = 2;
  }
}

export async function afterSignIn() {
  state.signingInWith = null;
  state.errorText = '';
  state.identitiesRetry = null;
  let failed = false;
  try {
    await loadIdentities();
  } catch (failure) {
    if (state.session) state.errorText = failureText(failure);
    failed = true;
  }
  if (!state.session) return;
  routeAfterSignIn();
  // Waits for the service to answer again (see retryIdentities).
  if (failed) state.identitiesRetry = { error: state.errorText, view: state.view, setupStep: state.setupStep };
  render();
  loadBlocking().then(render);
  loadFeed().then(render);
  showWatching();
  try {
    const watching = watchBookings();
    if (watching && typeof watching.catch === 'function') watching.catch(() => {});
  } catch {
    // the watcher is background work
  }
}

// A start without network (or with the service down) leaves the account half loaded: no
// identities, an error line, and blocking and feed unknown. Once the service answers again (a
// booking poll, or any other request) or the window is shown, this loads them again, takes
// the error away if it is still the one that load left, and routes as afterSignIn does unless
// the user has gone elsewhere meanwhile.
let retrying = false;

export async function retryIdentities() {
  const retry = state.identitiesRetry;
  if (!retry || retrying || !state.session) return;
  retrying = true;
  try {
    await loadIdentities();
  } catch {
    return; // still unreachable or refusing: the next answer tries again
  } finally {
    retrying = false;
  }
  // A sign-out or another sign-in meanwhile has its own loads.
  if (state.identitiesRetry !== retry || !state.session) return;
  state.identitiesRetry = null;
  if (state.errorText === retry.error) state.errorText = '';
  if (state.view === retry.view && state.setupStep === retry.setupStep) routeAfterSignIn();
  render();
  if (state.blockingEnabled === null) loadBlocking().then(render);
  if (state.feedUrl === null) loadFeed().then(render);
}

export async function signOut(message = '') {
  await signOutCommand();
  state.session = null;
  state.identities = [];
  state.view = 'setup';
  state.setupStep = 1;
  state.errorText = message;
  // A pending calendar connection has no watcher left after a sign-out; don't show its waiting line later.
  state.pendingConnect = null;
  // The account's private feed link and blocking state go with it: the next account must not
  // see or copy them before its own have loaded.
  state.feedUrl = null;
  state.blockingEnabled = null;
  state.identitiesRetry = null;
  render();
  showSignedOut();
}

// The service ended the session (an answer said so, or a framed page of the service): signed out
// with the message for the sign-in view, and, since the window may be hidden, one notification
// whose click opens it there.
export async function signOutExpired(message = EXPIRED_MESSAGE) {
  const session = state.session;
  await signOut(message);
  noticeSignedOut(session);
}

onSessionExpired(signOutExpired);
onServiceAnswered(() => {
  if (state.identitiesRetry) retryIdentities();
});
