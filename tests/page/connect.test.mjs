// Adding calendar accounts: start, waiting line, polling, cancel, expiry, failed starts.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startEnv, SERVICE_ORIGIN, STAGING_ORIGIN, DEFAULT_TIME } from './harness.mjs';

let env;
before(async () => {
  env = await startEnv();
});
after(() => env.close());

const SESSION = { token: 'tok', email: 'ann@example.com' };
const ANN = { email: 'ann@example.com', slug: 'a', provider: 'google' };
const START_URL = SERVICE_ORIGIN + '/api/gmail/oauth/start?identity=n1&next=/api/gmail/oauth/start';
const created = (slug = 'n1') => ({
  status: 200,
  body: { identity: { slug, email: `pending-${slug}`, provider: 'google' }, oauthStartUrl: START_URL },
});
const WAITING = (name) => `Finish signing in to ${name} in your browser. This updates when you're done. Cancel`;

const addButton = (h, name) => h.page.locator('button', { hasText: `Add a ${name} account` });

// Identities answers the test can change while the watcher polls.
function identitiesRoute(h, list) {
  const holder = { list };
  h.route('GET', '/api/identities', () => ({ status: 200, body: { identities: holder.list } }));
  return holder;
}

async function startAdding(h, name) {
  await h.waitText('.eyebrow', 'STEP 2');
  await addButton(h, name).click();
  await h.waitText('.waiting', WAITING(name));
  await h.waitFor(() => h.opened.length > 0);
}

const identityPolls = (h) => h.requestsTo('GET', '/api/identities').length;

async function poll(h) {
  const before = identityPolls(h);
  await h.page.clock.runFor(3000);
  await h.waitFor(() => identityPolls(h) > before);
  await h.page.waitForTimeout(50);
}

test('the new identity request and the browser address per provider', async () => {
  const cases = [
    { name: 'Google', tz: 'Europe/Berlin', sent: 'Europe/Berlin', opened: START_URL + '&p=google' },
    {
      name: 'Microsoft',
      tz: 'America/New_York',
      sent: 'America/New_York',
      opened: SERVICE_ORIGIN + '/api/microsoft/oauth/start?identity=n1&next=/api/gmail/oauth/start',
    },
    {
      name: 'Google',
      tz: 'Europe/Berlin',
      emptyZone: true,
      sent: 'UTC',
      opened: START_URL + '&p=google',
    },
  ];
  for (const c of cases) {
    const init = c.emptyZone
      ? () => {
          const real = Intl.DateTimeFormat.prototype.resolvedOptions;
          Intl.DateTimeFormat.prototype.resolvedOptions = function () {
            return { ...real.call(this), timeZone: '' };
          };
        }
      : undefined;
    await env.run(
      {
        session: SESSION,
        service: { identities: [ANN] },
        routes: { 'POST /api/identities': created() },
        contextOptions: { timezoneId: c.tz },
        init,
      },
      async (h) => {
        await startAdding(h, c.name);
        const post = h.requestsTo('POST', '/api/identities')[0];
        assert.deepEqual(post.json, { label: 'New calendar', timezone: c.sent });
        assert.equal(post.headers['Content-Type'], 'application/json');
        assert.deepEqual(h.opened, [c.opened]);
        assert.equal(await h.count('.row-btns'), 0, 'add buttons hidden while waiting');
      },
    );
  }
});

test('polling: a placeholder or a missing identity keeps waiting; the real address ends it with a toast', async () => {
  await env.run(
    { session: SESSION, clock: true, routes: { 'POST /api/identities': created() } },
    async (h) => {
      const ids = identitiesRoute(h, [ANN]);
      await startAdding(h, 'Google');
      ids.list = [ANN, { email: 'pending-n1', slug: 'n1', provider: 'google' }];
      await poll(h);
      assert.equal(await h.count('.waiting'), 1, 'placeholder keeps waiting');
      ids.list = [ANN];
      await poll(h);
      assert.equal(await h.count('.waiting'), 1, 'missing keeps waiting');
      h.route('GET', '/api/identities', { status: 500 });
      await poll(h);
      assert.equal(await h.count('.waiting'), 1, 'a failed reload keeps waiting');
      assert.equal(await h.count('.error'), 0, 'a failed reload shows nothing');
      identitiesRoute(h, [ANN, { email: 'bob@gmail.example', slug: 'n1', provider: 'google' }]);
      await poll(h);
      await h.waitText('#toast.show', 'bob@gmail.example is connected');
      await h.waitFor(() => h.count('.row-btns'));
      assert.equal(await h.count('.waiting'), 0);
      assert.match(await h.text('.stack'), /bob@gmail\.example/);
      const polls = identityPolls(h);
      await h.page.clock.runFor(9000);
      await h.page.waitForTimeout(100);
      assert.equal(identityPolls(h), polls, 'the watcher has stopped');
    },
  );
});

