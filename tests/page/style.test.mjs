// The stylesheet: tokens in both colour schemes, a few component states, and screenshots
// of every view in light and dark for a person to look at.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startEnv, PAGE_DIST, SERVICE_ORIGIN } from './harness.mjs';
import { SESSION, SETUP_DONE, identity, eventType } from './views-fixtures.mjs';

const ARTEFACTS = process.env.KESTROVA_ARTEFACTS_DIR || path.join(path.dirname(PAGE_DIST), 'screenshots');

let env;
before(async () => { env = await startEnv(); });
after(async () => { await env?.close(); });

const IDENTITIES = [
  identity({ label: 'Work', email: 'ada@corp.test', provider: 'microsoft', publicToken: 'pt-w',
    eventTypes: [eventType('Intro call', 'intro', 30), eventType('Deep dive', 'deep', 60)] }),
  identity({ label: 'Personal', email: 'ada@gmail.test', provider: 'google', publicToken: 'pt-p',
    eventTypes: [eventType('Coffee', 'coffee', 15)], tokenErrorMessage: 'Access was revoked' }),
];

// [token, light, dark]; null for dark means the light value holds in both.
const TOKENS = [
  ['--teal', '#2e98b8', null], ['--teal-press', '#2786a3', null], ['--teal-deep', '#11657e', null],
  ['--ink', '#1b1b1b', '#f2f2f2'], ['--muted', '#5f6b70', '#a8b3b8'], ['--line', '#00000014', '#ffffff17'],
  ['--mica', '#f3f3f3', '#202020'], ['--surface', '#fafafa', '#272727'], ['--card', '#fff', '#2d2d2d'],
  ['--green', '#3d8f6e', null], ['--green-soft', '#eaf4ef', '#1f3a30'], ['--warn', '#9a6200', '#f5c062'],
  ['--warn-soft', '#fff6e0', '#3a3016'], ['--error', '#b42318', '#ff8a80'], ['--chip', '#f0f0f0', '#3a3a3a'],
];

const readTokens = (h) => h.page.evaluate((names) => {
  const style = getComputedStyle(document.documentElement);
  return names.map((n) => style.getPropertyValue(n).trim().toLowerCase());
}, TOKENS.map((t) => t[0]));

test('tokens follow the system colour scheme live', async () => {
  const h = await env.open({ session: SESSION, storage: SETUP_DONE, service: { identities: IDENTITIES } });
  try {
    await h.page.locator('.home').waitFor();
    const root = () => h.page.evaluate(() => {
      const s = getComputedStyle(document.documentElement);
      return [s.color, s.backgroundColor, s.fontSize, s.lineHeight];
    });
    await h.page.emulateMedia({ colorScheme: 'light' });
    assert.deepEqual(await readTokens(h), TOKENS.map((t) => t[1]));
    assert.deepEqual(await root(), ['rgb(27, 27, 27)', 'rgb(243, 243, 243)', '14px', '20.3px']);
    assert.equal(await h.page.evaluate(() => getComputedStyle(document.querySelector('.brand small')).color), 'rgb(17, 101, 126)');

    await h.page.emulateMedia({ colorScheme: 'dark' });
    assert.deepEqual(await readTokens(h), TOKENS.map((t) => t[2] ?? t[1]));
    assert.deepEqual(await root(), ['rgb(242, 242, 242)', 'rgb(32, 32, 32)', '14px', '20.3px']);
    // One of the three rules that change with the scheme.
    assert.equal(await h.page.evaluate(() => getComputedStyle(document.querySelector('.brand small')).color), 'rgb(46, 152, 184)');
  } finally {
    await h.close();
  }
});

const computed = (h, selector, props, pseudo = null) => h.page.evaluate(([sel, ps, pe]) => {
  const s = getComputedStyle(document.querySelector(sel), pe);
  return Object.fromEntries(ps.map((p) => [p, s.getPropertyValue(p)]));
}, [selector, props, pseudo]);

