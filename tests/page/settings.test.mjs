// The settings view: account cards, the two toggles, and the account actions.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startEnv } from './harness.mjs';
import { SESSION, SETUP_DONE, identity, eventType } from './views-fixtures.mjs';

let env;
before(async () => { env = await startEnv(); });
after(async () => { await env?.close(); });

async function openSettings(options = {}) {
  const h = await env.open({ session: SESSION, storage: SETUP_DONE, ...options });
  await h.page.locator('.home').waitFor();
  await h.waitFor(() => h.requestsTo('GET', '/api/feed').length && h.requestsTo('GET', '/api/blockers/server').length);
  await h.page.locator('.menurow', { hasText: 'Settings' }).click();
  await h.page.locator('.shell .inner').waitFor();
  return h;
}

const readSettings = (h) => h.page.evaluate(() => {
  const inner = document.querySelector('.shell > main.content.flat > .inner');
  const stack = inner.querySelector(':scope > .stack');
  const toggle = (label) => {
    const t = stack.querySelector(`.toggle[aria-label="${label}"]`);
    return { on: t.classList.contains('on'), disabled: t.disabled };
  };
  // What assistive technology is told: [label, role, aria-checked] of each toggle.
  const switches = [...stack.querySelectorAll('.toggle')]
    .map((t) => [t.getAttribute('aria-label'), t.getAttribute('role'), t.getAttribute('aria-checked')]);
  return {
    heading: document.querySelector('.backbar h3').textContent,
    accounts: [...stack.querySelectorAll(':scope > .card > .card-row')]
      .filter((row) => row.querySelector('.pill'))
      .map((row) => ({
        mark: row.children[0].tagName.toLowerCase() === 'span' && !!row.children[0].querySelector('svg'),
        label: row.children[1].querySelector('b').textContent,
        line: row.children[1].querySelector('.muted.small').textContent,
        badge: row.querySelector('.badge.ml').textContent,
        pill: row.querySelector('.pill').textContent,
        pillClass: row.querySelector('.pill').className,
        tip: row.querySelector('.pill').getAttribute('title'),
      })),
    hint: stack.querySelector(':scope > p.muted.small')?.textContent ?? null,
    options: [...stack.querySelectorAll(':scope > .card')].filter((c) => c.querySelector('.toggle'))
      .map((c) => [c.querySelector('b').textContent, c.querySelector('.muted.small').textContent]),
    blocking: toggle('Calendar blocking'),
    autostart: toggle('Start Kestrova when Windows starts'),
    switches,
    titles: [...inner.querySelectorAll(':scope > .section-title')].map((t) => t.textContent),
    buttons: [...inner.querySelectorAll(':scope > .row-btns:last-of-type > .btn')].map((b) => b.textContent),
    connect: [...inner.querySelector(':scope > .stack + .row-btns').querySelectorAll('.btn')].map((b) => b.textContent),
    order: [...inner.children].map((e) => e.className || e.tagName.toLowerCase()),
    feed: inner.querySelector('code.feed')?.textContent ?? null,
    error: inner.querySelector(':scope > p.error')?.textContent ?? null,
  };
});

const ms = identity({ label: 'Work', email: 'w@corp.test', provider: 'microsoft', eventTypes: [eventType('A', 'a', 15)] });
const gg = identity({ label: 'Home', email: 'h@gmail.test', provider: 'google', eventTypes: [eventType('A', 'a', 15), eventType('B', 'b', 30)] });
const none = identity({ label: 'Side', email: 's@x.test', provider: 'other', eventTypes: [], tokenErrorMessage: 'Token expired; sign in again' });
const OPTIONS = [
  ['Calendar blocking', 'A meeting on one calendar blocks the time on the others, with no details shared.'],
  ['Start Kestrova when Windows starts', 'Keeps booking notifications and the tray icon available.'],
];
const HINT = 'To reconnect a calendar, add the same account again; its booking links keep working.';