test('Cancel shows the add buttons again and the watcher stops without a reload', async () => {
  await env.run(
    { session: SESSION, clock: true, service: { identities: [ANN] }, routes: { 'POST /api/identities': created() } },
    async (h) => {
      await startAdding(h, 'Microsoft');
      await h.page.locator('.waiting button.link', { hasText: 'Cancel' }).click();
      await h.waitFor(() => h.count('.row-btns'));
      const polls = identityPolls(h);
      await h.page.clock.runFor(6000);
      await h.page.waitForTimeout(100);
      assert.equal(identityPolls(h), polls);
      assert.equal(await h.count('.waiting'), 0);
      assert.equal(await h.count('.error'), 0);
    },
  );
});

test('an attempt ends silently after ten minutes', async () => {
  await env.run(
    { session: SESSION, clock: true, routes: { 'POST /api/identities': created() } },
    async (h) => {
      identitiesRoute(h, [ANN, { email: 'pending-n1', slug: 'n1' }]);
      await startAdding(h, 'Google');
      await poll(h);
      // Move the wall clock to 9:54 after the start; the next poll at 9:57 still waits.
      await h.page.clock.setSystemTime(new Date(Date.parse(DEFAULT_TIME) + 594000));
      await poll(h);
      assert.equal(await h.count('.waiting'), 1, 'still waiting just before ten minutes');
      await poll(h);
      await h.waitFor(() => h.count('.row-btns'));
      assert.equal(await h.count('.waiting'), 0);
      assert.equal(await h.count('.error'), 0);
      assert.equal(await h.text('#toast.show'), '');
    },
  );
});

test('a failed start leaves no attempt and says why', async () => {
  const cases = [
    {
      name: 'service error',
      routes: { 'POST /api/identities': { status: 500 } },
      error: "Couldn't start adding a calendar. The server answered 500.",
    },
    {
      name: 'no network',
      routes: { 'POST /api/identities': { reject: 'Could not connect' } },
      error: "Couldn't start adding a calendar. ",
    },
    {
      name: 'opener refused',
      routes: { 'POST /api/identities': created() },
      setup: (h) => h.fail('opener|open_url', 'Not allowed to open url'),
      error: "Couldn't start adding a calendar. ",
    },
    {
      name: 'answer without a start address',
      routes: { 'POST /api/identities': { status: 200, body: { identity: { slug: 'n1' } } } },
      error: "Couldn't start adding a calendar. The server sent no sign-in address.",
    },
    {
      name: 'expired session',
      routes: { 'POST /api/identities': { status: 401 } },
      error: 'Your session expired. Sign in again.',
      step: 'STEP 1',
    },
  ];
  for (const c of cases) {
    await env.run({ session: SESSION, service: { identities: [ANN] }, routes: c.routes }, async (h) => {
      if (c.setup) c.setup(h);
      await h.waitText('.eyebrow', 'STEP 2');
      await addButton(h, 'Google').click();
      await h.waitText('.error', c.error);
      assert.equal(await h.text('.eyebrow'), c.step ?? 'STEP 2', c.name);
      assert.equal(await h.count('.waiting'), 0, c.name);
      if (!c.step) assert.equal(await h.count('.row-btns'), 1, c.name);
    });
  }
});

test('provider marks are inline SVGs of the two providers', async () => {
  await env.run({ session: SESSION, service: { identities: [ANN] } }, async (h) => {
    await h.waitText('.eyebrow', 'STEP 2');
    const marks = await h.page.$$eval('.row-btns button', (buttons) =>
      buttons.map((b) => {
        const svg = b.querySelector('span > svg');
        return {
          span: svg.parentElement.getAttribute('style'),
          size: [svg.getAttribute('width'), svg.getAttribute('height')],
          hidden: svg.getAttribute('aria-hidden'),
          box: svg.getAttribute('viewBox'),
          fills: [...svg.children].map((c) => `${c.tagName}:${c.getAttribute('fill')}`),
        };
      }),
    );
    assert.deepEqual(marks, [
      {
        span: 'display:inline-flex',
        size: ['16', '16'],
        hidden: 'true',
        box: '0 0 21 21',
        fills: ['rect:#F25022', 'rect:#7FBA00', 'rect:#00A4EF', 'rect:#FFB900'],
      },
      {
        span: 'display:inline-flex',
        size: ['16', '16'],
        hidden: 'true',
        box: '0 0 48 48',
        fills: ['path:#EA4335', 'path:#4285F4', 'path:#FBBC05', 'path:#34A853'],
      },
    ]);
  });
});

