// Browser sign-in with a proof key, the two host events, and where a sign-in leads.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { startEnv, SERVICE_ORIGIN } from './harness.mjs';

let env;
before(async () => {
  env = await startEnv();
});
after(() => env.close());

const FAILED = "Sign-in didn't finish. Try again.";
const SESSION = { token: 'tok-1', email: 'ann@example.com' };
const B64URL43 = /^[A-Za-z0-9_-]{43}$/;
const s256 = (verifier) => createHash('sha256').update(verifier, 'utf8').digest('base64url');

const button = (h, label) => h.page.locator('button', { hasText: label });
const signInButtonsDisabled = async (h) =>
  [await button(h, 'Sign in with Microsoft').isDisabled(), await button(h, 'Sign in with Google').isDisabled()];

async function beginSignIn(h, label = 'Sign in with Microsoft') {
  await h.waitText('.eyebrow', 'STEP 1');
  await button(h, label).click();
  return h.waitForCall('start_sign_in');
}

function exchangeAnswer(session = SESSION) {
  return { status: 200, body: session };
}

test('sign-in leads to setup step 2, or home when this account finished setup', async () => {
  const cases = [
    { name: 'new account', storage: {}, provider: 'microsoft', label: 'Sign in with Microsoft', lands: 'step2' },
    { name: 'set-up account', storage: { 'kv.setupDone.ann@example.com': '1' }, provider: 'google', label: 'Sign in with Google', lands: 'home' },
    { name: 'another account set up', storage: { 'kv.setupDone.bob@example.com': '1' }, provider: 'google', label: 'Sign in with Google', lands: 'step2' },
  ];
  for (const c of cases) {
    await env.run({ storage: c.storage, routes: { 'POST /auth/signin/exchange': exchangeAnswer() } }, async (h) => {
      const start = await beginSignIn(h, c.label);
      assert.equal(start.server, SERVICE_ORIGIN, c.name);
      assert.equal(start.provider, c.provider, c.name);
      assert.match(start.challenge, B64URL43, c.name);
      await h.waitFor(() => h.count('.waiting .spinner'));
      assert.match(await h.text('.waiting'), /^Finish signing in in your browser. Start again$/);

      await h.emit('sign-in-code', 'the-code');
      const exchange = await h.waitForRequest('POST', '/auth/signin/exchange');
      assert.equal(exchange.url, SERVICE_ORIGIN + '/auth/signin/exchange');
      assert.deepEqual(exchange.headerList, [
        ['Content-Type', 'application/json'],
        ['X-Kestrova-Client', 'windows/0.2.2'],
      ]);
      assert.deepEqual(Object.keys(exchange.json), ['code', 'verifier']);
      assert.equal(exchange.json.code, 'the-code');
      assert.match(exchange.json.verifier, B64URL43);
      assert.equal(s256(exchange.json.verifier), start.challenge, 'challenge is S256 of the verifier');

      await h.waitForCall('save_session');
      assert.deepEqual(h.callsOf('save_session')[0], { session: SESSION });
      assert.deepEqual(h.stored, SESSION);
      if (c.lands === 'home') {
        await h.waitFor(() => h.count('main.home'));
        assert.equal(await h.count('.nav'), 0);
      } else {
        await h.waitText('.eyebrow', 'STEP 2');
      }
      const identitiesCall = h.requestsTo('GET', '/api/identities')[0];
      assert.equal(identitiesCall.headers.Authorization, 'Bearer tok-1');
      await h.waitForRequest('GET', '/api/blockers/server');
      await h.waitForRequest('GET', '/api/feed');
      await h.waitForRequest('GET', '/api/bookings');
      assert.equal(await h.count('.error'), 0);
    });
  }
});

test('RFC 7636 appendix B: known verifier gives the known challenge', async () => {
  // The appendix's 32 octets, fed to the page's random source.
  const octets = [116, 24, 223, 180, 151, 153, 224, 37, 79, 250, 96, 125, 216, 173, 187, 186, 22, 212, 37, 77, 105,
    214, 191, 240, 91, 88, 5, 88, 83, 132, 141, 121];
  await env.run({ randomBytes: octets, routes: { 'POST /auth/signin/exchange': exchangeAnswer() } }, async (h) => {
    const start = await beginSignIn(h);
    assert.equal(start.challenge, 'E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM');
    await h.emit('sign-in-code', 'c');
    const exchange = await h.waitForRequest('POST', '/auth/signin/exchange');
    assert.equal(exchange.json.verifier, 'dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk');
  });
});

