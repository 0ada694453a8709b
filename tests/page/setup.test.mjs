// The setup wizard: each step's texts and controls, navigation, the feed block, finishing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startEnv } from './harness.mjs';

let env;
before(async () => {
  env = await startEnv();
});
after(() => env.close());

const SESSION = { token: 'tok', email: 'ann@example.com' };
const ANN = { email: 'ann@example.com', slug: 'a', provider: 'google', tokenErrorMessage: null, disconnectedAt: null };
const WORK = { email: 'ann@work.example', slug: 'b', provider: 'microsoft' };
const THIRD = { email: 'ann@home.example', slug: 'c' };

const button = (h, label) => h.page.locator('button', { hasText: label });
const navHints = (h) => h.page.$$eval('.nav-item small', (s) => s.map((x) => x.textContent));
const dots = (h) => h.page.$$eval('.nav-item .dot', (d) => d.map((x) => `${x.className}|${x.textContent}`));
const footerButtons = (h) =>
  h.page.$$eval('.footer button', (b) => b.map((x) => `${x.className}:${x.textContent}:${x.disabled}`));

async function toStep(h, n) {
  await h.waitText('.eyebrow', 'STEP 2');
  for (let s = 2; s < n; s++) {
    await button(h, 'Next').click();
    await h.waitText('.eyebrow', `STEP ${s + 1}`);
  }
}

test('step 1 while nobody is signed in', async () => {
  await env.run({}, async (h) => {
    await h.waitText('.eyebrow', 'STEP 1');
    assert.equal(await h.text('h1'), 'Welcome to Kestrova');
    assert.equal(
      await h.text('.lede'),
      'Sign in with Google or Microsoft to create your account. That account becomes the one you sign in with and your first connected calendar.',
    );
    const buttons = await h.page.$$eval('.stack button', (b) =>
      b.map((x) => `${x.className}:${x.textContent}:${x.disabled}:${x.querySelectorAll('svg').length}`),
    );
    assert.deepEqual(buttons, ['btn big:Sign in with Microsoft:false:1', 'btn big:Sign in with Google:false:1']);
    assert.equal(await h.page.locator('.stack').getAttribute('style'), 'gap:10px');
    assert.equal(
      await h.text('p.muted.small'),
      'Your browser opens to sign in, then comes back here. Allow calendar and email access: Kestrova needs both to book meetings. Work accounts may need your IT admin to approve Kestrova first.',
    );
    assert.equal(await h.text('.footer'), 'Already have an account? Sign in the same way.');
    assert.equal(await h.count('.footer button'), 0);
    assert.equal(await h.text('.nav-head'), 'Set up KestrovaStep 1 of 4');
    assert.match(await h.page.locator('.nav-head img.logo').getAttribute('src'), /^\/assets\/icon-[\w-]+\.png$/);
    assert.equal(await h.page.locator('.nav-head img.logo').getAttribute('alt'), '');
    assert.deepEqual(await dots(h), ['dot cur|', 'dot|', 'dot|', 'dot|']);
    assert.deepEqual(await navHints(h), ['1 min', '2 min', '1 min', '1 min']);
    assert.equal(await h.count('.error'), 0);
  });
});

test('navigation column per step, with the blocking hint once step 3 is passed', async () => {
  const cases = [
    { step: 2, blocking: true, dots: ['dot done|✓', 'dot cur|', 'dot|', 'dot|'], hints: ['1 min', '2 min', '1 min', '1 min'] },
    { step: 3, blocking: true, dots: ['dot done|✓', 'dot done|✓', 'dot cur|', 'dot|'], hints: ['1 min', '2 min', '1 min', '1 min'] },
    { step: 4, blocking: true, dots: ['dot done|✓', 'dot done|✓', 'dot done|✓', 'dot cur|'], hints: ['1 min', '2 min', 'On', '1 min'] },
    { step: 4, blocking: false, dots: ['dot done|✓', 'dot done|✓', 'dot done|✓', 'dot cur|'], hints: ['1 min', '2 min', 'Off', '1 min'] },
    { step: 4, blocking: 'fails', dots: ['dot done|✓', 'dot done|✓', 'dot done|✓', 'dot cur|'], hints: ['1 min', '2 min', '1 min', '1 min'] },
  ];
  for (const c of cases) {
    const routes = c.blocking === 'fails' ? { 'GET /api/blockers/server': { status: 500 } } : {};
    await env.run({ session: SESSION, service: { identities: [ANN, WORK], blocking: c.blocking === true }, routes }, async (h) => {
      await h.waitForRequest('GET', '/api/blockers/server');
      await toStep(h, c.step);
      await h.page.waitForTimeout(100);
      const label = `step ${c.step} blocking ${c.blocking}`;
      assert.equal(await h.text('.nav-head small'), `Step ${c.step} of 4`, label);
      assert.deepEqual(await dots(h), c.dots, label);
      assert.deepEqual(await navHints(h), c.hints, label);
      const current = await h.page.$$eval('.nav-item', (items) => items.map((i) => i.className));
      assert.equal(current.indexOf('nav-item cur'), c.step - 1, label);
    });
  }
});

