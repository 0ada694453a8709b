// The service client: headers, expired sessions, failures, the loaders and calendar blocking.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startEnv, SERVICE_ORIGIN } from './harness.mjs';

let env;
before(async () => {
  env = await startEnv();
});
after(() => env.close());

const SESSION = { token: 'tok-9', email: 'ann@example.com' };
const TWO = [
  { email: 'ann@example.com', slug: 'a', provider: 'google' },
  { email: 'ann@work.example', slug: 'b', provider: 'microsoft' },
];
const EXPIRED = 'Your session expired. Sign in again.';
const SIGNED_OUT_NOTICE = {
  title: 'Kestrova signed you out.',
  body: 'Sign in again to keep getting booking notifications.',
};

async function toStep3(h) {
  await h.waitText('.eyebrow', 'STEP 2');
  await h.page.locator('button', { hasText: 'Next' }).click();
  await h.waitText('.eyebrow', 'STEP 3');
}

const toggle = (h) => h.page.locator('button.toggle');
const toggleOn = (h) => toggle(h).evaluate((b) => b.classList.contains('on'));
const jsonError = (h, text) =>
  h.page.evaluate((t) => {
    try {
      JSON.parse(t);
      return '';
    } catch (e) {
      return e.message;
    }
  }, text);

test('requests carry the bearer token and client tag; only requests with a body carry Content-Type', async () => {
  await env.run({ session: SESSION, service: { identities: TWO } }, async (h) => {
    await toStep3(h);
    await h.waitFor(async () => !(await toggle(h).isDisabled()));
    await toggle(h).click();
    const put = await h.waitForRequest('PUT', '/api/blockers/server');
    const get = h.requestsTo('GET', '/api/identities')[0];
    assert.equal(get.url, SERVICE_ORIGIN + '/api/identities');
    assert.deepEqual(get.headerList, [
      ['Authorization', 'Bearer tok-9'],
      ['X-Kestrova-Client', 'windows/0.2.2'],
    ]);
    assert.equal(get.body, undefined);
    assert.deepEqual(put.headerList, [
      ['Authorization', 'Bearer tok-9'],
      ['X-Kestrova-Client', 'windows/0.2.2'],
      ['Content-Type', 'application/json'],
    ]);
    assert.equal(put.body, '{"enabled":true}');
  });
});

test('a calendar blocking change shows at once, then a toast; failures roll back with their text', async () => {
  const cases = [
    { name: 'on', start: false, answer: { status: 200, body: {} }, final: true, toast: 'Calendar blocking is on' },
    { name: 'off', start: true, answer: { status: 200, body: { enabled: false } }, final: false, toast: 'Calendar blocking is off' },
    { name: '500', start: false, answer: { status: 500, body: {} }, final: false, error: "Couldn't change calendar blocking. The server answered 500." },
    { name: '204', start: true, answer: { status: 204 }, final: true, errorJson: '' },
    { name: 'not JSON', start: false, answer: { status: 200, body: '<html>ok</html>' }, final: false, errorJson: '<html>ok</html>' },
    { name: 'no network', start: false, answer: { reject: 'Could not connect to server' }, final: false, error: "Couldn't change calendar blocking. " },
  ];
  for (const c of cases) {
    await env.run({ session: SESSION, service: { identities: TWO, blocking: c.start } }, async (h) => {
      const put = h.defer();
      h.route('PUT', '/api/blockers/server', put);
      await toStep3(h);
      await h.waitFor(async () => !(await toggle(h).isDisabled()));
      assert.equal(await toggleOn(h), c.start, c.name);
      await toggle(h).click();
      await put.called;
      assert.equal(await toggleOn(h), !c.start, `${c.name}: optimistic`);
      put.resolve(c.answer);
      if (c.toast) {
        await h.waitText('#toast.show', c.toast);
        assert.equal(await h.count('.error'), 0, c.name);
      } else {
        const expected = c.error ?? "Couldn't change calendar blocking. " + (await jsonError(h, c.errorJson));
        await h.waitText('.error', expected);
      }
      assert.equal(await toggleOn(h), c.final, `${c.name}: final`);
    });
  }
});