test('each attempt makes a fresh 43-character verifier', async () => {
  await env.run({}, async (h) => {
    const first = await beginSignIn(h);
    await button(h, 'Start again').click();
    await button(h, 'Sign in with Google').click();
    await h.waitFor(() => h.callsOf('start_sign_in').length === 2);
    const second = h.callsOf('start_sign_in')[1];
    for (const c of [first.challenge, second.challenge]) assert.match(c, B64URL43);
    assert.notEqual(first.challenge, second.challenge);
  });
});

test('sign-in buttons are disabled while a sign-in is under way; a double click starts one sign-in', async () => {
  await env.run({ commands: { start_sign_in: () => new Promise(() => {}) } }, async (h) => {
    await h.waitText('.eyebrow', 'STEP 1');
    assert.deepEqual(await signInButtonsDisabled(h), [false, false]);
    await button(h, 'Sign in with Google').dblclick({ force: true });
    await h.waitForCall('start_sign_in');
    assert.deepEqual(await signInButtonsDisabled(h), [true, true]);
    await h.page.waitForTimeout(200);
    assert.equal(h.callsOf('start_sign_in').length, 1);
    assert.equal(await h.text('.footer'), 'Already have an account? Sign in the same way.');
  });
});

test('failures during sign-in show their text and make the buttons usable again', async () => {
  const cases = [
    {
      name: 'start_sign_in refused',
      setup: (h) => h.fail('start_sign_in', 'no default browser'),
      act: async (h) => {
        await beginSignIn(h);
      },
      error: "Couldn't open the browser: no default browser",
    },
    {
      name: 'exchange refused',
      routes: { 'POST /auth/signin/exchange': { status: 400, body: { error: 'bad code' } } },
      act: async (h) => {
        await beginSignIn(h);
        await h.emit('sign-in-code', 'x');
      },
      error: FAILED,
    },
    {
      name: 'exchange 401 is not a sign-out',
      routes: { 'POST /auth/signin/exchange': { status: 401, body: {} } },
      act: async (h) => {
        await beginSignIn(h);
        await h.emit('sign-in-code', 'x');
      },
      error: FAILED,
      noSignOut: true,
    },
    {
      name: 'exchange transport failure',
      routes: { 'POST /auth/signin/exchange': { reject: 'connection refused' } },
      act: async (h) => {
        await beginSignIn(h);
        await h.emit('sign-in-code', 'x');
      },
      error: FAILED,
    },
    {
      name: 'exchange answer is not a session',
      routes: { 'POST /auth/signin/exchange': { status: 200, body: { token: 5 } } },
      act: async (h) => {
        await beginSignIn(h);
        await h.emit('sign-in-code', 'x');
      },
      error: FAILED,
    },
    {
      name: 'sign-in-failed while waiting',
      act: async (h) => {
        await beginSignIn(h);
        await h.emit('sign-in-failed', null);
      },
      error: FAILED,
    },
    {
      name: 'sign-in-failed while idle',
      act: async (h) => {
        await h.waitText('.eyebrow', 'STEP 1');
        await h.emit('sign-in-failed', null);
      },
      error: FAILED,
    },
    {
      name: 'code with no sign-in under way',
      act: async (h) => {
        await h.waitText('.eyebrow', 'STEP 1');
        await h.emit('sign-in-code', 'stray');
      },
      error: FAILED,
      noExchange: true,
    },
  ];
  for (const c of cases) {
    await env.run({ routes: c.routes }, async (h) => {
      if (c.setup) c.setup(h);
      await c.act(h);
      await h.waitText('.error', c.error);
      assert.equal(await h.text('.eyebrow'), 'STEP 1', c.name);
      assert.deepEqual(await signInButtonsDisabled(h), [false, false], c.name);
      assert.equal(await h.count('.waiting'), 0, c.name);
      assert.equal(h.callsOf('save_session').length, 0, c.name);
      if (c.noExchange) assert.equal(h.requestsTo('POST', '/auth/signin/exchange').length, 0, c.name);
      if (c.noSignOut) assert.equal(h.callsOf('sign_out').length, 0, c.name);
    });
  }
});

