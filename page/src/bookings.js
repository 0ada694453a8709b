// Booking notifications: one background loop per page life polls the service once a
// minute and announces each new confirmed booking. The per-account marker in local
// storage makes each booking announced once, also across restarts.
import { state, store, BOOKING_POLL_MS } from './core.js';
import { api } from './api.js';
import { sleep } from './widgets.js';
import * as host from './host.js';

const WHEN_FORMAT = { weekday: 'long', month: 'numeric', day: 'numeric', hour: 'numeric', minute: '2-digit' };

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

async function pollOnce(key, allowed) {
  const marker = store(key) || nowIso();
  const answer = await api(`/api/bookings?since=${encodeURIComponent(marker)}`);
  if (!Array.isArray(answer?.bookings)) throw new Error('no bookings list');
  let newest = marker;
  for (const booking of answer.bookings) {
    if (booking === null || typeof booking !== 'object') continue;
    if (typeof booking.createdAt === 'string' && booking.createdAt > newest) newest = booking.createdAt;
    if (allowed && booking.status === 'confirmed') {
      const { title, body } = bookingNotice(booking);
      await host.notify(title, body);
    }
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
    if (!store(key)) store(key, nowIso());
    while (state.session !== null) {
      try {
        await pollOnce(key, allowed);
      } catch {
        // The marker stays, so the next poll asks again from the same point.
      }
      await sleep(BOOKING_POLL_MS);
    }
  } finally {
    state.watchingBookings = false;
  }
}
