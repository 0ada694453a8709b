// Booking notifications: the once-a-minute watcher, its marker and its notifications.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startEnv } from './harness.mjs';
import { SESSION, SETUP_DONE, sleep } from './views-fixtures.mjs';

let env;
before(async () => { env = await startEnv(); });
after(async () => { await env?.close(); });

const KEY = `kv.bookingsSince.${SESSION.email}`;
const OLD_MARK = '2026-03-01T00:00:00.000Z';
const MINUTE = 60000;

function booking(overrides = {}) {
  return {
    createdAt: '2026-03-02T08:00:00.000Z',
    status: 'confirmed',
    startTs: '2026-03-03T14:30:00.000Z',
    eventTypeName: 'Intro call',
    inviteeName: 'Grace Hopper',
    identityLabel: 'Work',
    ...overrides,
  };
}

async function openWatching({ marker = OLD_MARK, bookings = [], locale = 'en-US', timezoneId = 'UTC', ...rest } = {}) {
  const storage = { ...SETUP_DONE };
  if (marker !== null) storage[KEY] = marker;
  const h = await env.open({
    session: SESSION, storage, clock: true, service: { bookings }, contextOptions: { locale, timezoneId }, ...rest,
  });
  await h.waitForRequest('GET', '/api/bookings');
  return h;
}

const polls = (h) => h.requestsTo('GET', '/api/bookings');
const marker = (h) => h.page.evaluate((k) => localStorage.getItem(k), KEY);
// The marker is written after the last notification of a poll.
const markerBecomes = (h, value) => h.waitFor(async () => (await marker(h)) === value);

async function nextPoll(h) {
  const n = polls(h).length;
  await h.page.clock.runFor(MINUTE);
  await h.waitFor(() => polls(h).length === n + 1);
  return polls(h)[n];
}

test('first run for an account starts from now and announces nothing older', async () => {
  const h = await openWatching({ marker: null });
  try {
    const first = polls(h)[0];
    const since = first.query.get('since');
    assert.match(since, /^2026-03-02T09:0\d:\d\d\.\d{3}Z$/);
    assert.ok(first.path.includes(`since=${encodeURIComponent(since)}`), first.path);
    await markerBecomes(h, since);
    // An empty answer stores the same marker again and the next poll asks from it.
    assert.equal((await nextPoll(h)).query.get('since'), since);
    assert.deepEqual(h.notifications, []);
  } finally {
    await h.close();
  }
});

const NOTICE_CASES = [
  { name: 'two confirmed, in the order received, marker at the greater',
    bookings: [booking({ createdAt: '2026-03-02T08:30:00.000Z' }),
      booking({ createdAt: '2026-03-02T08:10:00.000Z', inviteeName: '', eventTypeName: 'Deep dive',
        identityLabel: 'Home', startTs: '2026-03-04T09:05:00.000Z' })],
    notices: [
      { title: 'New booking: Intro call', body: 'Grace Hopper booked Tuesday, 3/3, 2:30 PM on your Work calendar.' },
      { title: 'New booking: Deep dive', body: 'Someone booked Wednesday, 3/4, 9:05 AM on your Home calendar.' }],
    marker: '2026-03-02T08:30:00.000Z' },
  { name: 'missing invitee name reads Someone',
    bookings: [(({ inviteeName, ...b }) => b)(booking())],
    notices: [{ title: 'New booking: Intro call', body: 'Someone booked Tuesday, 3/3, 2:30 PM on your Work calendar.' }],
    marker: '2026-03-02T08:00:00.000Z' },
  { name: 'another status moves the marker silently',
    bookings: [booking({ status: 'cancelled', createdAt: '2026-03-02T08:45:00.000Z' })],
    notices: [], marker: '2026-03-02T08:45:00.000Z' },
  { name: 'an older createdAt does not move the marker back',
    bookings: [booking({ createdAt: '2026-02-01T00:00:00.000Z' })],
    notices: [{ title: 'New booking: Intro call', body: 'Grace Hopper booked Tuesday, 3/3, 2:30 PM on your Work calendar.' }],
    marker: OLD_MARK },
  { name: 'the locale decides the date form', locale: 'de-DE', timezoneId: 'Europe/Berlin',
    bookings: [booking()],
    notices: [{ title: 'New booking: Intro call', body: 'Grace Hopper booked Dienstag, 3.3., 15:30 on your Work calendar.' }],
    marker: '2026-03-02T08:00:00.000Z' },
  { name: 'odd entries are skipped, odd fields do not stop the poll',
    bookings: [null, 'x', booking({ createdAt: '2026-03-02T08:10:00.000Z', startTs: 'not a time', eventTypeName: { a: 1 }, identityLabel: null }),
      booking({ createdAt: '2026-03-02T08:20:00.000Z', status: 'Confirmed' })],
    notices: [{ title: 'New booking: ', body: 'Grace Hopper booked not a time on your  calendar.' }],
    marker: '2026-03-02T08:20:00.000Z' },
];