test('after a failed start or a sign-in-failed event the verifier is kept; after a failed exchange it is gone', async () => {
  const cases = [
    { name: 'failed start', fail: (h) => h.fail('start_sign_in', 'nope'), trigger: async () => {}, exchanges: 1 },
    { name: 'sign-in-failed', trigger: (h) => h.emit('sign-in-failed', null), exchanges: 1 },
    { name: 'Start again', trigger: (h) => button(h, 'Start again').click(), exchanges: 1 },
  ];
  for (const c of cases) {
    await env.run({ routes: { 'POST /auth/signin/exchange': exchangeAnswer() } }, async (h) => {
      if (c.fail) c.fail(h);
      const start = await beginSignIn(h);
      await h.waitFor(() => h.count('.waiting').then((n) => n > 0 || c.fail));
      await c.trigger(h);
      await h.waitFor(async () => !(await button(h, 'Sign in with Microsoft').isDisabled()));
      await h.emit('sign-in-code', 'late-code');
      const exchange = await h.waitForRequest('POST', '/auth/signin/exchange');
      assert.equal(s256(exchange.json.verifier), start.challenge, c.name);
      await h.waitText('.eyebrow', 'STEP 2');
      assert.equal(await h.count('.error'), 0, c.name);
    });
  }
  await env.run({ routes: { 'POST /auth/signin/exchange': { status: 400 } } }, async (h) => {
    await beginSignIn(h);
    await h.emit('sign-in-code', 'first');
    await h.waitText('.error', FAILED);
    await h.emit('sign-in-code', 'second');
    await h.page.waitForTimeout(200);
    assert.equal(h.requestsTo('POST', '/auth/signin/exchange').length, 1, 'no verifier left for a second code');
  });
});

test('two codes for one verifier: only the first is exchanged', async () => {
  await env.run({}, async (h) => {
    const exchange = h.defer();
    h.route('POST', '/auth/signin/exchange', exchange);
    await beginSignIn(h);
    await h.emit('sign-in-code', 'one');
    await exchange.called;
    await h.emit('sign-in-code', 'two');
    await h.waitText('.error', FAILED);
    exchange.resolve(exchangeAnswer());
    await h.waitText('.eyebrow', 'STEP 2');
    assert.equal(await h.count('.error'), 0);
    assert.deepEqual(h.requestsTo('POST', '/auth/signin/exchange').map((r) => r.json.code), ['one']);
  });
});

test('save_session failing leaves step 1 with the failure text and loads nothing', async () => {
  await env.run({ routes: { 'POST /auth/signin/exchange': exchangeAnswer() } }, async (h) => {
    h.fail('save_session', 'The credential store is locked');
    await beginSignIn(h);
    await h.emit('sign-in-code', 'c');
    await h.waitText('.error', FAILED);
    assert.equal(await h.text('.eyebrow'), 'STEP 1');
    await h.page.waitForTimeout(200);
    assert.equal(h.requestsTo('GET', '/api/identities').length, 0);
  });
});

test('events while signed in: the error line shows and nothing else changes', async () => {
  const cases = [
    { event: 'sign-in-failed', payload: null },
    { event: 'sign-in-code', payload: 'stray' },
  ];
  for (const c of cases) {
    await env.run({ session: SESSION, service: { identities: [{ email: 'ann@example.com', slug: 'a' }] } }, async (h) => {
      await h.waitText('.eyebrow', 'STEP 2');
      await h.emit(c.event, c.payload);
      await h.waitText('.error', FAILED);
      assert.equal(await h.text('.eyebrow'), 'STEP 2', c.event);
      assert.equal(h.callsOf('sign_out').length, 0, c.event);
      assert.equal(h.requestsTo('POST', '/auth/signin/exchange').length, 0, c.event);
      assert.deepEqual(h.stored, SESSION, c.event);
    });
  }
});