test('step 2 lists the connected accounts', async () => {
  const identities = [
    ANN,
    { email: 'ann@work.example', slug: 'b', provider: 'microsoft', tokenErrorMessage: 'Reconnect: access was revoked' },
    { email: 'pending-77', slug: 'p', provider: 'google' },
    { email: 'gone@example.com', slug: 'g', disconnectedAt: '2026-01-01T00:00:00.000Z' },
    { email: '<img src=x onerror="window.__pwned=1">', slug: 'x', provider: 'zoho' },
  ];
  await env.run({ session: SESSION, service: { identities } }, async (h) => {
    await h.waitText('.eyebrow', 'STEP 2');
    assert.equal(await h.text('h1'), 'Connect your calendars');
    assert.equal(
      await h.text('.lede'),
      'Add the other accounts you want as part of your schedule: work, clients, personal, family. Google and Microsoft accounts work side by side.',
    );
    const cards = await h.page.$$eval('.stack .card.ok .card-row', (rows) =>
      rows.map((r) => [...r.children].map((c) => c.textContent)),
    );
    assert.deepEqual(cards, [
      ['✓', 'ann@example.comConnected', 'Google'],
      ['✓', 'ann@work.exampleReconnect: access was revoked', 'Microsoft'],
      ['✓', '<img src=x onerror="window.__pwned=1">Connected', 'Google'],
    ]);
    assert.equal(await h.count('.stack img'), 0, 'service text goes in as text');
    assert.equal(await h.page.evaluate(() => window.__pwned), undefined);
    assert.deepEqual(
      await h.page.$$eval('.row-btns button', (b) => b.map((x) => x.textContent)),
      ['Add a Microsoft account', 'Add a Google account'],
    );
    assert.equal(
      await h.text('.inner p.muted.small'),
      "On the sign-in screen, choose Use another account and sign in with the account you're adding.",
    );
    assert.equal(await h.text('.inner p.muted.small b'), 'Use another account');
    assert.deepEqual(await footerButtons(h), ['link:Skip setup:false', 'btn primary ml:Next:false']);
  });
});

test('wrong-typed identity fields still render', async () => {
  const identities = [{ email: 42, slug: 'n', provider: null, tokenErrorMessage: { x: 1 } }, 'not a record', null];
  await env.run({ session: SESSION, service: { identities } }, async (h) => {
    await h.waitText('.eyebrow', 'STEP 2');
    const cards = await h.page.$$eval('.stack .card-row', (rows) => rows.map((r) => r.textContent));
    assert.deepEqual(cards, ['✓Connected' + 'Google']);
    await button(h, 'Next').click();
    await h.waitText('.card .muted', 'Needs at least two connected calendars.');
  });
});