test('two blocking changes in flight: each failure restores the value it found', async () => {
  // Start off; first click turns on (found off), second turns off again (found on).
  const cases = [
    { name: 'second fails first', settle: [[1, { status: 500 }], [0, { status: 200, body: {} }]], final: true },
    { name: 'first fails after the second', settle: [[0, { status: 500 }], [1, { status: 200, body: {} }]], final: false },
    { name: 'both fail, second first', settle: [[1, { status: 500 }], [0, { status: 500 }]], final: false },
  ];
  for (const c of cases) {
    await env.run({ session: SESSION, service: { identities: TWO, blocking: false } }, async (h) => {
      const answers = [h.defer(), h.defer()];
      let n = 0;
      h.route('PUT', '/api/blockers/server', () => answers[n++]);
      await toStep3(h);
      await h.waitFor(async () => !(await toggle(h).isDisabled()));
      await toggle(h).click();
      await answers[0].called;
      assert.equal(await toggleOn(h), true);
      await toggle(h).click();
      await answers[1].called;
      assert.equal(await toggleOn(h), false);
      assert.deepEqual(h.requestsTo('PUT', '/api/blockers/server').map((r) => r.json.enabled), [true, false]);
      for (const [i, answer] of c.settle) {
        answers[i].resolve(answer);
        await h.page.waitForTimeout(100);
      }
      await h.waitFor(async () => (await toggleOn(h)) === c.final);
      await h.page.waitForTimeout(100);
      assert.equal(await toggleOn(h), c.final, c.name);
    });
  }
});

test('a 401 anywhere signs out to step 1 with the expiry message', async () => {
  const cases = [
    { name: 'identities at start', routes: { 'GET /api/identities': { status: 401 } } },
    { name: 'blocking change', routes: { 'PUT /api/blockers/server': { status: 401 } }, act: async (h) => {
      await toStep3(h);
      await h.waitFor(async () => !(await toggle(h).isDisabled()));
      await toggle(h).click();
    } },
    { name: 'blocking load', routes: { 'GET /api/blockers/server': { status: 401 } } },
  ];
  for (const c of cases) {
    await env.run({ session: SESSION, service: { identities: TWO }, routes: c.routes }, async (h) => {
      if (c.act) await c.act(h);
      await h.waitForCall('sign_out');
      await h.waitText('.error', EXPIRED);
      assert.equal(await h.text('.eyebrow'), 'STEP 1', c.name);
      assert.equal(h.stored, null, c.name);
      assert.equal(await h.count('.error'), 1, c.name);
      // The window may be hidden: one notification says so, and the tray too.
      await h.waitFor(() => h.notifications.length === 1);
      assert.deepEqual(h.notifications, [SIGNED_OUT_NOTICE], c.name);
      assert.equal(h.callsOf('set_tray_status').at(-1).status, 'signed_out', c.name);
    });
  }
});

test('several requests that find the session expired give one notification', async () => {
  const routes = { 'GET /api/blockers/server': { status: 401 }, 'GET /api/feed': { status: 401 }, 'GET /api/bookings': { status: 401 } };
  await env.run({ session: SESSION, service: { identities: TWO }, routes }, async (h) => {
    await h.waitText('.error', EXPIRED);
    await h.waitFor(() => h.requestsTo('GET', '/api/feed').length === 1 && h.requestsTo('GET', '/api/blockers/server').length === 1);
    await h.waitFor(() => h.callsOf('sign_out').length >= 2);
    await new Promise((r) => setTimeout(r, 200));
    assert.deepEqual(h.notifications, [SIGNED_OUT_NOTICE]);
  });
});

test('a failing sign-out after a 401 keeps the session and shows the change failure', async () => {
  await env.run({ session: SESSION, service: { identities: TWO }, routes: { 'PUT /api/blockers/server': { status: 401 } } }, async (h) => {
    await toStep3(h);
    await h.waitFor(async () => !(await toggle(h).isDisabled()));
    h.fail('sign_out', 'secret service unavailable');
    await toggle(h).click();
    await h.waitText('.error', "Couldn't change calendar blocking. ");
    assert.equal(await h.text('.eyebrow'), 'STEP 3');
    assert.equal(await toggleOn(h), false);
  });
});