test('component states: toggles, disabled controls, the toast', async () => {
  const h = await env.open({ session: SESSION, storage: SETUP_DONE, service: { identities: IDENTITIES, blocking: true },
    routes: { 'GET /api/feed': { status: 500 } } });
  try {
    await h.page.locator('.home').waitFor();
    await h.waitFor(() => h.requestsTo('GET', '/api/blockers/server').length && h.requestsTo('GET', '/api/feed').length);
    await h.page.locator('.menurow', { hasText: 'Settings' }).click();
    await h.page.locator('.toggle.on').waitFor();

    const TOGGLE = ['width', 'height', 'border-radius', 'border-top-color', 'background-color', 'opacity', 'cursor'];
    const KNOB = ['left', 'top', 'width', 'height', 'background-color'];
    assert.deepEqual(await computed(h, '.toggle.on', TOGGLE), { width: '40px', height: '20px', 'border-radius': '10px',
      'border-top-color': 'rgb(46, 152, 184)', 'background-color': 'rgb(46, 152, 184)', opacity: '1', cursor: 'pointer' });
    assert.deepEqual(await computed(h, '.toggle.on', KNOB, '::after'),
      { left: '22px', top: '3px', width: '12px', height: '12px', 'background-color': 'rgb(255, 255, 255)' });
    const off = '.toggle:not(.on)[aria-label="Start Kestrova when Windows starts"]';
    assert.deepEqual(await computed(h, off, TOGGLE), { width: '40px', height: '20px', 'border-radius': '10px',
      'border-top-color': 'rgb(138, 138, 138)', 'background-color': 'rgb(255, 255, 255)', opacity: '1', cursor: 'pointer' });
    assert.deepEqual(await computed(h, off, KNOB, '::after'),
      { left: '4px', top: '3px', width: '12px', height: '12px', 'background-color': 'rgb(92, 92, 92)' });

    // The feed failed to load, so "Copy link" is disabled.
    assert.deepEqual(await computed(h, '.btn.primary:disabled', ['opacity', 'cursor', 'height']),
      { opacity: '0.55', cursor: 'default', height: '34px' });
    assert.deepEqual(await computed(h, '.btn:not(:disabled)', ['opacity', 'cursor', 'font-size', 'border-radius']),
      { opacity: '1', cursor: 'pointer', 'font-size': '13.5px', 'border-radius': '5px' });
    await h.page.evaluate(() => { document.querySelector('.toggle').disabled = true; });
    assert.deepEqual(await computed(h, '.toggle:disabled', ['opacity', 'cursor']), { opacity: '0.5', cursor: 'default' });

    const TOAST = ['opacity', 'pointer-events', 'position', 'bottom', 'background-color', 'color', 'font-size', 'border-radius'];
    const hidden = await computed(h, '#toast', [...TOAST, 'transform']);
    assert.deepEqual({ ...hidden, transform: undefined }, { opacity: '0', 'pointer-events': 'none', position: 'fixed',
      bottom: '20px', 'background-color': 'rgb(27, 27, 27)', color: 'rgb(255, 255, 255)', 'font-size': '13px',
      'border-radius': '6px', transform: undefined });
    assert.match(hidden.transform, /^matrix\(1, 0, 0, 1, -?[\d.]+, 30\)$/);
    // Clicks pass through the hidden toast.
    assert.equal(await h.page.evaluate(() => {
      const r = document.getElementById('toast').getBoundingClientRect();
      return document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2)?.id ?? '';
    }), '');

    await h.page.evaluate(() => document.getElementById('toast').classList.add('show'));
    await h.waitFor(async () => (await computed(h, '#toast', ['opacity'])).opacity === '1');
    const shown = await computed(h, '#toast', ['opacity', 'transform']);
    assert.match(shown.transform, /^matrix\(1, 0, 0, 1, -?[\d.]+, 0\)$/);
  } finally {
    await h.close();
  }
});

// Every view, to be looked at in both schemes.
const SCENES = [
  { name: 'setup-1', size: [900, 640], open: { session: null }, ready: '.btn.big' },
  { name: 'setup-1-waiting', size: [900, 640], open: { session: null }, ready: '.btn.big',
    act: async (h) => { await h.page.locator('.btn.big').first().click(); await h.page.locator('.waiting').waitFor(); } },
  { name: 'setup-2', size: [900, 640], open: { session: SESSION }, ready: '.footer .btn.primary' },
  { name: 'setup-3', size: [900, 640], open: { session: SESSION }, ready: '.footer .btn.primary', next: 1 },
  { name: 'setup-4', size: [900, 640], open: { session: SESSION }, ready: '.footer .btn.primary', next: 2 },
  { name: 'home', size: [460, 660], open: { session: SESSION, storage: SETUP_DONE }, ready: '.home' },
  { name: 'home-first-calendar', size: [460, 660], open: { session: SESSION, storage: SETUP_DONE, service: { identities: [] } },
    ready: '.home' },
  { name: 'settings', size: [640, 660], open: { session: SESSION, storage: SETUP_DONE }, ready: '.home',
    act: async (h) => { await h.page.locator('.menurow', { hasText: 'Settings' }).click(); await h.page.locator('.toggle').first().waitFor(); } },
  { name: 'help', size: [520, 660], open: { session: SESSION, storage: SETUP_DONE }, ready: '.home',
    act: async (h) => { await h.page.locator('.menurow', { hasText: 'Help' }).click(); await h.page.locator('.backbar').waitFor(); } },
  { name: 'calendar', size: [1040, 700], open: { session: SESSION, storage: SETUP_DONE }, ready: '.home',
    act: async (h) => { await h.page.locator('.tile', { hasText: 'Calendar' }).click(); await h.page.locator('.backbar').waitFor(); } },
];