test('step 3: the blocking card and toggle by number of calendars and blocking state', async () => {
  const cases = [
    { ids: [ANN], blocking: true, text: 'Needs at least two connected calendars.', disabled: true, on: true },
    { ids: [ANN, WORK], blocking: false, text: 'Works across your 2 connected calendars.', disabled: false, on: false },
    { ids: [ANN, WORK, THIRD], fails: true, text: 'Works across your 3 connected calendars.', disabled: true, on: false },
    { ids: [ANN, WORK, { email: 'pending-1', slug: 'p' }], blocking: true, text: 'Works across your 2 connected calendars.', disabled: false, on: true },
  ];
  for (const c of cases) {
    const routes = c.fails ? { 'GET /api/blockers/server': { status: 500 } } : {};
    await env.run({ session: SESSION, service: { identities: c.ids, blocking: c.blocking }, routes }, async (h) => {
      await h.waitForRequest('GET', '/api/blockers/server');
      await toStep(h, 3);
      await h.page.waitForTimeout(100);
      assert.equal(await h.text('h1'), 'Calendar blocking');
      assert.equal(
        await h.text('.lede'),
        'When a meeting lands on one of your calendars, Kestrova adds a private "Blocked" event at the same time on the others, so nobody can book you twice. No details of the real meeting are shared.',
      );
      assert.equal(await h.text('.card-row b'), 'Block time across my calendars');
      assert.equal(await h.text('.card-row .muted.small'), c.text);
      const t = h.page.locator('button.toggle');
      assert.equal(await t.getAttribute('aria-label'), 'Calendar blocking');
      assert.equal(await t.isDisabled(), c.disabled, c.text);
      assert.equal(await t.evaluate((b) => b.classList.contains('on')), c.on, c.text);
      assert.deepEqual(await t.evaluate((b) => [b.getAttribute('role'), b.getAttribute('aria-checked')]),
        ['switch', String(c.on)], c.text);
      assert.deepEqual(await footerButtons(h), ['link:Skip setup:false', 'btn ml:Back:false', 'btn primary:Next:false']);
      await button(h, 'Next').click();
      await h.waitText('.eyebrow', 'STEP 4');
    });
  }
});

test('step 4: the feed link is masked, copied whole, and the tabs keep their choice', async () => {
  const feeds = [
    { url: 'https://svc.example/cal/abc.ics', shown: 'https://svc.example/cal/•••••••••••••.ics' },
    { url: 'https://svc.example/u/1/cal/a-very-long-secret-name-0123456789.ics', shown: 'https://svc.example/u/1/cal/•••••••••••••.ics' },
    { url: 'https://svc.example/cal/x.ics?dl=1', shown: 'https://svc.example/cal/x.ics?dl=1' },
    { url: 'https://svc.example/cal/.ics', shown: 'https://svc.example/cal/.ics' },
    { url: 'https://svc.example/feed/abc.ics', shown: 'https://svc.example/feed/abc.ics' },
    { url: 'https://svc.example/cal/abc.ICS', shown: 'https://svc.example/cal/abc.ICS' },
  ];
  for (const f of feeds) {
    await env.run({ session: SESSION, service: { identities: [ANN], feedUrl: f.url } }, async (h) => {
      await h.waitForRequest('GET', '/api/feed');
      await toStep(h, 4);
      await h.waitText('code.feed', f.shown);
      await button(h, 'Copy link').click();
      await h.waitText('#toast.show', 'Link copied');
      assert.equal(h.clipboard.text, f.url);
    });
  }
});

test('step 4 texts, tabs and footer', async () => {
  const tabs = {
    'New Outlook & Outlook on the web': [
      'In Outlook, open Calendar and click Add calendar.|Calendar,Add calendar',
      'Choose Subscribe from web and paste the link.|Subscribe from web',
      'Name it Kestrova and click Import.|Kestrova,Import',
    ],
    'Classic Outlook': [
      "In Outlook's Calendar, choose Add Calendar → From Internet.|Calendar,Add Calendar → From Internet",
      'Paste the link and click OK, then Yes.|OK,Yes',
    ],
    'Google Calendar': [
      'In Google Calendar, next to Other calendars, click + → From URL.|Other calendars,+ → From URL',
      'Paste the link and click Add calendar.|Add calendar',
    ],
  };
  const steps = (h) =>
    h.page.$$eval('ol.steps li', (items) =>
      items.map((li) => `${li.textContent}|${[...li.querySelectorAll('b')].map((b) => b.textContent).join(',')}`),
    );
  const tabState = (h) => h.page.$$eval('.tabs button', (b) => b.map((x) => `${x.className}:${x.textContent}`));
  await env.run({ session: SESSION, service: { identities: [ANN] } }, async (h) => {
    await toStep(h, 4);
    assert.equal(await h.text('h1'), 'See everything in Outlook');
    assert.equal(
      await h.text('.lede'),
      'Kestrova combines the meetings from all your calendars into one private calendar. Subscribe to it in Outlook and every account shows up in one place, each meeting once.',
    );
    assert.deepEqual(await tabState(h), [
      'tab on:New Outlook & Outlook on the web',
      'tab:Classic Outlook',
      'tab:Google Calendar',
    ]);
    for (const [label, expected] of Object.entries(tabs)) {
      await h.page.locator('.tabs button', { hasText: label }).click();
      await h.waitFor(async () => (await tabState(h)).includes(`tab on:${label}`));
      assert.equal(await h.text('.eyebrow'), 'STEP 4');
      assert.deepEqual(await steps(h), expected, label);
    }
    assert.equal(await h.text('.inner > div > p.muted.small'), 'The link is private. You can reset it any time in Settings.');
    assert.deepEqual(await footerButtons(h), ['link:Skip setup:false', 'btn ml:Back:false', 'btn primary:Done:false']);
    // The chosen tab survives leaving the step and coming back.
    await h.page.locator('.tabs button', { hasText: 'Classic Outlook' }).click();
    await button(h, 'Back').click();
    await h.waitText('.eyebrow', 'STEP 3');
    await button(h, 'Back').click();
    await h.waitText('.eyebrow', 'STEP 2');
    assert.equal(await h.count('.footer button.btn:not(.primary)'), 0, 'no Back on step 2');
    await toStep(h, 4);
    assert.equal(await h.text('.tabs button.on'), 'Classic Outlook');
  });
});