for (const c of NOTICE_CASES) {
  test(`poll: ${c.name}`, async () => {
    const h = await openWatching({ bookings: c.bookings, locale: c.locale, timezoneId: c.timezoneId });
    try {
      assert.equal(polls(h)[0].query.get('since'), OLD_MARK);
      assert.ok(polls(h)[0].path.endsWith(`?since=${encodeURIComponent(OLD_MARK)}`));
      await markerBecomes(h, c.marker);
      assert.deepEqual(h.notifications, c.notices);
      assert.deepEqual(h.errors, []);
    } finally {
      await h.close();
    }
  });
}

test('a first run stores its marker before the first poll goes out', async () => {
  // The first poll never comes back: the marker must be kept all the same, so a restart
  // meanwhile does not lose the bookings made since this start.
  const h = await env.open({ session: SESSION, storage: { ...SETUP_DONE }, clock: true, goto: false });
  try {
    const pending = h.defer();
    h.route('GET', '/api/bookings', pending);
    await h.load();
    const request = await pending.called;
    const since = request.query.get('since');
    assert.match(since, /^2026-03-02T09:0\d:\d\d\.\d{3}Z$/);
    assert.equal(await marker(h), since);
  } finally {
    await h.close();
  }
});

test('failures leave the marker; the next poll comes a minute later from the same point', async () => {
  const h = await openWatching({ routes: { 'GET /api/bookings': { status: 500 } } });
  try {
    for (const answer of [{ reject: 'no connection' }, { status: 200, body: 'not json' }, { status: 200, body: { bookings: 'x' } }]) {
      h.route('GET', '/api/bookings', answer);
      assert.equal((await nextPoll(h)).query.get('since'), OLD_MARK);
    }
    // A notification that cannot be shown part-way leaves the marker too, so the poll repeats.
    h.route('GET', '/api/bookings', { status: 200, body: { bookings: [booking(), booking({ createdAt: '2026-03-02T08:50:00.000Z' })] } });
    let shown = 0;
    h.on('notification|notify', () => {
      shown += 1;
      if (shown === 2) throw 'notification service gone';
      return null;
    });
    assert.equal((await nextPoll(h)).query.get('since'), OLD_MARK);
    await h.waitFor(() => shown === 2);
    h.handlers.delete('notification|notify');
    assert.equal((await nextPoll(h)).query.get('since'), OLD_MARK);
    await markerBecomes(h, '2026-03-02T08:50:00.000Z');
    assert.equal(h.notifications.length, 2);
    assert.deepEqual(h.errors, []);
  } finally {
    await h.close();
  }
});

