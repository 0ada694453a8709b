// What the tray says the booking watcher is doing, and the one notice when the service ends the
// session: hidden in the tray, Kestrova must never stop watching without the user knowing.
import { state } from './state.js';
import * as host from './host.js';

// Polls that failed in a row before the tray says the service cannot be reached (a poll a minute).
export const FAILED_POLLS_SHOWN = 3;

export const SIGNED_OUT_NOTICE = {
  title: 'Kestrova signed you out.',
  body: 'Sign in again to keep getting booking notifications.',
};

let failedPolls = 0;
let failedSince = null;

// The tray and the notification are the host's business: a refusal changes nothing here.
function quietly(call) {
  try {
    Promise.resolve(call()).catch(() => {});
  } catch {
    // nothing to tell
  }
}

const tell = (status, details) => quietly(() => host.setTrayStatus(status, details));

function resetFailures() {
  failedPolls = 0;
  failedSince = null;
}

export function showWatching() {
  resetFailures();
  tell('watching', { account: typeof state.session?.email === 'string' ? state.session.email : '' });
}

export function showSignedOut() {
  resetFailures();
  tell('signed_out');
}

export function pollFailed() {
  if (failedPolls === 0) failedSince = Date.now();
  failedPolls += 1;
  if (failedPolls === FAILED_POLLS_SHOWN) tell('unreachable', { since: failedSince });
}

export function pollAnswered() {
  const wasShown = failedPolls >= FAILED_POLLS_SHOWN;
  resetFailures();
  if (wasShown) showWatching();
}

// Once per session the service ended; the user signing out gets none.
let noticedFor = null;

export function noticeSignedOut(session) {
  if (session === null || session === undefined || noticedFor === session) return;
  noticedFor = session;
  quietly(() => host.notify(SIGNED_OUT_NOTICE.title, SIGNED_OUT_NOTICE.body));
}
