// The home view: counts, sync card, tiles, booking links and menu.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { isDeepStrictEqual } from 'node:util';
import { startEnv, SERVICE_ORIGIN } from './harness.mjs';
import { SESSION, SETUP_DONE, identity, eventType } from './views-fixtures.mjs';

let env;
before(async () => { env = await startEnv(); });
after(async () => { await env?.close(); });

async function openHome(service) {
  const h = await env.open({ session: SESSION, storage: SETUP_DONE, service });
  await h.page.locator('.home').waitFor();
  // Blocking and feed load after the first home render; wait until both have landed.
  await h.waitFor(() => h.requestsTo('GET', '/api/feed').length && h.requestsTo('GET', '/api/blockers/server').length);
  await h.page.evaluate(() => new Promise(requestAnimationFrame));
  return h;
}

// What the home view shows, read from the document.
const readHome = (h) => h.page.evaluate(() => {
  const text = (node) => (node ? node.textContent : null);
  const col = document.querySelector('main.home > .homecol');
  return {
    brand: text(col.querySelector('.brand small')),
    sync: text(col.querySelector('.card.sync > div')),
    syncClass: col.querySelector('.card.sync > div')?.className ?? null,
    firstCard: text(col.querySelector('.card:not(.sync) > b')),
    addButtons: [...col.querySelectorAll('.card .row-btns .btn')].map((b) => b.textContent),
    sectionTitle: text(col.querySelector('.section-title')),
    groups: [...col.querySelectorAll('.pillgroup')].map((g) => ({
      label: text(g.querySelector(':scope > .muted.small')),
      buttons: [...g.querySelectorAll('.pills > .pillbtn')].map((b) => [b.textContent, b.title]),
    })),
    tiles: [...col.querySelectorAll('.tiles > .tile')].map((t) => [t.textContent, t.className]),
    menu: [...col.querySelectorAll('.menu > .menurow')].map((r) => r.textContent),
    signedIn: text(col.querySelector('p.muted.small')),
    error: text(col.querySelector('p.error')),
    order: [...col.children].map((c) => c.className || c.tagName.toLowerCase()),
  };
});

const intro = eventType('Intro', 'intro', 30);
const deep = eventType('Deep dive', 'deep-dive', 60);
const broken = (label, extra = {}) => identity({ label, email: `${label}@example.test`, tokenErrorMessage: 'Access revoked', ...extra });
const link = (token, slug) => `${SERVICE_ORIGIN}/book/${token}/${slug}`;
const SYNCED = '✓ Calendars synced';
const WARN = ' reconnecting. Until then their booking links show no times. Open Settings to reconnect.';

const CASES = [
  { name: 'no connected calendar', service: { identities: [] },
    want: { brand: 'Connect your first calendar', sync: null, firstCard: 'Connect your first calendar',
      addButtons: ['Add a Microsoft account', 'Add a Google account'], sectionTitle: null, groups: [] } },
  { name: 'one calendar, two event types, no label heading',
    service: { identities: [identity({ eventTypes: [intro, deep] })], blocking: true },
    want: { brand: '1 calendar connected', sync: `${SYNCED} · blocking on across 1 account`, firstCard: null,
      sectionTitle: 'BOOKING LINKS · CLICK TO COPY',
      groups: [{ label: null, buttons: [['Intro · 30m', `Copy ${link('pt-work', 'intro')}`],
        ['Deep dive · 60m', `Copy ${link('pt-work', 'deep-dive')}`]] }] } },
  { name: 'two calendars, only one with event types, labelled',
    service: { identities: [identity({ label: 'Home', publicToken: 'pt-home' }), identity({ eventTypes: [intro] })] },
    want: { brand: '2 calendars working together', sync: SYNCED, sectionTitle: 'BOOKING LINKS · CLICK TO COPY',
      groups: [{ label: 'Work', buttons: [['Intro · 30m', `Copy ${link('pt-work', 'intro')}`]] }] } },
  { name: 'blocking on across three accounts',
    service: { identities: [identity(), identity({ label: 'B' }), identity({ label: 'C' })], blocking: true },
    want: { brand: '3 calendars working together', sync: `${SYNCED} · blocking on across 3 accounts`, groups: [] } },
  { name: 'blocking state failed to load reads as off',
    service: { identities: [identity()] }, routes: { 'GET /api/blockers/server': { status: 500 } },
    want: { sync: SYNCED } },
  { name: 'one broken account among three',
    service: { identities: [identity(), broken('Clients'), identity({ label: 'C' })], blocking: true },
    want: { sync: `Clients needs${WARN}`, syncClass: 'warn-text small' } },
  { name: 'two broken accounts',
    service: { identities: [broken('A'), identity(), broken('B')] },
    want: { sync: `2 calendars need${WARN}`, syncClass: 'warn-text small' } },
  { name: 'disconnected and pending accounts count nowhere',
    service: { identities: [
      identity({ eventTypes: [intro] }),
      identity({ label: 'Gone', disconnectedAt: '2026-01-01T00:00:00Z', eventTypes: [deep], tokenErrorMessage: 'x' }),
      identity({ label: 'New calendar', email: 'pending-123', eventTypes: [deep], tokenErrorMessage: 'x' })] },
    want: { brand: '1 calendar connected', sync: SYNCED,
      groups: [{ label: null, buttons: [['Intro · 30m', `Copy ${link('pt-work', 'intro')}`]] }] } },
  { name: 'service texts stay text', service: { identities: [
      identity({ label: '<b>Work</b>', eventTypes: [eventType('<img src=x onerror=alert(1)>', 's', 15)] }),
      identity({ label: 'B' })] },
    want: { groups: [{ label: '<b>Work</b>', buttons: [['<img src=x onerror=alert(1)> · 15m', `Copy ${link('pt-work', 's')}`]] }] } },
];