const PERMISSION_CASES = [
  { name: 'granted', granted: true, request: 'granted', asked: 0, shown: 2 },
  { name: 'asked and granted', granted: false, request: 'granted', asked: 1, shown: 2 },
  { name: 'asked and refused', granted: false, request: 'denied', asked: 1, shown: 0 },
  { name: 'facility failing', fail: true, asked: 1, shown: 0 },
];

for (const c of PERMISSION_CASES) {
  test(`permission decided once per loop: ${c.name}`, async () => {
    const init = c.fail
      ? { 'notification|is_permission_granted': () => { throw 'no daemon'; },
        'notification|request_permission': () => { throw 'no daemon'; } }
      : { 'notification|is_permission_granted': () => c.granted, 'notification|request_permission': () => c.request };
    const h = await openWatching({ bookings: [booking()], commands: init });
    try {
      await markerBecomes(h, '2026-03-02T08:00:00.000Z');
      h.route('GET', '/api/bookings', { status: 200, body: { bookings: [booking({ createdAt: '2026-03-02T08:05:00.000Z' })] } });
      await nextPoll(h);
      // Without permission the marker still moves.
      await markerBecomes(h, '2026-03-02T08:05:00.000Z');
      assert.equal(h.callsOf('notification|is_permission_granted').length, 1);
      assert.equal(h.callsOf('notification|request_permission').length, c.asked);
      assert.equal(h.callsOf('notification|notify').length, c.shown);
    } finally {
      await h.close();
    }
  });
}

async function signOutFromSettings(h) {
  await h.page.locator('.menurow', { hasText: 'Settings' }).click();
  await h.page.getByRole('button', { name: 'Sign out' }).click();
  await h.page.locator('.nav').waitFor();
}

async function signIn(h) {
  h.route('POST', '/auth/signin/exchange', { status: 200, body: SESSION });
  await h.page.getByRole('button', { name: 'Sign in with Google' }).click();
  await h.waitFor(() => h.callsOf('start_sign_in').length > 0);
  await h.emit('sign-in-code', 'code');
  await h.page.locator('.home').waitFor();
}

test('sign-out ends the loop at its next test without a further request; a new sign-in starts one', async () => {
  const h = await openWatching();
  try {
    await signOutFromSettings(h);
    await h.page.clock.runFor(3 * MINUTE);
    assert.equal(polls(h).length, 1);
    await signIn(h);
    await h.waitFor(() => polls(h).length === 2);
    await nextPoll(h);
  } finally {
    await h.close();
  }
});

test('a start while a loop runs starts nothing: one poll a minute', async () => {
  const h = await openWatching();
  try {
    // Sign out and in again within the minute: the running loop carries on alone.
    await signOutFromSettings(h);
    await signIn(h);
    await h.page.locator('.menurow', { hasText: 'Run setup again' }).waitFor();
    assert.equal(polls(h).length, 1);
    for (const expected of [2, 3]) {
      await h.page.clock.runFor(MINUTE);
      await h.waitFor(() => polls(h).length >= expected);
      // Give a second loop, if there were one, the chance to ask too.
      await sleep(300);
      assert.equal(polls(h).length, expected);
    }
  } finally {
    await h.close();
  }
});

// ---- a flood of bookings --------------------------------------------------------------------

const at = (minute) => `2026-03-02T08:${String(minute).padStart(2, '0')}:00.000Z`;
const named = (n) => booking({ createdAt: at(n), eventTypeName: `Call ${n}` });
const titles = (h) => h.notifications.map((n) => n.title);

const FLOOD_CASES = [
  { name: 'five confirmed: each announced, no summary', bookings: [1, 2, 3, 4, 5].map(named),
    titles: [1, 2, 3, 4, 5].map((n) => `New booking: Call ${n}`), marker: at(5) },
  { name: 'six confirmed: five and one more', bookings: [1, 2, 3, 4, 5, 6].map(named),
    titles: [...[1, 2, 3, 4, 5].map((n) => `New booking: Call ${n}`), '1 more new booking'], marker: at(6) },
  { name: 'eight confirmed among others: five and three more; the marker passes them all',
    bookings: [named(1), booking({ status: 'cancelled', createdAt: at(2) }), named(3), named(4), named(5), named(6),
      booking({ status: 'pending', createdAt: at(7) }), named(8), named(9), named(10), named(11)],
    titles: [...[1, 3, 4, 5, 6].map((n) => `New booking: Call ${n}`), '4 more new bookings'], marker: at(11) },
];

