// The entry document, start-up order, toasts, local storage and the back shortcut.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startEnv, PAGE_DIST } from './harness.mjs';

let env;
before(async () => {
  env = await startEnv();
});
after(() => env.close());

const SESSION = { token: 'tok', email: 'ann@example.com' };
const ANN = { email: 'ann@example.com', slug: 'a', provider: 'google' };
const WORK = { email: 'ann@work.example', slug: 'b', provider: 'microsoft' };

test('the built page: one entry document, one script, one stylesheet, the icon', async () => {
  const assets = fs.readdirSync(path.join(PAGE_DIST, 'assets')).sort();
  assert.equal(assets.length, 3, assets.join(' '));
  const js = assets.find((a) => /^index-[\w-]+\.js$/.test(a));
  const css = assets.find((a) => /^index-[\w-]+\.css$/.test(a));
  const icon = assets.find((a) => /^icon-[\w-]+\.png$/.test(a));
  assert.ok(js && css && icon, assets.join(' '));
  assert.ok(fs.readFileSync(path.join(PAGE_DIST, 'assets', js), 'utf8').includes(`/assets/${icon}`));
  const html = fs.readFileSync(path.join(PAGE_DIST, 'index.html'), 'utf8');
  assert.doesNotMatch(html, /<style|<script(?![^>]*\bsrc=)|\son\w+=/i, 'no inline script, style or handlers');

  await env.run({}, async (h) => {
    const doc = await h.page.evaluate(() => {
      const head = [...document.head.children].map((e) => {
        const a = {};
        for (const at of e.attributes) a[at.name] = at.value;
        return { tag: e.tagName.toLowerCase(), a, text: e.tagName === 'TITLE' ? e.textContent : undefined };
      });
      const body = [...document.body.children].map((e) => {
        const a = {};
        for (const at of e.attributes) a[at.name] = at.value;
        return { tag: e.tagName.toLowerCase(), a };
      });
      return { lang: document.documentElement.lang, charset: document.characterSet, head, body };
    });
    assert.equal(doc.lang, 'en');
    assert.equal(doc.charset, 'UTF-8');
    assert.deepEqual(doc.head, [
      { tag: 'meta', a: { charset: 'UTF-8' }, text: undefined },
      { tag: 'meta', a: { name: 'viewport', content: 'width=device-width, initial-scale=1.0' }, text: undefined },
      { tag: 'title', a: {}, text: 'Kestrova' },
      { tag: 'script', a: { type: 'module', crossorigin: '', src: `/assets/${js}` }, text: undefined },
      { tag: 'link', a: { rel: 'stylesheet', crossorigin: '', href: `/assets/${css}` }, text: undefined },
    ]);
    assert.deepEqual(doc.body, [
      { tag: 'div', a: { id: 'root' } },
      { tag: 'div', a: { id: 'toast', class: 'toast', role: 'status', 'aria-live': 'polite' } },
    ]);
  });
});

test('start-up: both subscriptions stand before the session is read; launch-at-login is not awaited', async () => {
  const cases = [
    { name: 'no session', session: null, expect: 'STEP 1' },
    { name: 'stored session', session: SESSION, expect: 'STEP 2' },
  ];
  for (const c of cases) {
    const firstListen = (() => {
      let release;
      const gate = new Promise((r) => (release = r));
      return { gate, release };
    })();
    let listens = 0;
    await env.run(
      {
        session: c.session,
        service: { identities: [ANN] },
        commands: {
          listen: async () => {
            listens++;
            if (listens === 1) await firstListen.gate;
            return listens;
          },
          'autostart|is_enabled': () => new Promise(() => {}), // never answers
        },
      },
      async (h) => {
        await h.waitForCall('listen');
        await h.page.waitForTimeout(200);
        assert.deepEqual(h.calls.map((x) => x.cmd), ['listen'], 'waits for the first subscription');
        firstListen.release();
        await h.waitForCall('get_session');
        await h.waitText('.eyebrow', c.expect);
        const order = h.calls.map((x) => (x.cmd === 'listen' ? `listen ${x.args.event}` : x.cmd));
        assert.deepEqual(order.slice(0, 4), [
          'listen sign-in-code',
          'listen sign-in-failed',
          'autostart|is_enabled',
          'get_session',
        ], c.name);
        if (!c.session) {
          await h.page.waitForTimeout(200);
          assert.equal(h.requests.length, 0, 'nothing is loaded without a session');
        }
      },
    );
  }
});

test('with a stored session and a slow service, step 1 shows (buttons enabled) until identities arrive', async () => {
  await env.run({ session: SESSION }, async (h) => {
    const identities = h.defer();
    h.route('GET', '/api/identities', identities);
    await identities.called;
    await h.waitText('.eyebrow', 'STEP 1');
    assert.equal(await h.page.locator('button', { hasText: 'Sign in with Google' }).isDisabled(), false);
    identities.resolve({ status: 200, body: { identities: [ANN] } });
    await h.waitText('.eyebrow', 'STEP 2');
  });
});