test('blocking and feed loads that fail or answer the wrong kind leave their values unknown', async () => {
  const cases = [
    { name: '500', routes: { 'GET /api/blockers/server': { status: 500 }, 'GET /api/feed': { status: 500 } } },
    { name: 'wrong types', routes: { 'GET /api/blockers/server': { status: 200, body: { enabled: 'yes' } }, 'GET /api/feed': { status: 200, body: { url: 42 } } } },
    { name: 'not objects', routes: { 'GET /api/blockers/server': { status: 200, body: 'true' }, 'GET /api/feed': { status: 200, body: '[]' } } },
    { name: 'transport', routes: { 'GET /api/blockers/server': { reject: 'timeout' }, 'GET /api/feed': { reject: 'timeout' } } },
  ];
  for (const c of cases) {
    await env.run({ session: SESSION, service: { identities: TWO }, routes: c.routes }, async (h) => {
      await toStep3(h);
      await h.waitForRequest('GET', '/api/feed');
      await h.page.waitForTimeout(150);
      assert.equal(await toggle(h).isDisabled(), true, c.name);
      assert.equal(await toggleOn(h), false, c.name);
      await h.page.locator('button', { hasText: 'Next' }).click();
      await h.waitText('.eyebrow', 'STEP 4');
      assert.equal(await h.text('code.feed'), 'Loading your link…', c.name);
      assert.equal(await h.page.locator('button', { hasText: 'Copy link' }).isDisabled(), true, c.name);
      assert.equal(await h.count('.error'), 0, c.name);
    });
  }
});

// ---- the cap on answers ---------------------------------------------------------------------

const MIB = 1048576;

test('every service request, the sign-in exchange too, caps its answer at 1 MiB', async () => {
  const created = { identity: { slug: 'n1', email: 'pending-n1' }, oauthStartUrl: `${SERVICE_ORIGIN}/api/gmail/oauth/start?identity=n1` };
  await env.run({ service: { identities: TWO }, routes: {
    'POST /auth/signin/exchange': { status: 200, body: SESSION },
    'POST /api/identities': { status: 200, body: created },
  } }, async (h) => {
    await h.page.locator('button', { hasText: 'Sign in with Google' }).click();
    await h.waitForCall('start_sign_in');
    await h.emit('sign-in-code', 'the-code');
    await h.waitText('.eyebrow', 'STEP 2');
    await h.page.locator('button', { hasText: 'Add a Google account' }).click();
    await h.waitForRequest('POST', '/api/identities');
    await h.page.locator('.waiting button.link', { hasText: 'Cancel' }).click();
    await toStep3(h);
    await h.waitFor(async () => !(await toggle(h).isDisabled()));
    await toggle(h).click();
    await h.waitForRequest('PUT', '/api/blockers/server');
    await h.waitForRequest('GET', '/api/bookings');
    const seen = new Set(h.requests.map((r) => `${r.method} ${r.pathname}`));
    for (const request of ['POST /auth/signin/exchange', 'GET /api/identities', 'POST /api/identities',
      'GET /api/blockers/server', 'PUT /api/blockers/server', 'GET /api/feed', 'GET /api/bookings']) {
      assert.ok(seen.has(request), request);
    }
    for (const r of h.requests) assert.equal(r.maxBytes, MIB, `${r.method} ${r.path}`);
  });
});

// An identities answer of exactly the given size in bytes.
function identitiesOfSize(bytes) {
  const empty = JSON.stringify({ identities: TWO, pad: '' });
  return JSON.stringify({ identities: TWO, pad: 'x'.repeat(bytes - empty.length) });
}

test('an answer over the cap fails like any request the host could not complete', async () => {
  const cases = [
    { name: 'exactly 1 MiB', body: identitiesOfSize(MIB), error: null },
    { name: 'one byte more', body: identitiesOfSize(MIB + 1), error: 'The answer was too large.' },
  ];
  for (const c of cases) {
    await env.run({ session: SESSION, routes: { 'GET /api/identities': { status: 200, body: c.body } } }, async (h) => {
      await h.waitText('.eyebrow', 'STEP 2');
      await h.waitForRequest('GET', '/api/feed');
      await h.page.evaluate(() => new Promise(requestAnimationFrame));
      if (c.error) {
        await h.waitText('.error', c.error);
        assert.equal(await h.count('.card.ok'), 0, c.name);
      } else {
        assert.equal(await h.count('.error'), 0, c.name);
        assert.equal(await h.count('.card.ok'), 2, c.name);
      }
    });
  }
});