for (const c of FLOOD_CASES) {
  test(`flood: ${c.name}`, async () => {
    const h = await openWatching({ bookings: c.bookings });
    try {
      await markerBecomes(h, c.marker);
      assert.deepEqual(titles(h), c.titles);
      const summary = h.notifications.find((n) => / more new booking/.test(n.title));
      if (summary) assert.ok(summary.body === undefined || summary.body === '', JSON.stringify(summary));
      // The next poll asks from beyond all of them and announces nothing again.
      h.route('GET', '/api/bookings', { status: 200, body: { bookings: [] } });
      assert.equal((await nextPoll(h)).query.get('since'), c.marker);
      assert.equal(h.notifications.length, c.titles.length);
    } finally {
      await h.close();
    }
  });
}

// ---- times the marker cannot take -----------------------------------------------------------

// The page's clock stands at 09:00 (DEFAULT_TIME); five minutes ahead are allowed for the service's clock.
const STAMP_CASES = [
  { name: 'a normal stamp moves the marker', stamps: ['2026-03-02T08:30:00.000Z'], marker: '2026-03-02T08:30:00.000Z', announced: [0] },
  { name: 'the year 9999 neither announces nor moves the marker',
    stamps: ['9999-12-31T23:59:59.999Z', '2026-03-02T08:30:00.000Z'], marker: '2026-03-02T08:30:00.000Z',
    announced: [1] },
  { name: 'four minutes ahead is within the allowance', stamps: ['2026-03-02T09:04:00.000Z'], marker: '2026-03-02T09:04:00.000Z',
    announced: [0] },
  // Left at 09:00, sent again at 09:01, when it is within the allowance: announced then, once.
  { name: 'six minutes ahead is not, until a minute later', stamps: ['2026-03-02T09:06:00.000Z'], marker: OLD_MARK,
    later: [0] },
  { name: 'stamps not in the page\'s form',
    stamps: ['yesterday', '2026-03-02T08:30:00Z', '2026-03-02 08:30:00.000Z', '2026-03-02T08:30:00.000+00:00', '', 7],
    marker: OLD_MARK },
  { name: 'stamps in the page\'s form that are no real time',
    stamps: ['2026-03-02T24:30:00.000Z', '2026-13-02T08:30:00.000Z', '+002026-03-02T08:30:00.000Z'],
    marker: OLD_MARK },
  // Days February does not have read as days of March, but as text they would hold the marker.
  { name: 'days February does not have', stored: '2026-02-01T00:00:00.000Z',
    stamps: ['2026-02-30T08:30:00.000Z', '2026-02-29T08:30:00.000Z', '2026-02-10T08:30:00.000Z'],
    marker: '2026-02-10T08:30:00.000Z', announced: [2] },
];