// Elements that reach out of the window sideways, or panes that scroll sideways. The body never
// scrolls, so the document's own width says nothing: every element is measured.
const spillsSideways = (h) => h.page.evaluate(() => [...document.body.querySelectorAll('*')].filter((e) => {
  const r = e.getBoundingClientRect();
  if (r.width === 0 && r.height === 0) return false;
  const s = getComputedStyle(e);
  const scrolls = ['auto', 'scroll'].includes(s.overflowX) && e.scrollWidth > e.clientWidth + 1;
  return scrolls || r.right > innerWidth + 0.5 || r.left < -0.5;
}).map((e) => `${e.tagName.toLowerCase()}.${e.className}`));

test('the sideways check finds a wide element inside a pane', async () => {
  const h = await env.open({ session: SESSION, storage: SETUP_DONE, service: { identities: IDENTITIES },
    contextOptions: { viewport: { width: 460, height: 660 } } });
  try {
    await h.page.locator('.home').waitFor();
    assert.deepEqual(await spillsSideways(h), []);
    await h.page.evaluate(() => {
      const wide = document.createElement('div');
      wide.className = 'wide-fixture';
      wide.style.width = '2000px';
      document.querySelector('.homecol').append(wide);
    });
    const found = await spillsSideways(h);
    assert.ok(found.includes('div.wide-fixture'), found.join(' '));
  } finally {
    await h.close();
  }
});

const FRAME_PAGE = `<!doctype html><html><body style="font:14px sans-serif;margin:24px;color:#555">
Service page stand-in</body></html>`;

for (const scheme of ['light', 'dark']) {
  test(`screenshots in the ${scheme} scheme`, async () => {
    fs.mkdirSync(ARTEFACTS, { recursive: true });
    for (const s of SCENES) {
      const h = await env.open({ service: { identities: IDENTITIES, blocking: true }, ...s.open, goto: false,
        contextOptions: { viewport: { width: s.size[0], height: s.size[1] }, colorScheme: scheme } });
      try {
        await h.page.route(`${SERVICE_ORIGIN}/**`, (route) => route.fulfill({ contentType: 'text/html', body: FRAME_PAGE }));
        await h.load();
        await h.page.locator(s.ready).first().waitFor();
        await h.waitFor(() => !s.open.session || (h.requestsTo('GET', '/api/feed').length && h.requestsTo('GET', '/api/blockers/server').length));
        for (let i = 0; i < (s.next ?? 0); i++) {
          await h.page.locator('.footer .btn.primary').click();
          await h.waitFor(async () => (await h.text('.nav-head small')) === `Step ${3 + i} of 4`);
        }
        if (s.act) await s.act(h);
        await h.page.evaluate(() => document.fonts.ready);
        const file = path.join(ARTEFACTS, `${s.name}-${scheme}.png`);
        await h.page.screenshot({ path: file, animations: 'disabled' });
        assert.ok(fs.statSync(file).size > 0, file);
        // Nothing spills sideways out of the window at this size.
        assert.deepEqual(await spillsSideways(h), [], s.name);
        // An embedded page fills everything below the back bar.
        const frame = await h.page.evaluate(() => {
          const r = document.querySelector('iframe')?.getBoundingClientRect();
          return r ? [r.left, r.top, r.right, r.bottom] : null;
        });
        if (frame) assert.deepEqual(frame, [0, 44, s.size[0], s.size[1]], s.name);
        assert.deepEqual(h.errors, [], s.name);
      } finally {
        await h.close();
      }
    }
  });
}
