// Service client: every request but the sign-in exchange goes through api().
import { state, render, showToast, SERVICE_ORIGIN, CLIENT_TAG } from './core.js';
import { httpFetch } from './host.js';
import { ANSWER_MAX_BYTES } from './constants.js';

export const EXPIRED_MESSAGE = 'Your session expired. Sign in again.';

// What a 401 answer does: sign-in registers its sign-out here (the client knows nothing of
// signing in). It gets the message to leave in the error line; api waits for it.
let sessionExpired = async () => {};

export function onSessionExpired(handler) {
  sessionExpired = handler;
}

// Told, without waiting, each time the service answers a request with success: whoever waits
// for the service to be reachable again (sign-in, after a failed start) registers here.
let serviceAnswered = () => {};

export function onServiceAnswered(handler) {
  serviceAnswered = handler;
}

// Page errors are Error objects; the host's failures arrive as bare texts.
export function pageErrorMessage(failure) {
  return failure instanceof Error ? failure.message : '';
}

export function failureText(failure) {
  if (failure instanceof Error) return failure.message;
  return typeof failure === 'string' ? failure : String(failure);
}

export async function api(path, options = {}) {
  const method = options.method || 'GET';
  const token = state.session ? state.session.token : '';
  const headers = [
    ['Authorization', 'Bearer ' + (token === null || token === undefined ? '' : String(token))],
    ['X-Kestrova-Client', CLIENT_TAG],
  ];
  let body;
  if (options.body !== undefined) {
    headers.push(['Content-Type', 'application/json']);
    body = JSON.stringify(options.body);
  }
  const answer = await httpFetch(method, SERVICE_ORIGIN + path, headers, body, ANSWER_MAX_BYTES);
  const status = answer ? answer.status : undefined;
  if (status === 401) {
    await sessionExpired(EXPIRED_MESSAGE);
    throw new Error('signed out');
  }
  if (!(typeof status === 'number' && status >= 200 && status <= 299)) {
    throw new Error(`The server answered ${status}.`);
  }
  try {
    serviceAnswered();
  } catch {
    // the listener's own business
  }
  // No body (204 and friends) is not JSON either, so it fails like any other bad answer.
  return JSON.parse(typeof answer.body === 'string' ? answer.body : '');
}

function isRecord(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

export async function loadIdentities() {
  const answer = await api('/api/identities');
  const list = isRecord(answer) ? answer.identities : undefined;
  if (!Array.isArray(list)) throw new Error('The server sent no list of calendars.');
  state.identities = list.filter(isRecord);
}

// An answer that arrives after its account signed out belongs to nobody.
const sameSession = (session) => session !== null && state.session === session;

export async function loadBlocking() {
  const session = state.session;
  let enabled = null;
  try {
    const answer = await api('/api/blockers/server');
    const value = isRecord(answer) ? answer.enabled : undefined;
    if (typeof value === 'boolean') enabled = value;
  } catch {
    // unknown
  }
  if (sameSession(session)) state.blockingEnabled = enabled;
}

export async function loadFeed() {
  const session = state.session;
  let url = null;
  try {
    const answer = await api('/api/feed');
    const value = isRecord(answer) ? answer.url : undefined;
    if (typeof value === 'string' && value !== '') url = value;
  } catch {
    // unknown
  }
  if (sameSession(session)) state.feedUrl = url;
}

export async function setBlocking(wanted) {
  // Show the change at once; put back what we found if the service refuses it.
  const session = state.session;
  const previous = state.blockingEnabled;
  state.blockingEnabled = wanted;
  render();
  try {
    await api('/api/blockers/server', { method: 'PUT', body: { enabled: wanted } });
    showToast(wanted ? 'Calendar blocking is on' : 'Calendar blocking is off');
  } catch (failure) {
    if (sameSession(session)) state.blockingEnabled = previous;
    if (state.session) {
      state.errorText = "Couldn't change calendar blocking. " + pageErrorMessage(failure);
    }
    render();
  }
}
