// Booking notifications: one background loop per page life polls the service once a
// minute and announces each new confirmed booking. The per-account marker in local
// storage makes each booking announced once, also across restarts.
import { state, store, BOOKING_POLL_MS } from './core.js';
import { api } from './api.js';
import { sleep } from './widgets.js';
import * as host from './host.js';
import { pollFailed, pollAnswered } from './watch_status.js';

const WHEN_FORMAT = { weekday: 'long', month: 'numeric', day: 'numeric', hour: 'numeric', minute: '2-digit' };

// At most this many bookings are announced one by one per poll; the rest share one notice.
export const NOTICES_PER_POLL = 5;
// How far ahead of this machine's clock a service time may be and still count.
export const CLOCK_ALLOWANCE_MS = 5 * 60000;

const nowIso = () => new Date().toISOString();
const text = (value) => (typeof value === 'string' ? value : '');

async function notificationsAllowed() {
  try {
    if ((await host.notificationPermitted()) === true) return true;
  } catch {
    // counts as no; ask below
  }
  try {
    return (await host.requestNotificationPermission()) === 'granted';
  } catch {
    return false;
  }
}

function formatWhen(startTs) {
  const date = new Date(startTs);
  if (startTs == null || Number.isNaN(date.getTime())) return text(startTs);
  return date.toLocaleString(undefined, WHEN_FORMAT);
}

export function bookingNotice(booking) {
  const invitee = text(booking.inviteeName) || 'Someone';
  return {
    title: `New booking: ${text(booking.eventTypeName)}`,
    body: `${invitee} booked ${formatWhen(booking.startTs)} on your ${text(booking.identityLabel)} calendar.`,
  };
}

// A time the marker may take: the page's own form (which is what makes text order time order),
// a real date, and not beyond the allowance into the future. A stamp far ahead would otherwise
// hold the marker there, and every later booking would go unannounced.
export function isMarkerTime(value) {
  if (typeof value !== 'string' || !/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/.test(value)) return false;
  const time = Date.parse(value);
  return Number.isFinite(time) && new Date(time).toISOString() === value && time <= Date.now() + CLOCK_ALLOWANCE_MS;
}

// The stored marker, or now (stored at once) when there is none or it cannot be trusted.
function currentMarker(key) {
  const stored = store(key);
  if (isMarkerTime(stored)) return stored;
  return store(key, nowIso());
}

export function moreNotice(count) {
  return { title: count === 1 ? '1 more new booking' : `${count} more new bookings`, body: undefined };
}

async function pollOnce(key, allowed) {
  const marker = currentMarker(key);
  const answer = await api(`/api/bookings?since=${encodeURIComponent(marker)}`);
  if (!Array.isArray(answer?.bookings)) throw new Error('no bookings list');
  let newest = marker;
  let unshown = 0;
  let shown = 0;
  for (const booking of answer.bookings) {
    if (booking === null || typeof booking !== 'object') continue;
    // A booking whose stamp the marker cannot take is left for later: the service sends it again
    // at every poll, so announcing it now would repeat it each minute. One stamped a little ahead
    // (the service's clock) is announced once its time has come; one with no real time, never.
    if (!isMarkerTime(booking.createdAt)) continue;
    if (booking.createdAt > newest) newest = booking.createdAt;
    if (!allowed || booking.status !== 'confirmed') continue;
    if (shown < NOTICES_PER_POLL) {
      shown += 1;
      const { title, body } = bookingNotice(booking);
      await host.notify(title, body);
    } else {
      unshown += 1;
    }
  }
  if (unshown > 0) {
    const { title, body } = moreNotice(unshown);
    await host.notify(title, body);
  }
  store(key, newest);
}

export async function watchBookings() {
  if (state.watchingBookings) return;
  state.watchingBookings = true;
  // The account is the one signed in when the loop starts.
  const key = `kv.bookingsSince.${state.session?.email ?? ''}`;
  try {
    const allowed = await notificationsAllowed();
    // A first run starts from now, so an account's old bookings are never announced.
    currentMarker(key);
    while (state.session !== null) {
      try {
        await pollOnce(key, allowed);
        pollAnswered();
      } catch {
        // The marker stays, so the next poll asks again from the same point. A sign-out tells
        // the tray itself.
        if (state.session !== null) pollFailed();
      }
      await sleep(BOOKING_POLL_MS);
    }
  } finally {
    state.watchingBookings = false;
  }
}