const CASES = [
  { name: 'accounts with their counts, providers and health', identities: [ms, gg, none], blocking: true, autostart: true,
    want: {
      accounts: [
        { mark: true, label: 'Work', line: 'w@corp.test · 1 booking link', badge: 'Microsoft', pill: 'Connected', pillClass: 'pill', tip: null },
        { mark: true, label: 'Home', line: 'h@gmail.test · 2 booking links', badge: 'Google', pill: 'Connected', pillClass: 'pill', tip: null },
        { mark: true, label: 'Side', line: 's@x.test · 0 booking links', badge: 'Google', pill: 'Reconnect', pillClass: 'pill warn',
          tip: 'Token expired; sign in again' }],
      hint: HINT, blocking: { on: true, disabled: false }, autostart: { on: true, disabled: false } } },
  { name: 'no connected account: only the two option cards', identities: [
      identity({ disconnectedAt: '2026-01-01T00:00:00Z' }), identity({ email: 'pending-9' })],
    want: { accounts: [], hint: null, blocking: { on: false, disabled: false }, autostart: { on: false, disabled: false } } },
  { name: 'unknown blocking and launch-at-login states disable the toggles', identities: [ms],
    routes: { 'GET /api/blockers/server': { status: 500 } }, commands: { 'autostart|is_enabled': () => { throw 'registry locked'; } },
    want: { hint: null, blocking: { on: false, disabled: true }, autostart: { on: false, disabled: true } } },
];

for (const c of CASES) {
  test(`settings: ${c.name}`, async () => {
    const h = await openSettings({ service: { identities: c.identities, blocking: c.blocking },
      autostart: c.autostart, routes: c.routes, commands: c.commands });
    try {
      const view = await readSettings(h);
      for (const [k, v] of Object.entries(c.want)) assert.deepEqual(view[k], v, k);
      assert.equal(view.heading, 'Settings');
      assert.deepEqual(view.options, OPTIONS);
      assert.deepEqual(view.switches, [['Calendar blocking', 'switch', String(view.blocking.on)],
        ['Start Kestrova when Windows starts', 'switch', String(view.autostart.on)]]);
      assert.deepEqual(view.titles, ['KESTROVA CALENDAR', 'ACCOUNT']);
      assert.deepEqual(view.buttons, ['Sign out', 'Help']);
      assert.deepEqual(view.connect, ['Add a Microsoft account', 'Add a Google account']);
      assert.deepEqual(view.order, ['h1', 'lede', 'stack', 'row-btns', 'section-title', 'div', 'section-title', 'row-btns']);
      assert.equal(view.feed, 'https://example.test/cal/•••••••••••••.ics');
      assert.equal(view.error, null);
      assert.equal(await h.text('h1'), 'Accounts');
      assert.equal(await h.text('.lede'), 'The Google and Microsoft calendars Kestrova works across.');
      assert.deepEqual(h.errors, []);
    } finally {
      await h.close();
    }
  });
}

const AUTOSTART_CASES = [
  { name: 'off, switched on', start: false, want: true, op: 'autostart|enable', error: null },
  { name: 'on, switched off', start: true, want: false, op: 'autostart|disable', error: null },
  { name: 'a shell that ignores the change', start: false, ignore: true, want: false, op: 'autostart|enable', error: null },
  { name: 'a failing change', start: false, fail: ['autostart|enable', 'access denied'], want: false,
    op: 'autostart|enable', error: "Couldn't change that setting: access denied" },
  { name: 'a failing read-back', start: true, failAfter: ['autostart|is_enabled', 'gone'], want: true,
    op: 'autostart|disable', error: "Couldn't change that setting: gone" },
];

for (const c of AUTOSTART_CASES) {
  test(`launch at login: ${c.name}`, async () => {
    const h = await openSettings({ service: { identities: [ms] }, autostart: c.start });
    try {
      h.autostart.ignoreChanges = c.ignore === true;
      if (c.fail) h.fail(...c.fail);
      if (c.failAfter) h.fail(...c.failAfter);
      // The switch does not move before the shell has answered.
      const held = h.defer();
      h.on(c.op, held);
      const mark = h.calls.length;
      await h.page.getByRole('switch', { name: 'Start Kestrova when Windows starts' }).click();
      if (!c.fail) {
        await held.called;
        assert.deepEqual((await readSettings(h)).autostart, { on: c.start, disabled: false });
        h.handlers.delete(c.op);
        if (c.op === 'autostart|enable' && !c.ignore) h.autostart.enabled = true;
        if (c.op === 'autostart|disable') h.autostart.enabled = false;
        held.resolve(null);
      }
      await h.waitFor(async () => (await readSettings(h)).autostart.on === c.want
        && (await readSettings(h)).error === c.error);
      assert.deepEqual((await readSettings(h)).switches[1], ['Start Kestrova when Windows starts', 'switch', String(c.want)]);
      const ops = h.calls.slice(mark).map((x) => x.cmd).filter((x) => x.startsWith('autostart|'));
      assert.deepEqual(ops, c.fail ? [c.op] : [c.op, 'autostart|is_enabled']);
      assert.deepEqual(h.errors, []);
    } finally {
      await h.close();
    }
  });
}