for (const c of CASES) {
  test(`home: ${c.name}`, async () => {
    const h = await env.open({ session: SESSION, storage: SETUP_DONE, service: c.service, routes: c.routes });
    try {
      await h.page.locator('.home').waitFor();
      await h.waitFor(() => h.requestsTo('GET', '/api/feed').length && h.requestsTo('GET', '/api/blockers/server').length);
      // The blocking answer renders once more; wait for the view to settle on what is wanted.
      const matches = (home) => Object.entries(c.want).every(([k, v]) => isDeepStrictEqual(home[k], v));
      await h.waitFor(async () => matches(await readHome(h)), 3000).catch(() => {});
      const home = await readHome(h);
      for (const [k, v] of Object.entries(c.want)) assert.deepEqual(home[k], v, k);
      // The parts every home view has.
      assert.deepEqual(home.tiles, [['Calendar', 'tile wide'], ['Propose times', 'tile'], ['Run a poll', 'tile']]);
      assert.deepEqual(home.menu, ['Event types›', 'Settings›', 'Help›', 'Run setup again›']);
      assert.equal(home.signedIn, `Signed in as ${SESSION.email}`);
      assert.equal(home.error, null);
      assert.deepEqual(h.errors, []);
      assert.equal(await h.page.locator('.homecol img:not(.logo)').count(), 0);
    } finally {
      await h.close();
    }
  });
}

test('home: a booking link copies its address and then shows the toast', async () => {
  const h = await openHome({ identities: [identity({ eventTypes: [intro, deep] }), identity({ label: 'Home', publicToken: 'pt-home', eventTypes: [intro] })] });
  try {
    const pills = h.page.locator('.pillbtn');
    await pills.nth(1).click();
    await h.waitFor(() => h.clipboard.text === link('pt-work', 'deep-dive'));
    await h.page.locator('#toast.show').waitFor();
    assert.equal(await h.text('#toast'), 'Copied: Work · Deep dive');
    await pills.nth(2).click();
    await h.waitFor(async () => (await h.text('#toast')) === 'Copied: Home · Intro');
    assert.deepEqual(h.clipboardWrites.map((w) => w.text), [link('pt-work', 'deep-dive'), link('pt-home', 'intro')]);

    // A failed copy shows neither a toast nor a message.
    await h.page.evaluate(() => { const t = document.getElementById('toast'); t.classList.remove('show'); t.textContent = ''; });
    h.fail('clipboard|write_text', 'clipboard busy');
    await pills.nth(0).click();
    await h.waitFor(() => h.callsOf('clipboard|write_text').length === 3);
    await h.page.evaluate(() => new Promise(requestAnimationFrame));
    assert.equal(await h.page.locator('#toast.show').count(), 0);
    assert.equal(await h.text('#toast'), '');
    assert.equal(await h.page.locator('.error').count(), 0);
  } finally {
    await h.close();
  }
});