test('a stored session the service no longer accepts ends on step 1 with the expiry message only', async () => {
  await env.run({ session: SESSION, routes: { 'GET /api/identities': { status: 401, body: {} } } }, async (h) => {
    await h.waitForCall('sign_out');
    await h.waitText('.error', 'Your session expired. Sign in again.');
    assert.equal(await h.count('.error'), 1);
    assert.equal(await h.text('.eyebrow'), 'STEP 1');
    assert.equal(h.stored, null);
    await h.page.waitForTimeout(200);
    assert.equal(h.requestsTo('GET', '/api/blockers/server').length, 0, 'routing stops after the sign-out');
  });
});

test('an identities failure after sign-in shows its message and routing goes on', async () => {
  const cases = [
    { name: 'status', answer: { status: 503 }, error: 'The server answered 503.' },
    { name: 'transport', answer: { reject: 'Could not resolve host' }, error: 'Could not resolve host' },
    { name: 'no list', answer: { status: 200, body: { identities: 'nope' } }, error: 'The server sent no list of calendars.' },
  ];
  for (const c of cases) {
    await env.run({ session: SESSION, routes: { 'GET /api/identities': c.answer } }, async (h) => {
      await h.waitText('.eyebrow', 'STEP 2');
      await h.waitText('.error', c.error);
      await h.waitForRequest('GET', '/api/feed');
    });
  }
});

test('sign-out from settings shows step 1 with no error line; a failing sign-out changes nothing', async () => {
  const cases = [
    { name: 'works', fail: null },
    { name: 'fails', fail: 'secret service unavailable' },
  ];
  for (const c of cases) {
    await env.run(
      { session: SESSION, service: { identities: [{ email: 'ann@example.com', slug: 'a' }] }, storage: { 'kv.setupDone.ann@example.com': '1' } },
      async (h) => {
        await h.waitFor(() => h.count('main.home'));
        await h.page.locator('button.menurow', { hasText: 'Settings' }).click();
        await h.waitGone('main.home');
        if (c.fail) h.fail('sign_out', c.fail);
        await h.page.locator('button', { hasText: 'Sign out' }).click();
        await h.waitForCall('sign_out');
        if (c.fail) {
          await h.page.waitForTimeout(200);
          assert.equal(await h.count('.eyebrow'), 0, 'still in settings');
          assert.deepEqual(h.stored, SESSION);
        } else {
          await h.waitText('.eyebrow', 'STEP 1');
          assert.equal(await h.count('.error'), 0);
          assert.equal(h.stored, null);
        }
      },
    );
  }
});

test('a sign-out during a pending calendar connection leaves no waiting line for the next sign-in', async () => {
  const created = {
    status: 200,
    body: { identity: { slug: 'n1', email: 'pending-n1' }, oauthStartUrl: SERVICE_ORIGIN + '/api/gmail/oauth/start?x=1' },
  };
  await env.run(
    { session: SESSION, service: { identities: [{ email: 'ann@example.com', slug: 'a' }] }, routes: { 'POST /api/identities': created, 'POST /auth/signin/exchange': exchangeAnswer() } },
    async (h) => {
      await h.waitText('.eyebrow', 'STEP 2');
      await button(h, 'Add a Google account').click();
      await h.waitFor(() => h.count('.waiting'));
      // The watcher's next reload meets an expired session.
      h.route('GET', '/api/identities', { status: 401 });
      await h.waitForCall('sign_out', () => true, 10000);
      await h.waitText('.eyebrow', 'STEP 1');
      h.route('GET', '/api/identities', { status: 200, body: { identities: [{ email: 'ann@example.com', slug: 'a' }] } });
      await beginSignIn(h, 'Sign in with Google');
      await h.emit('sign-in-code', 'c');
      await h.waitText('.eyebrow', 'STEP 2');
      assert.equal(await h.count('.waiting'), 0);
      assert.equal(await h.count('.row-btns'), 1);
    },
  );
});