test('calendar blocking toggle asks for the opposite state', async () => {
  const h = await openSettings({ service: { identities: [ms], blocking: true } });
  try {
    await h.page.getByRole('switch', { name: 'Calendar blocking' }).click();
    const put = await h.waitForRequest('PUT', '/api/blockers/server');
    assert.deepEqual(put.json, { enabled: false });
    await h.waitFor(async () => (await readSettings(h)).blocking.on === false);
    await h.page.getByRole('switch', { name: 'Calendar blocking' }).click();
    await h.waitFor(() => h.requestsTo('PUT', '/api/blockers/server').length === 2);
    assert.deepEqual(h.requestsTo('PUT', '/api/blockers/server')[1].json, { enabled: true });
  } finally {
    await h.close();
  }
});

test('sign out leads to setup step 1 with no error; help opens the help view', async () => {
  const h = await openSettings({ service: { identities: [ms] } });
  try {
    await h.page.getByRole('button', { name: 'Help' }).click();
    assert.equal(await h.page.locator('.backbar h3').textContent(), 'Help');
    await h.page.locator('.back').click();
    await h.page.locator('.menurow', { hasText: 'Settings' }).click();
    await h.page.getByRole('button', { name: 'Sign out' }).click();
    await h.page.locator('.nav').waitFor();
    assert.equal(await h.text('.nav-head small'), 'Step 1 of 4');
    assert.equal(await h.page.locator('.error').count(), 0);
    assert.equal(h.callsOf('sign_out').length, 1);
    // The tray says so; the user's own sign-out needs no notification.
    await h.waitFor(() => h.callsOf('set_tray_status').at(-1)?.status === 'signed_out');
    assert.deepEqual(h.notifications, []);
  } finally {
    await h.close();
  }
});

test('a failing sign-out keeps the settings view', async () => {
  const h = await openSettings({ service: { identities: [ms] } });
  try {
    h.fail('sign_out', 'credential store locked');
    await h.page.getByRole('button', { name: 'Sign out' }).click();
    await h.waitFor(() => h.callsOf('sign_out').length === 1);
    await h.page.evaluate(() => new Promise(requestAnimationFrame));
    assert.equal(await h.text('.backbar h3'), 'Settings');
    assert.deepEqual(h.errors, []);
  } finally {
    await h.close();
  }
});

test('the error line shows the last error until replaced', async () => {
  const h = await openSettings({ service: { identities: [ms] } });
  try {
    h.fail('autostart|enable', 'first');
    await h.page.getByRole('switch', { name: 'Start Kestrova when Windows starts' }).click();
    await h.waitFor(async () => (await readSettings(h)).error === "Couldn't change that setting: first");
    h.fail('autostart|enable', 'second');
    await h.page.getByRole('switch', { name: 'Start Kestrova when Windows starts' }).click();
    await h.waitFor(async () => (await readSettings(h)).error === "Couldn't change that setting: second");
    // A success leaves the error as it was.
    h.fail('autostart|enable', null);
    await h.page.getByRole('switch', { name: 'Start Kestrova when Windows starts' }).click();
    await h.waitFor(async () => (await readSettings(h)).autostart.on === true);
    assert.equal((await readSettings(h)).error, "Couldn't change that setting: second");
  } finally {
    await h.close();
  }
});

test('the account stack is evenly spaced, the reconnect hint included', async () => {
  const h = await openSettings({ service: { identities: [ms, none] } });
  try {
    const gaps = await h.page.evaluate(() => {
      const items = [...document.querySelector('.shell .inner > .stack').children];
      return items.slice(1).map((item, i) => {
        const above = items[i].getBoundingClientRect();
        return Math.round((item.getBoundingClientRect().top - above.bottom) * 2) / 2;
      });
    });
    // Two account cards, the hint, two option cards.
    assert.deepEqual(gaps, [8, 8, 8, 8]);
    assert.equal((await readSettings(h)).hint, HINT);
  } finally {
    await h.close();
  }
});
