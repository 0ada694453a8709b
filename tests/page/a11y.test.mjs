// What assistive technology gets of every view: each control has a role and a name, and the
// toggles say that they are switches and whether they are on. Read from Chromium's own
// accessibility tree (the engine of the Windows web view).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startEnv, SERVICE_ORIGIN } from './harness.mjs';
import { SESSION, SETUP_DONE, identity, eventType } from './views-fixtures.mjs';

let env;
before(async () => { env = await startEnv(); });
after(async () => { await env?.close(); });

const IDENTITIES = [
  identity({ label: 'Work', email: 'ada@corp.test', provider: 'microsoft', publicToken: 'pt-w',
    eventTypes: [eventType('Intro call', 'intro', 30)] }),
  identity({ label: 'Personal', email: 'ada@gmail.test', provider: 'google', publicToken: 'pt-p',
    eventTypes: [eventType('Coffee', 'coffee', 15)], tokenErrorMessage: 'Access was revoked' }),
];
const CREATED = { status: 200, body: { identity: { slug: 'n1', email: 'pending-n1' },
  oauthStartUrl: `${SERVICE_ORIGIN}/api/gmail/oauth/start?x=1` } };

// Roles that a person operates; a node in one of them needs a name.
const CONTROL_ROLES = new Set(['button', 'switch', 'link', 'tab', 'checkbox', 'radio', 'textbox', 'combobox',
  'menuitem', 'slider', 'spinbutton', 'Iframe']);
const NAMELESS_ROLES = new Set(['generic', 'none', 'presentation', 'StaticText', 'InlineTextBox', '']);

const prop = (node, name) => node.properties?.find((p) => p.name === name)?.value?.value;

// Every focusable or operable node of the page's accessibility tree, with its role, name and state.
async function controls(h) {
  const cdp = await h.page.context().newCDPSession(h.page);
  try {
    await cdp.send('Accessibility.enable');
    const { nodes } = await cdp.send('Accessibility.getFullAXTree');
    return nodes
      .filter((n) => !n.ignored && (prop(n, 'focusable') === true || CONTROL_ROLES.has(n.role?.value)))
      .filter((n) => n.role?.value !== 'RootWebArea')
      .map((n) => ({ role: n.role?.value ?? '', name: (n.name?.value ?? '').trim(), checked: prop(n, 'checked') ?? null }));
  } finally {
    await cdp.detach();
  }
}

// The controls that fail: no role a person can use, or no name.
const faults = (list) => list.filter((c) => NAMELESS_ROLES.has(c.role) || c.name === '');

const toStep = async (h, n) => {
  for (let s = 2; s < n; s++) {
    await h.page.locator('.footer .btn.primary').click();
    await h.waitFor(async () => (await h.text('.nav-head small')) === `Step ${s + 1} of 4`);
  }
};

const SCENES = [
  { name: 'setup step 1', open: { session: null }, ready: '.btn.big' },
  { name: 'setup step 1, waiting for the browser', open: { session: null, commands: { start_sign_in: () => new Promise(() => {}) } },
    ready: '.btn.big', act: async (h) => { await h.page.locator('.btn.big').first().click(); await h.page.locator('.waiting').waitFor(); } },
  { name: 'setup step 2, a calendar being added', open: { session: SESSION, routes: { 'POST /api/identities': CREATED } },
    ready: '.footer .btn.primary',
    act: async (h) => { await h.page.locator('button', { hasText: 'Add a Google account' }).click(); await h.page.locator('.waiting').waitFor(); } },
  { name: 'setup step 3', open: { session: SESSION }, ready: '.footer .btn.primary', act: (h) => toStep(h, 3),
    switches: [['Calendar blocking', 'true']] },
  { name: 'setup step 4', open: { session: SESSION }, ready: '.footer .btn.primary', act: (h) => toStep(h, 4) },
  { name: 'home', open: { session: SESSION, storage: SETUP_DONE }, ready: '.home' },
  { name: 'home, first calendar', open: { session: SESSION, storage: SETUP_DONE, service: { identities: [] } }, ready: '.home' },
  { name: 'settings', open: { session: SESSION, storage: SETUP_DONE, autostart: false }, ready: '.home',
    act: async (h) => { await h.page.locator('.menurow', { hasText: 'Settings' }).click(); await h.page.locator('.toggle').first().waitFor(); },
    switches: [['Calendar blocking', 'true'], ['Start Kestrova when Windows starts', 'false']] },
  { name: 'calendar page', open: { session: SESSION, storage: SETUP_DONE }, ready: '.home',
    act: async (h) => { await h.page.locator('.tile', { hasText: 'Calendar' }).click(); await h.page.locator('iframe').waitFor(); } },
  { name: 'help', open: { session: SESSION, storage: SETUP_DONE }, ready: '.home',
    act: async (h) => { await h.page.locator('.menurow', { hasText: 'Help' }).click(); await h.page.locator('iframe').waitFor(); } },
];

test('every control in every view has a role and a name; toggles are switches that say their state', async () => {
  for (const s of SCENES) {
    const h = await env.open({ service: { identities: IDENTITIES, blocking: true }, ...s.open, goto: false });
    try {
      await h.page.route(`${SERVICE_ORIGIN}/**`, (route) => route.fulfill({ contentType: 'text/html', body: '<p>service</p>' }));
      await h.load();
      await h.page.locator(s.ready).first().waitFor();
      await h.waitFor(() => !s.open.session || (h.requestsTo('GET', '/api/feed').length && h.requestsTo('GET', '/api/blockers/server').length));
      if (s.act) await s.act(h);
      await h.page.evaluate(() => new Promise(requestAnimationFrame));
      const list = await controls(h);
      assert.ok(list.length >= 2, `${s.name}: ${JSON.stringify(list)}`);
      assert.deepEqual(faults(list), [], s.name);
      const switches = list.filter((c) => c.role === 'switch').map((c) => [c.name, c.checked]);
      assert.deepEqual(switches, s.switches ?? [], s.name);
      assert.deepEqual(h.errors, [], s.name);
    } finally {
      await h.close();
    }
  }
});

test('the check finds a control without a name and a clickable element that is no control', async () => {
  const h = await env.open({ session: SESSION, storage: SETUP_DONE, service: { identities: IDENTITIES } });
  try {
    await h.page.locator('.home').waitFor();
    await h.page.evaluate(() => {
      const col = document.querySelector('.homecol');
      const bare = document.createElement('button');
      bare.className = 'tile';
      bare.innerHTML = '<svg width="20" height="20" aria-hidden="true"></svg>';
      const div = document.createElement('div');
      div.tabIndex = 0;
      div.textContent = 'Click me';
      col.append(bare, div);
    });
    const found = faults(await controls(h));
    assert.deepEqual(found.map((c) => [c.role, c.name]), [['button', ''], ['generic', '']]);
  } finally {
    await h.close();
  }
});