test("sign-out forgets the account's feed link and blocking state, also when their loads answer late", async () => {
  const ANN = { token: 'tok-ann', email: 'ann@example.com' };
  const BOB = { token: 'tok-bob', email: 'bob@example.com' };
  const ANN_FEED = 'https://svc.example/cal/ann-private.ics';
  const BOB_FEED = 'https://svc.example/cal/bob-private.ics';
  const toggle = (h) => h.page.getByRole('switch', { name: 'Calendar blocking' });
  for (const late of [false, true]) {
    const name = late ? 'loads answered after the sign-out' : 'loads answered before the sign-out';
    await env.run({ session: ANN, storage: { 'kv.setupDone.ann@example.com': '1' } }, async (h) => {
      const annBlocking = h.defer();
      const annFeed = h.defer();
      h.route('GET', '/api/blockers/server', annBlocking);
      h.route('GET', '/api/feed', annFeed);
      await h.page.locator('.home').waitFor();
      await annFeed.called;
      await annBlocking.called;
      await h.page.locator('.menurow', { hasText: 'Settings' }).click();
      const annAnswers = () => {
        annBlocking.resolve({ status: 200, body: { enabled: true } });
        annFeed.resolve({ status: 200, body: { url: ANN_FEED } });
      };
      if (!late) {
        annAnswers();
        await h.waitFor(() => toggle(h).evaluate((b) => b.classList.contains('on')));
      }
      await h.page.getByRole('button', { name: 'Sign out' }).click();
      await h.page.locator('.nav').waitFor();
      if (late) {
        annAnswers();
        await h.page.waitForTimeout(100);
      }

      // Another account signs in; its own loads have not answered yet.
      const bobBlocking = h.defer();
      const bobFeed = h.defer();
      h.route('GET', '/api/blockers/server', bobBlocking);
      h.route('GET', '/api/feed', bobFeed);
      h.route('POST', '/auth/signin/exchange', { status: 200, body: BOB });
      await beginSignIn(h, 'Sign in with Google');
      await h.emit('sign-in-code', 'bob-code');
      await h.waitText('.eyebrow', 'STEP 2');
      await bobFeed.called;
      await button(h, 'Next').click();
      await h.waitText('.eyebrow', 'STEP 3');
      assert.equal(await toggle(h).isDisabled(), true, name);
      assert.equal(await toggle(h).evaluate((b) => b.classList.contains('on')), false, name);
      await button(h, 'Next').click();
      await h.waitText('.eyebrow', 'STEP 4');
      assert.equal(await h.text('code.feed'), 'Loading your link…', name);
      assert.equal(await button(h, 'Copy link').isDisabled(), true, name);

      // Its own link arrives and is the one copied.
      bobFeed.resolve({ status: 200, body: { url: BOB_FEED } });
      bobBlocking.resolve({ status: 200, body: { enabled: false } });
      await h.waitText('code.feed', /bob|•/);
      await button(h, 'Copy link').click();
      await h.waitText('#toast.show', 'Link copied');
      assert.equal(h.clipboard.text, BOB_FEED, name);
      assert.equal(h.clipboardWrites.some((w) => JSON.stringify(w).includes('ann-private')), false, name);
    });
  }
});

test('the blocking and the feed load each show their result when they end, with no other render', async () => {
  const one = [{ email: 'ann@example.com', slug: 'a', provider: 'google', label: 'Ann' }];
  const cases = [
    { name: 'blocking on home', storage: { 'kv.setupDone.ann@example.com': '1' }, held: 'GET /api/blockers/server',
      answer: { status: 200, body: { enabled: true } },
      before: (h) => h.waitText('.card.sync > div', '✓ Calendars synced'),
      after: (h) => h.waitText('.card.sync > div', '✓ Calendars synced · blocking on across 1 account') },
    { name: 'feed on setup step 4', storage: {}, held: 'GET /api/feed',
      answer: { status: 200, body: { url: 'https://example.test/cal/abc.ics' } },
      before: async (h) => {
        await h.waitText('.eyebrow', 'STEP 2');
        for (const step of ['STEP 3', 'STEP 4']) {
          await button(h, 'Next').click();
          await h.waitText('.eyebrow', step);
        }
        await h.waitText('code.feed', 'Loading your link…');
      },
      after: (h) => h.waitText('code.feed', 'https://example.test/cal/•••••••••••••.ics') },
  ];
  for (const c of cases) {
    await env.run({ session: SESSION, storage: c.storage, service: { identities: one } }, async (h) => {
      const held = h.defer();
      const [method, pathname] = c.held.split(' ');
      h.route(method, pathname, held);
      await held.called;
      await c.before(h);
      // The other load has landed and rendered; nothing else renders from here on.
      await h.page.waitForTimeout(100);
      held.resolve(c.answer);
      await c.after(h);
    });
  }
});