for (const c of STAMP_CASES) {
  test(`marker: ${c.name}`, async () => {
    const stamps = c.stamps.map((createdAt, i) => booking({ createdAt, eventTypeName: `Call ${i}` }));
    const h = await openWatching({ bookings: stamps, marker: c.stored ?? OLD_MARK });
    try {
      // Only bookings whose stamp the marker can take are announced; the others are left for a
      // later poll, when their time has come (or never, for no real time).
      await markerBecomes(h, c.marker);
      const placeable = (c.announced ?? []).map((i) => stamps[i]);
      // The service sends the unplaceable ones again (a poll starts only once the one before has
      // ended): still nothing is announced twice.
      const left = stamps.filter((b) => !placeable.includes(b));
      h.route('GET', '/api/bookings', { status: 200, body: { bookings: left } });
      assert.equal((await nextPoll(h)).query.get('since'), c.marker);
      if (!c.later) assert.deepEqual(titles(h), placeable.map((b) => `New booking: ${b.eventTypeName}`));
      // Announced a minute later, when the marker can take it.
      else await markerBecomes(h, stamps[c.later.at(-1)].createdAt);
      h.route('GET', '/api/bookings', { status: 200, body: { bookings: [] } });
      await nextPoll(h);
      const announced = [...placeable, ...(c.later ?? []).map((i) => stamps[i])];
      assert.deepEqual(titles(h), announced.map((b) => `New booking: ${b.eventTypeName}`));
    } finally {
      await h.close();
    }
  });
}

const STORED_CASES = [
  { name: 'in the year 9999', stored: '9999-12-31T23:59:59.999Z', reset: true },
  { name: 'six minutes ahead', stored: '2026-03-02T09:06:00.000Z', reset: true },
  { name: 'not a time', stored: 'soon', reset: true },
  { name: 'without milliseconds', stored: '2026-03-01T00:00:00Z', reset: true },
  { name: 'four minutes ahead', stored: '2026-03-02T09:04:00.000Z', reset: false },
  { name: 'in the past', stored: OLD_MARK, reset: false },
];

for (const c of STORED_CASES) {
  test(`a stored marker ${c.name} ${c.reset ? 'counts as now and is rewritten' : 'is kept'}, also after a restart`, async () => {
    const h = await openWatching({ marker: c.stored });
    try {
      const since = polls(h)[0].query.get('since');
      if (c.reset) assert.match(since, /^2026-03-02T09:00:0\d\.\d{3}Z$/);
      else assert.equal(since, c.stored);
      await markerBecomes(h, since);
      // A restart with what is now stored asks from the same point.
      await h.reload();
      await h.waitFor(() => polls(h).length === 2);
      assert.equal(polls(h)[1].query.get('since'), since);
    } finally {
      await h.close();
    }
  });
}

test('the tray: watching for the account, cannot reach after three failed polls since the first, then watching again', async () => {
  const h = await openWatching();
  try {
    const trayCalls = () => h.callsOf('set_tray_status');
    await h.waitFor(() => trayCalls().length === 1);
    assert.deepEqual(trayCalls(), [{ status: 'watching', account: SESSION.email }]);

    let firstFailure;
    for (const [i, answer] of [{ reject: 'no connection' }, { status: 502 }, { reject: 'no connection' }].entries()) {
      h.route('GET', '/api/bookings', answer);
      await nextPoll(h);
      // The paused clock stands still between the failed poll and this read.
      if (i === 0) firstFailure = await h.page.evaluate(() => Date.now());
      if (i < 2) {
        await sleep(200);
        assert.equal(trayCalls().length, 1, 'fewer than three failed polls say nothing yet');
      }
    }
    await h.waitFor(() => trayCalls().length === 2);
    assert.deepEqual(trayCalls()[1], { status: 'unreachable', since: firstFailure });
    // Failing on says nothing new; the next answer puts it back.
    await nextPoll(h);
    h.route('GET', '/api/bookings', { status: 200, body: { bookings: [] } });
    await nextPoll(h);
    await h.waitFor(() => trayCalls().length === 3);
    assert.deepEqual(trayCalls()[2], { status: 'watching', account: SESSION.email });
  } finally {
    await h.close();
  }
});

test('a start without a session tells the tray it is signed out', async () => {
  const h = await env.open({ session: null });
  try {
    await h.waitFor(() => h.callsOf('set_tray_status').length === 1);
    assert.deepEqual(h.callsOf('set_tray_status'), [{ status: 'signed_out' }]);
    assert.deepEqual(h.notifications, []);
  } finally {
    await h.close();
  }
});