test('when the waiting line wraps, Cancel stays at the end of its sentence', async () => {
  // Home at its narrowest (360 px) and at its usual width: the first-calendar card's waiting line.
  for (const width of [360, 460]) {
    await env.run({ session: SESSION, storage: { 'kv.setupDone.ann@example.com': '1' }, service: { identities: [] },
      routes: { 'POST /api/identities': created() }, contextOptions: { viewport: { width, height: 660 } } }, async (h) => {
      await h.page.locator('.home').waitFor();
      await addButton(h, 'Google').click();
      await h.waitText('.waiting', WAITING('Google'));
      const place = await h.page.evaluate(() => {
        const line = document.querySelector('.waiting');
        const link = line.querySelector('button.link');
        const walker = document.createTreeWalker(line, NodeFilter.SHOW_TEXT);
        let sentence = null;
        for (let n = walker.nextNode(); n; n = walker.nextNode()) if (n.data.startsWith('Finish')) sentence = n;
        const range = document.createRange();
        range.selectNodeContents(sentence);
        const lines = [...range.getClientRects()];
        const last = lines[lines.length - 1];
        const l = link.getBoundingClientRect();
        return { lines: new Set(lines.map((r) => Math.round(r.top))).size,
          gap: l.left - last.right, overlap: Math.min(l.bottom, last.bottom) - Math.max(l.top, last.top) };
      });
      if (width === 360) assert.ok(place.lines > 1, `the sentence wraps at ${width}px`);
      // Right after the sentence's last line, on that line.
      assert.ok(place.gap >= -1 && place.gap <= 8, `${width}px: ${JSON.stringify(place)}`);
      assert.ok(place.overlap > 5, `${width}px: ${JSON.stringify(place)}`);
    });
  }
});

// The service names the sign-in page; the browser goes only to the service's own origin.
test('a sign-in link to anywhere but the service is not opened', async () => {
  const origin = new URL(SERVICE_ORIGIN);
  const REFUSED = "Couldn't start adding a calendar. The sign-in link could not be opened.";
  const cases = [
    { name: 'mail with an attachment', url: 'mailto:someone@evil.example?subject=hi&attach=/home/ann/.ssh/id_rsa' },
    { name: 'script', url: 'javascript:alert(document.cookie)//' },
    { name: 'another https site', url: 'https://evil.example/api/gmail/oauth/start?identity=n1' },
    { name: 'another https site, Microsoft', provider: 'Microsoft', url: 'https://evil.example/api/gmail/oauth/start?identity=n1' },
    { name: 'the service host as a prefix', url: `${SERVICE_ORIGIN}.evil.example/api/gmail/oauth/start?identity=n1` },
    { name: 'the service as user info', url: `${SERVICE_ORIGIN}@evil.example/api/gmail/oauth/start?identity=n1` },
    { name: 'user info on the service itself', url: `${origin.protocol}//ann:pw@${origin.host}/api/gmail/oauth/start?identity=n1` },
    { name: 'the staging service', url: `${STAGING_ORIGIN}/api/gmail/oauth/start?identity=n1` },
    { name: 'another port', url: `${origin.protocol}//${origin.hostname}:1/api/gmail/oauth/start?identity=n1` },
    { name: 'not an address', url: 'api/gmail/oauth/start?identity=n1' },
    // A backslash is a path separator here: the service's own address, opened as it was read.
    { name: 'backslash before the at sign', url: `${SERVICE_ORIGIN}\\@evil.example/?identity=n1`,
      opened: `${SERVICE_ORIGIN}/@evil.example/?identity=n1&p=google` },
    { name: 'the service itself', url: START_URL, opened: START_URL + '&p=google' },
  ];
  for (const c of cases) {
    const answer = { status: 200, body: { identity: { slug: 'n1', email: 'pending-n1' }, oauthStartUrl: c.url } };
    await env.run({ session: SESSION, service: { identities: [ANN] }, routes: { 'POST /api/identities': answer } }, async (h) => {
      await h.waitText('.eyebrow', 'STEP 2');
      await addButton(h, c.provider ?? 'Google').click();
      if (c.opened) {
        await h.waitText('.waiting', WAITING('Google'));
        await h.waitFor(() => h.opened.length > 0);
        assert.deepEqual(h.callsOf('opener|open_url').map((a) => a.url), [c.opened], c.name);
        assert.equal(await h.count('.error'), 0, c.name);
        return;
      }
      await h.waitText('.error', REFUSED);
      assert.deepEqual(h.callsOf('opener|open_url'), [], c.name);
      assert.equal(await h.count('.waiting'), 0, c.name);
      assert.equal(await h.count('.row-btns'), 1, c.name);
    });
  }
});