test('after a start without the service, everything loads once it answers again, and the connection error goes', async () => {
  const NO_CONNECTION = "Couldn't connect to the server. Check your internet connection.";
  const ANN = { email: 'ann@example.com', slug: 'a', provider: 'google', label: 'Ann', publicToken: 'pa',
    eventTypes: [{ name: 'Intro call', slug: 'intro', durationMin: 15 }] };
  const DONE = { 'kv.setupDone.ann@example.com': '1' };
  const minute = (h) => h.page.clock.runFor(60000);
  const focus = (h) => h.page.evaluate(() => window.dispatchEvent(new Event('focus')));
  const cases = [
    { name: 'set-up account, the next booking poll', storage: DONE, wake: minute,
      want: { view: 'home', text: 'Intro call · 15m', error: null } },
    { name: 'set-up account, the window shown', storage: DONE, wake: focus,
      want: { view: 'home', text: 'Intro call · 15m', error: null } },
    { name: 'account not set up: step 2 with its calendars', storage: {}, wake: minute,
      want: { view: 'STEP 2', text: 'ann@example.com', error: null } },
    { name: 'another error meanwhile stays', storage: DONE, wake: minute,
      meanwhile: (h) => h.emit('sign-in-failed', null), want: { view: 'home', text: 'Intro call · 15m', error: FAILED } },
    { name: 'the user went to settings meanwhile: no routing', storage: DONE, wake: minute,
      meanwhile: (h) => h.page.locator('.menurow', { hasText: 'Settings' }).click(),
      want: { view: 'settings', text: 'ann@example.com · 1 booking link', error: null } },
  ];
  for (const c of cases) {
    const down = Object.fromEntries(['/api/identities', '/api/blockers/server', '/api/feed', '/api/bookings']
      .map((path) => [`GET ${path}`, { reject: NO_CONNECTION }]));
    await env.run({ session: SESSION, storage: c.storage, clock: true, routes: down }, async (h) => {
      await h.waitForRequest('GET', '/api/bookings');
      await h.waitText('p.error', NO_CONNECTION);
      if (c.meanwhile) await c.meanwhile(h);
      // The service is back.
      h.route('GET', '/api/identities', { status: 200, body: { identities: [ANN] } });
      h.route('GET', '/api/blockers/server', { status: 200, body: { enabled: true } });
      h.route('GET', '/api/feed', { status: 200, body: { url: 'https://example.test/cal/x.ics' } });
      h.route('GET', '/api/bookings', { status: 200, body: { bookings: [] } });
      const loads = h.requestsTo('GET', '/api/identities').length;
      await c.wake(h);
      await h.waitFor(() => h.requestsTo('GET', '/api/identities').length === loads + 1);
      await h.waitFor(async () => (await h.page.locator('#root').textContent()).includes(c.want.text));
      await h.waitFor(() => h.requestsTo('GET', '/api/feed').length === 2 && h.requestsTo('GET', '/api/blockers/server').length === 2);
      await h.page.waitForTimeout(100);
      const view = c.want.view === 'home' ? await h.count('main.home') === 1
        : c.want.view === 'settings' ? (await h.text('.backbar h3')) === 'Settings'
          : (await h.text('.eyebrow')) === c.want.view;
      assert.ok(view, `${c.name}: ${await h.page.locator('#root').textContent()}`);
      assert.equal((await h.count('p.error')) ? await h.text('p.error') : null, c.want.error, c.name);
      if (c.want.view === 'home') await h.waitText('.card.sync > div', '✓ Calendars synced · blocking on across 1 account');
      // Loaded once: further answers do not load again.
      const polls = h.requestsTo('GET', '/api/bookings').length;
      await minute(h);
      await h.waitFor(() => h.requestsTo('GET', '/api/bookings').length === polls + 1);
      await h.page.waitForTimeout(100);
      assert.equal(h.requestsTo('GET', '/api/identities').length, loads + 1, c.name);
    });
  }
});