test('home: tiles and menu rows lead to their views', async () => {
  const h = await openHome({ identities: [identity()] });
  try {
    const ROUTES = [
      { click: ['.tile', 'Calendar'], backbar: 'Calendar', frame: '/app/#/calendar' },
      { click: ['.tile', 'Propose times'], backbar: 'Propose times', frame: '/app/#/propose' },
      { click: ['.tile', 'Run a poll'], backbar: 'Polls', frame: '/app/#/polls' },
      { click: ['.menurow', 'Event types'], backbar: 'Event types', frame: '/app/#/event-types' },
      { click: ['.menurow', 'Settings'], backbar: 'Settings', frame: null },
      { click: ['.menurow', 'Help'], backbar: 'Help', frame: '/support/chat' },
    ];
    for (const r of ROUTES) {
      await h.page.locator(r.click[0], { hasText: r.click[1] }).first().click();
      await h.page.locator('.backbar').waitFor();
      assert.equal(await h.text('.backbar h3'), r.backbar);
      const src = await h.page.evaluate(() => document.querySelector('iframe')?.getAttribute('src') ?? null);
      assert.equal(src, r.frame && `${SERVICE_ORIGIN}${r.frame}`);
      await h.page.locator('.back').click();
      await h.page.locator('.home').waitFor();
    }
    await h.page.locator('.menurow', { hasText: 'Run setup again' }).click();
    await h.page.locator('.nav').waitFor();
    assert.equal(await h.text('.nav-head small'), 'Step 2 of 4');
    assert.equal(await h.page.evaluate((k) => localStorage.getItem(k), Object.keys(SETUP_DONE)[0]), '1');
  } finally {
    await h.close();
  }
});

test('home: the error line shows whatever error is set', async () => {
  const h = await openHome({ identities: [identity()] });
  try {
    await h.emit('sign-in-failed', null);
    await h.waitFor(async () => (await h.text('.homecol > p.error')) === "Sign-in didn't finish. Try again.");
    const order = (await readHome(h)).order;
    assert.equal(order.at(-1), 'error');
    assert.equal(order.at(-2), 'muted small');
  } finally {
    await h.close();
  }
});

test('home: the tile drawings', async () => {
  const h = await openHome({ identities: [] });
  try {
    const drawings = await h.page.evaluate(() => [...document.querySelectorAll('.tile svg')].map((svg) => ({
      svg: ['width', 'height', 'viewBox', 'fill', 'stroke', 'stroke-width', 'stroke-linecap'].map((a) => svg.getAttribute(a)),
      parts: [...svg.children].map((e) => [e.tagName, ...['x', 'y', 'width', 'height', 'rx', 'd', 'cx', 'cy', 'r', 'fill']
        .filter((a) => e.hasAttribute(a)).map((a) => `${a}=${e.getAttribute(a)}`)]),
      stroke: getComputedStyle(svg).color,
    })));
    const SVG = ['20', '20', '0 0 24 24', 'none', 'currentColor', '1.8', 'round'];
    assert.deepEqual(drawings.map((d) => d.svg), [SVG, SVG, SVG]);
    assert.deepEqual(drawings.map((d) => d.parts), [
      [['rect', 'x=3', 'y=5', 'width=18', 'height=16', 'rx=2.5'], ['path', 'd=M3 10h18M8 3v4M16 3v4']],
      [['rect', 'x=3', 'y=5', 'width=13', 'height=13', 'rx=2.5'], ['path', 'd=M3 10h13M7 3v4M12 3v4'],
        ['circle', 'cx=17.5', 'cy=17.5', 'r=4.5', 'fill=var(--card)'], ['path', 'd=M17.5 15.5v2l1.4 1.2']],
      [['path', 'd=M5 20V11M12 20V5M19 20v-6']],
    ]);
    // The stylesheet draws them in teal.
    assert.deepEqual(drawings.map((d) => d.stroke), Array(3).fill('rgb(46, 152, 184)'));
  } finally {
    await h.close();
  }
});