test('local storage that fails: the account counts as not set up and finishing still goes home', async () => {
  const broken = () => {
    Storage.prototype.getItem = () => {
      throw new Error('storage disabled');
    };
    Storage.prototype.setItem = () => {
      throw new Error('storage full');
    };
  };
  await env.run(
    { session: SESSION, service: { identities: [ANN] }, storage: { 'kv.setupDone.ann@example.com': '1' }, init: broken },
    async (h) => {
      await h.waitText('.eyebrow', 'STEP 2');
      await h.page.locator('button', { hasText: 'Skip setup' }).click();
      await h.waitFor(() => h.count('main.home'));
    },
  );
});

test('toasts: a second toast replaces the text and hides with the first timer', async () => {
  await env.run({ session: SESSION, clock: true, service: { identities: [ANN, WORK], blocking: false } }, async (h) => {
    await h.waitText('.eyebrow', 'STEP 2');
    await h.waitForRequest('GET', '/api/blockers/server');
    await h.page.locator('button', { hasText: 'Next' }).click();
    const t = h.page.locator('button.toggle');
    await h.waitFor(async () => !(await t.isDisabled()));
    assert.equal(await h.count('#toast.show'), 0);
    await t.click();
    await h.waitText('#toast.show', 'Calendar blocking is on');
    await h.page.clock.runFor(1000);
    await t.click();
    await h.waitText('#toast.show', 'Calendar blocking is off');
    await h.page.clock.runFor(1199);
    assert.equal(await h.text('#toast.show'), 'Calendar blocking is off');
    await h.page.clock.runFor(1);
    await h.waitGone('#toast.show');
    assert.equal(await h.text('#toast'), 'Calendar blocking is off', 'the text stays, only hidden');
  });
});

test('Ctrl+[ and Alt+ArrowLeft go home only from views with a back bar', async () => {
  const keys = ['Control+BracketLeft', 'Alt+ArrowLeft'];
  for (const key of keys) {
    await env.run(
      { session: SESSION, service: { identities: [ANN] }, storage: { 'kv.setupDone.ann@example.com': '1' } },
      async (h) => {
        await h.waitFor(() => h.count('main.home'));
        // On home and in setup the key is left alone.
        await h.page.evaluate(() => {
          window.__seen = [];
          window.addEventListener('keydown', (e) => e.key !== 'Control' && e.key !== 'Alt' && window.__seen.push(e.defaultPrevented));
        });
        await h.page.keyboard.press(key);
        assert.deepEqual(await h.page.evaluate(() => window.__seen), [false], `${key} on home`);
        assert.equal(await h.count('main.home'), 1);

        await h.page.locator('button.menurow', { hasText: 'Settings' }).click();
        await h.waitGone('main.home');
        await h.page.keyboard.press(key);
        await h.waitFor(() => h.count('main.home'));
        assert.deepEqual(await h.page.evaluate(() => window.__seen), [false, true], `${key} in settings`);
      },
    );
  }
  await env.run({}, async (h) => {
    await h.waitText('.eyebrow', 'STEP 1');
    await h.page.evaluate(() => {
      window.__seen = [];
      window.addEventListener('keydown', (e) => e.key !== 'Control' && e.key !== 'Alt' && window.__seen.push(e.defaultPrevented));
    });
    await h.page.keyboard.press('Control+BracketLeft');
    assert.deepEqual(await h.page.evaluate(() => window.__seen), [false], 'setup keeps the key');
    assert.equal(await h.text('.eyebrow'), 'STEP 1');
  });
});

// ---- the error line ------------------------------------------------------------------------

const FAILED = "Sign-in didn't finish. Try again.";
const withLinks = (email, label, token) => ({ email, label, slug: label.toLowerCase(), provider: 'google',
  publicToken: token, eventTypes: [{ name: 'Intro call', slug: 'intro', durationMin: 15 },
    { name: 'Deep dive', slug: 'deep', durationMin: 60 }, { name: 'Coffee', slug: 'coffee', durationMin: 30 }] });
const MANY = ['Ann', 'Work', 'Home', 'Club', 'Team', 'Board', 'Side']
  .map((label, i) => withLinks(i === 0 ? 'ann@example.com' : `ann@${label.toLowerCase()}.example`, label, `p${i}`));