test('a failed clipboard write shows nothing', async () => {
  await env.run({ session: SESSION, service: { identities: [ANN] } }, async (h) => {
    await h.waitForRequest('GET', '/api/feed');
    await toStep(h, 4);
    await h.waitText('code.feed', /•/);
    h.fail('clipboard|write_text', 'clipboard busy');
    await button(h, 'Copy link').click();
    await h.waitForCall('clipboard|write_text');
    await h.page.waitForTimeout(150);
    assert.equal(await h.count('#toast.show'), 0);
    assert.equal(await h.count('.error'), 0);
  });
});

test('Skip setup and Done store the flag for this account and go home', async () => {
  const cases = [
    { from: 2, label: 'Skip setup' },
    { from: 3, label: 'Skip setup' },
    { from: 4, label: 'Skip setup' },
    { from: 4, label: 'Done' },
  ];
  for (const c of cases) {
    await env.run({ session: SESSION, service: { identities: [ANN] } }, async (h) => {
      await toStep(h, c.from);
      await button(h, c.label).click();
      await h.waitFor(() => h.count('main.home'));
      const flags = await h.page.evaluate(() => ({ ...localStorage }));
      assert.equal(flags['kv.setupDone.ann@example.com'], '1', `${c.label} on step ${c.from}`);
      // Next start of the same account goes straight home; another account still sees the wizard.
      await h.reload();
      await h.waitFor(() => h.count('main.home'));
      h.stored = { token: 't2', email: 'bob@example.com' };
      await h.reload();
      await h.waitText('.eyebrow', 'STEP 2');
    });
  }
});

// Lines a element's text takes (one rectangle per line box).
const textLines = (locator) => locator.evaluate((node) => {
  const range = document.createRange();
  range.selectNodeContents(node);
  return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
});

test('step 4 at the smallest setup window: each tab label keeps to one line; the chosen tab says so', async () => {
  // The setup view's minimum client size (760 x 520) and a little above it.
  for (const width of [760, 820]) {
    await env.run({ session: SESSION, service: { identities: [ANN] },
      contextOptions: { viewport: { width, height: 520 } } }, async (h) => {
      await toStep(h, 4);
      const tabs = h.page.locator('.tabs button.tab');
      assert.equal(await tabs.count(), 3);
      for (let i = 0; i < 3; i++) {
        assert.equal(await textLines(tabs.nth(i)), 1, `${width}px: ${await tabs.nth(i).textContent()}`);
      }
      assert.deepEqual(await tabs.evaluateAll((b) => b.map((x) => x.getAttribute('aria-pressed'))), ['true', 'false', 'false']);
      await tabs.nth(2).click();
      await h.waitFor(async () => (await tabs.nth(2).getAttribute('aria-pressed')) === 'true');
      assert.deepEqual(await tabs.evaluateAll((b) => b.map((x) => x.getAttribute('aria-pressed'))), ['false', 'false', 'true']);
    });
  }
});