// Where the error line is, against the box of the pane that scrolls it.
const errorPlace = (h) => h.page.evaluate(() => {
  const error = document.querySelector('p.error');
  if (!error) return null;
  let pane = error.parentElement;
  while (pane && !['auto', 'scroll'].includes(getComputedStyle(pane).overflowY)) pane = pane.parentElement;
  const e = error.getBoundingClientRect();
  const p = pane.getBoundingClientRect();
  return { inView: e.top >= p.top - 0.5 && e.bottom <= p.bottom + 0.5 && e.bottom <= innerHeight + 0.5,
    overflows: pane.scrollHeight > pane.clientHeight, last: error === error.parentElement.lastElementChild,
    documentScrolled: document.scrollingElement.scrollTop };
});

test('an error line below the window is scrolled into view, also after the next render', async () => {
  const cases = [
    { name: 'home with seven calendars of links', size: [460, 660], storage: { 'kv.setupDone.ann@example.com': '1' },
      ready: 'main.home' },
    { name: 'settings with seven accounts', size: [640, 660], storage: { 'kv.setupDone.ann@example.com': '1' },
      ready: 'main.home', go: (h) => h.page.locator('.menurow', { hasText: 'Settings' }).click(), inView: '.shell' },
    { name: 'setup step 2 with seven accounts', size: [900, 640], storage: {}, ready: '.footer .btn.primary' },
  ];
  for (const c of cases) {
    await env.run({ session: SESSION, storage: c.storage, service: { identities: MANY, blocking: true },
      contextOptions: { viewport: { width: c.size[0], height: c.size[1] } } }, async (h) => {
      await h.page.locator(c.ready).first().waitFor();
      await h.waitFor(() => h.requestsTo('GET', '/api/feed').length && h.requestsTo('GET', '/api/blockers/server').length);
      if (c.go) await c.go(h);
      if (c.inView) await h.page.locator(c.inView).waitFor();
      await h.emit('sign-in-failed', null);
      await h.waitText('p.error', FAILED);
      const place = await errorPlace(h);
      assert.deepEqual(place, { inView: true, overflows: true, last: true, documentScrolled: 0 }, c.name);
      // The next render builds the pane anew; the line is brought back into view.
      await h.page.evaluate(() => document.querySelector('p.error').classList.add('seen'));
      await h.emit('sign-in-failed', null);
      await h.waitGone('p.error.seen');
      assert.deepEqual(await errorPlace(h), { inView: true, overflows: true, last: true, documentScrolled: 0 },
        `${c.name}, after a render`);
    });
  }
});

test('the error line is emptied by a new sign-in, adding a calendar, a sign-in and a plain sign-out', async () => {
  const created = { status: 200, body: { identity: { slug: 'n1', email: 'pending-n1' },
    oauthStartUrl: 'http://127.0.0.1:47615/api/gmail/oauth/start?x=1' } };
  const cases = [
    { name: 'startSignIn', open: { commands: { start_sign_in: () => new Promise(() => {}) } },
      ready: '.btn.big', act: (h) => h.page.locator('button', { hasText: 'Sign in with Google' }).click(),
      done: (h) => h.waitFor(() => h.count('.waiting')) },
    { name: 'afterSignIn', open: { routes: { 'POST /auth/signin/exchange': { status: 200, body: SESSION } },
      service: { identities: [ANN] } },
    ready: '.btn.big',
    act: async (h) => {
      await h.page.locator('button', { hasText: 'Sign in with Google' }).click();
      await h.waitForCall('start_sign_in');
      // An earlier attempt gives up; the verifier of this one stays and its code still arrives.
      await h.emit('sign-in-failed', null);
      await h.waitText('p.error', FAILED);
      await h.emit('sign-in-code', 'the-code');
    },
    done: (h) => h.waitText('.eyebrow', 'STEP 2') },
    { name: 'addCalendar', open: { session: SESSION, storage: { 'kv.setupDone.ann@example.com': '1' },
      service: { identities: [] }, routes: { 'POST /api/identities': created } },
    ready: 'main.home', act: (h) => h.page.locator('button', { hasText: 'Add a Google account' }).click(),
    done: (h) => h.waitFor(() => h.count('.waiting')) },
    { name: 'signOut without a message', open: { session: SESSION, storage: { 'kv.setupDone.ann@example.com': '1' },
      service: { identities: [ANN] } },
    ready: 'main.home',
    act: async (h) => {
      await h.page.locator('.menurow', { hasText: 'Settings' }).click();
      await h.page.locator('button', { hasText: 'Sign out' }).click();
    },
    done: (h) => h.waitText('.eyebrow', 'STEP 1') },
  ];
  for (const c of cases) {
    await env.run(c.open, async (h) => {
      await h.page.locator(c.ready).first().waitFor();
      await h.emit('sign-in-failed', null);
      await h.waitText('p.error', FAILED);
      await c.act(h);
      await c.done(h);
      await h.page.evaluate(() => new Promise(requestAnimationFrame));
      assert.equal(await h.count('p.error'), 0, c.name);
    });
  }
});
