// Embedded service pages: the frame message bridge, frame reuse, and the back bar.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startEnv, SERVICE_ORIGIN, STAGING_ORIGIN } from './harness.mjs';
import { SESSION, SETUP_DONE, identity, serveServicePages, frameAt } from './views-fixtures.mjs';

let env;
before(async () => { env = await startEnv(); });
after(async () => { await env?.close(); });

const APP = `${SERVICE_ORIGIN}/app/`;
const HELP = `${SERVICE_ORIGIN}/support/chat`;
const SENTINEL = 'https://sentinel.example.test/';

async function openHome(options = {}) {
  const h = await env.open({ session: SESSION, storage: SETUP_DONE, goto: false, ...options });
  await serveServicePages(h.page);
  await h.load();
  await h.page.locator('.home').waitFor();
  return h;
}

const tile = (h, label) => h.page.locator('.tile', { hasText: label });
const menuRow = (h, label) => h.page.locator('.menurow', { hasText: label });

async function openFrame(h, which) {
  if (which === 'help') {
    await menuRow(h, 'Help').click();
    return frameAt(h, HELP);
  }
  await tile(h, 'Calendar').click();
  return frameAt(h, APP);
}

const post = (frame, data) => frame.evaluate((d) => parent.postMessage(d, '*'), data);

// A real click inside the frame: the user's activation, which the page sees as well.
const clickIn = (frame) => frame.locator('body').click();

// What a service page does when the user clicks something in it.
async function act(frame, data) {
  await clickIn(frame);
  await post(frame, data);
}

// Both frames may open links; once the sentinel is opened, every earlier message was handled.
async function settle(h, frame) {
  const before = h.opened.length;
  await act(frame, { type: 'kv-open', url: SENTINEL });
  await h.waitFor(() => h.opened.slice(before).includes(SENTINEL));
}

// Messages from the same window arrive in order, so a marker posted after any answer
// proves the frame has seen that answer.
async function receivedByFrame(h, frame) {
  const marker = `marker-${Math.random()}`;
  await h.page.evaluate((m) => document.querySelector('iframe').contentWindow.postMessage(m, '*'), marker);
  await frame.waitForFunction((m) => window.received.some((r) => r.data === m), marker);
  return frame.evaluate((m) => window.received.filter((r) => r.data !== m && !String(r.data).startsWith('marker-')), marker);
}

// Every attempt to open a link, also those the host would refuse.
const openCalls = (h) => h.callsOf('opener|open_url').map((a) => a.url);

function effectsSince(h, mark) {
  return {
    copies: h.clipboardWrites.slice(mark.copies),
    opened: openCalls(h).slice(mark.opened).filter((u) => u !== SENTINEL),
    reloads: h.requestsTo('GET', '/api/identities').length - mark.reloads,
    signOuts: h.callsOf('sign_out').length - mark.signOuts,
  };
}

function markOf(h) {
  return {
    copies: h.clipboardWrites.length,
    opened: openCalls(h).length,
    reloads: h.requestsTo('GET', '/api/identities').length,
    signOuts: h.callsOf('sign_out').length,
  };
}

const NONE = { copies: [], opened: [], reloads: 0, signOuts: 0 };

// Messages a frame posts to the page, and what each must do, per frame.
const MESSAGE_CASES = [
  { name: 'kv-copy with a text', data: { type: 'kv-copy', text: 'hello <b>' },
    app: { ...NONE, copies: [{ text: 'hello <b>' }] }, help: NONE },
  { name: 'kv-copy with a number', data: { type: 'kv-copy', text: 42 }, app: NONE, help: NONE },
  { name: 'kv-copy-html with text', data: { type: 'kv-copy-html', html: '<i>x</i>', text: 'x' },
    app: { ...NONE, copies: [{ html: '<i>x</i>', altText: 'x' }] }, help: NONE },
  { name: 'kv-copy-html without text', data: { type: 'kv-copy-html', html: '<i>y</i>' },
    app: { ...NONE, copies: [{ html: '<i>y</i>', altText: undefined }] }, help: NONE },
  { name: 'kv-copy-html with a non-text alternative', data: { type: 'kv-copy-html', html: '<i>z</i>', text: 5 },
    app: { ...NONE, copies: [{ html: '<i>z</i>', altText: undefined }] }, help: NONE },
  { name: 'kv-copy-html with html not a text', data: { type: 'kv-copy-html', html: ['a'], text: 'a' }, app: NONE, help: NONE },
  { name: 'kv-open https', data: { type: 'kv-open', url: 'https://example.test/a?b=1' },
    app: { ...NONE, opened: ['https://example.test/a?b=1'] }, help: { ...NONE, opened: ['https://example.test/a?b=1'] } },
  { name: 'kv-open http', data: { type: 'kv-open', url: 'http://example.test/' }, app: NONE, help: NONE },
  { name: 'kv-open capitalised scheme', data: { type: 'kv-open', url: 'HTTPS://example.test/' }, app: NONE, help: NONE },
  { name: 'kv-open mailto', data: { type: 'kv-open', url: 'mailto:a@example.test' }, app: NONE, help: NONE },
  { name: 'kv-open url not a text', data: { type: 'kv-open', url: { href: 'https://example.test/' } }, app: NONE, help: NONE },
  { name: 'kv-changed', data: { type: 'kv-changed' }, app: { ...NONE, reloads: 1 }, help: NONE },
  { name: 'unknown type', data: { type: 'kv-delete-everything' }, app: NONE, help: NONE },
  { name: 'bare text', data: 'kv-copy', app: NONE, help: NONE },
  { name: 'null data', data: null, app: NONE, help: NONE },
  { name: 'type of the wrong kind', data: { type: ['kv-copy'], text: 'x' }, app: NONE, help: NONE },
];

for (const which of ['app', 'help']) {
  test(`messages from the ${which} frame`, async () => {
    const h = await openHome();
    try {
      const frame = await openFrame(h, which);
      for (const c of MESSAGE_CASES) {
        const mark = markOf(h);
        await act(frame, c.data);
        await settle(h, frame);
        assert.deepEqual(effectsSince(h, mark), c[which], c.name);
      }
      assert.equal(await h.text('.backbar h3'), which === 'help' ? 'Help' : 'Calendar');
      assert.deepEqual(h.errors, []);
    } finally {
      await h.close();
    }
  });
}

test('kv-ready gets the token, addressed to the service origin, from both frames', async () => {
  const h = await openHome();
  try {
    for (const which of ['app', 'help']) {
      if (which === 'help') await h.page.locator('.back').click();
      const frame = await openFrame(h, which);
      await post(frame, { type: 'kv-ready' });
      await frame.waitForFunction(() => window.received.length > 0);
      const got = await frame.evaluate(() => window.received);
      assert.deepEqual(got, [{ origin: env.base, data: { type: 'kv-auth', token: SESSION.token } }], which);
    }
  } finally {
    await h.close();
  }
});

// Synthetic message events let the origin and the sender vary independently.
const dispatch = (h, data, origin, sender) => h.page.evaluate(([d, o, s]) => {
  const frame = document.querySelector('iframe');
  const source = s === 'frame' ? frame.contentWindow : s === 'page' ? window : null;
  window.dispatchEvent(new MessageEvent('message', { data: d, origin: o, source }));
}, [data, origin, sender]);

const ORIGIN_CASES = [
  { origin: SERVICE_ORIGIN, sender: 'frame', accepted: true },
  { origin: STAGING_ORIGIN, sender: 'frame', accepted: false },
  { origin: `${SERVICE_ORIGIN}/`, sender: 'frame', accepted: false },
  { origin: SERVICE_ORIGIN.replace('http', 'HTTP'), sender: 'frame', accepted: false },
  { origin: 'null', sender: 'frame', accepted: false },
  { origin: '', sender: 'frame', accepted: false },
  { origin: SERVICE_ORIGIN, sender: 'page', accepted: false },
  { origin: SERVICE_ORIGIN, sender: 'none', accepted: false },
];

test('only the service origin and the current frame window are heard', async () => {
  const h = await openHome();
  try {
    const frame = await openFrame(h, 'app');
    for (const c of ORIGIN_CASES) {
      const mark = markOf(h);
      await clickIn(frame);
      await dispatch(h, { type: 'kv-copy', text: `${c.origin}|${c.sender}` }, c.origin, c.sender);
      await settle(h, frame);
      const expected = c.accepted ? [{ text: `${c.origin}|${c.sender}` }] : [];
      assert.deepEqual(effectsSince(h, mark).copies, expected, `${c.origin} from ${c.sender}`);
    }
  } finally {
    await h.close();
  }
});

test('kv-auth goes only to the service origin, never to whatever the frame now shows', async () => {
  const h = await openHome();
  try {
    let frame = await openFrame(h, 'app');
    await dispatch(h, { type: 'kv-ready' }, SERVICE_ORIGIN, 'frame');
    assert.deepEqual((await receivedByFrame(h, frame)).map((r) => r.data.type), ['kv-auth']);

    // The service page navigates its frame elsewhere; a forged ready must not leak the token.
    await frame.evaluate((url) => { location.href = url; }, `${STAGING_ORIGIN}/elsewhere`);
    frame = await frameAt(h, STAGING_ORIGIN);
    await dispatch(h, { type: 'kv-ready' }, SERVICE_ORIGIN, 'frame');
    assert.deepEqual(await receivedByFrame(h, frame), []);
  } finally {
    await h.close();
  }
});

test('kv-signed-out from the app frame signs out; from the help frame it is ignored', async () => {
  const h = await openHome();
  try {
    const help = await openFrame(h, 'help');
    await post(help, { type: 'kv-signed-out' });
    await settle(h, help);
    assert.equal(h.callsOf('sign_out').length, 0);

    await h.page.locator('.back').click();
    const app = await openFrame(h, 'app');
    await post(app, { type: 'kv-signed-out' });
    await h.page.locator('.nav').waitFor();
    assert.equal(await h.text('.error'), 'Your session expired. Sign in again.');
    assert.equal(h.callsOf('sign_out').length, 1);
    assert.equal(h.stored, null);
    assert.equal(await h.page.locator('iframe').count(), 0);

    // Signed out: a ready from anywhere gets no answer and breaks nothing.
    await dispatch(h, { type: 'kv-ready' }, SERVICE_ORIGIN, 'page');
    assert.deepEqual(h.errors, []);
  } finally {
    await h.close();
  }
});

test('kv-changed reloads the identities without rendering; home shows them later', async () => {
  const h = await openHome({ service: { identities: [identity()] } });
  try {
    const frame = await openFrame(h, 'app');
    await h.page.evaluate(() => { document.querySelector('.backbar').dataset.mark = 'kept'; });
    h.route('GET', '/api/identities', { status: 200,
      body: { identities: [identity(), identity({ email: 'home@example.test', label: 'Home', slug: 'home' })] } });
    await post(frame, { type: 'kv-changed' });
    await settle(h, frame);
    await h.waitFor(() => h.requestsTo('GET', '/api/identities').length === 2);
    assert.equal(await h.page.evaluate(() => document.querySelector('.backbar').dataset.mark), 'kept');
    await h.page.locator('.back').click();
    await h.waitFor(async () => (await h.text('.brand small')) === '2 calendars working together');

    // A failed reload is ignored and keeps the list.
    await openFrame(h, 'app');
    h.route('GET', '/api/identities', { status: 500 });
    const again = await frameAt(h, APP);
    await post(again, { type: 'kv-changed' });
    await settle(h, again);
    await h.page.locator('.back').click();
    assert.equal(await h.text('.brand small'), '2 calendars working together');
    assert.deepEqual(h.errors, []);
  } finally {
    await h.close();
  }
});

test('host failures behind frame messages are swallowed', async () => {
  const h = await openHome();
  try {
    const frame = await openFrame(h, 'app');
    h.fail('clipboard|write_text', 'clipboard busy');
    h.fail('clipboard|write_html', 'clipboard busy');
    await act(frame, { type: 'kv-copy', text: 'a' });
    await act(frame, { type: 'kv-copy-html', html: '<p>a</p>' });
    await settle(h, frame);
    assert.equal(h.callsOf('clipboard|write_text').length, 1);
    assert.equal(h.callsOf('clipboard|write_html').length, 1);
    h.fail('opener|open_url', 'no browser');
    await act(frame, { type: 'kv-open', url: 'https://example.test/' });
    h.fail('opener|open_url', null);
    await settle(h, frame);
    assert.deepEqual(h.errors, []);
    assert.equal(await h.text('.error'), '');
  } finally {
    await h.close();
  }
});

// Records every src assignment of the current iframe and marks the element itself.
const watchFrame = (h) => h.page.evaluate(() => {
  const frame = document.querySelector('iframe');
  frame.dataset.mark = String((window.__marks = (window.__marks || 0) + 1));
  window.__srcSets = window.__srcSets || [];
  new MutationObserver((list) => list.forEach((m) => window.__srcSets.push(m.target.getAttribute('src'))))
    .observe(frame, { attributes: true, attributeFilter: ['src'] });
});
const currentFrame = (h) => h.page.evaluate(() => {
  const f = document.querySelector('iframe');
  return { mark: f.dataset.mark ?? null, src: f.getAttribute('src'), title: f.title, allow: f.getAttribute('allow'),
    cls: f.className, heading: document.querySelector('.backbar h3').textContent, srcSets: window.__srcSets || [] };
});

test('the app frame is reused and re-pointed only for another page; headings per page', async () => {
  const h = await openHome();
  try {
    await tile(h, 'Calendar').click();
    await frameAt(h, APP);
    await watchFrame(h);
    let f = await currentFrame(h);
    assert.deepEqual(f, { mark: '1', src: `${SERVICE_ORIGIN}/app/#/calendar`, title: 'Kestrova', allow: 'clipboard-write',
      cls: 'webframe', heading: 'Calendar', srcSets: [] });

    const visits = [
      { open: () => tile(h, 'Calendar').click(), key: 'calendar', heading: 'Calendar', repointed: false },
      { open: () => tile(h, 'Propose times').click(), key: 'propose', heading: 'Propose times', repointed: true },
      { open: () => tile(h, 'Run a poll').click(), key: 'polls', heading: 'Polls', repointed: true },
      { open: () => menuRow(h, 'Event types').click(), key: 'event-types', heading: 'Event types', repointed: true },
      { open: () => menuRow(h, 'Event types').click(), key: 'event-types', heading: 'Event types', repointed: false },
    ];
    for (const v of visits) {
      await h.page.locator('.back').click();
      await h.page.locator('.home').waitFor();
      const setsBefore = (await currentFrameSets(h)).length;
      await v.open();
      await h.page.locator('.backbar').waitFor();
      f = await currentFrame(h);
      assert.equal(f.mark, '1', v.key);
      assert.equal(f.src, `${SERVICE_ORIGIN}/app/#/${v.key}`);
      assert.equal(f.heading, v.heading);
      assert.equal(f.srcSets.length - setsBefore, v.repointed ? 1 : 0, `${v.key} re-pointed`);
    }

    const bar = await h.page.evaluate(() => [...document.querySelector('header.backbar').children].map((e) =>
      [e.tagName.toLowerCase(), e.className, e.getAttribute('title'), e.textContent, e.getAttribute('alt')]));
    assert.deepEqual(bar, [
      ['button', 'back', 'Back to Kestrova (Ctrl+[)', '‹ Back', null],
      ['span', 'vdiv', null, '', null],
      ['h3', '', null, 'Event types', null],
      ['img', 'emblem', null, '', '']]);
    assert.match(await h.page.locator('.emblem').getAttribute('src'), /^\/assets\/icon-[\w-]+\.png$/);

    await h.page.locator('.back').click();
    await menuRow(h, 'Help').click();
    await frameAt(h, HELP);
    const help = await currentFrame(h);
    assert.deepEqual([help.src, help.title, help.allow, help.cls, help.heading],
      [HELP, 'Kestrova help', null, 'webframe', 'Help']);
  } finally {
    await h.close();
  }
});

const currentFrameSets = (h) => h.page.evaluate(() => window.__srcSets || []);

test('a sign-out drops both frames; the next sign-in gets new ones', async () => {
  const h = await openHome();
  try {
    await tile(h, 'Calendar').click();
    await frameAt(h, APP);
    await watchFrame(h);
    await h.page.locator('.back').click();
    await menuRow(h, 'Help').click();
    await frameAt(h, HELP);
    await watchFrame(h);

    await h.page.locator('.back').click();
    await menuRow(h, 'Settings').click();
    await h.page.getByRole('button', { name: 'Sign out' }).click();
    await h.page.locator('.nav').waitFor();

    h.route('POST', '/auth/signin/exchange', { status: 200, body: SESSION });
    await h.page.getByRole('button', { name: 'Sign in with Microsoft' }).click();
    await h.waitForCall('start_sign_in');
    await h.emit('sign-in-code', 'code-1');
    await h.page.locator('.home').waitFor();

    for (const [open, prefix] of [[() => tile(h, 'Calendar').click(), APP], [() => menuRow(h, 'Help').click(), HELP]]) {
      await open();
      const frame = await frameAt(h, prefix);
      assert.equal((await currentFrame(h)).mark, null, `${prefix} frame is new`);
      await post(frame, { type: 'kv-ready' });
      await frame.waitForFunction(() => window.received.length > 0);
      assert.deepEqual((await frame.evaluate(() => window.received)).map((r) => r.data),
        [{ type: 'kv-auth', token: SESSION.token }]);
      await h.page.locator('.back').click();
    }
  } finally {
    await h.close();
  }
});

// ---- copy and open only on the user's action ------------------------------------------------

// The top document reads as hidden while window.__kvHidden is set, as when the window is in the tray.
function hideable() {
  if (window.top !== window) return;
  const shown = Object.getOwnPropertyDescriptor(Document.prototype, 'visibilityState').get;
  Object.defineProperty(Document.prototype, 'visibilityState', {
    configurable: true,
    get() { return window.__kvHidden ? 'hidden' : shown.call(this); },
  });
}

const setHidden = (h, hidden) => h.page.evaluate((value) => {
  window.__kvHidden = value;
  document.dispatchEvent(new Event('visibilitychange'));
}, hidden);

// A web view without the user-activation API.
function withoutActivationApi() {
  if (window.top === window) delete Navigator.prototype.userActivation;
}

// Playwright's own evaluations, and its answers to bridge calls, run as user gestures and so
// activate the page. Raw DevTools calls carry none: this is how a frame acts on its own.
async function devtools(h) {
  const cdp = await h.page.context().newCDPSession(h.page);
  const evaluate = async (expression, contextId) => {
    const { result, exceptionDetails } = await cdp.send('Runtime.evaluate',
      { expression, contextId, returnByValue: true, awaitPromise: true });
    if (exceptionDetails) throw new Error(`${exceptionDetails.text} ${exceptionDetails.exception?.description ?? ''}`);
    return result.value;
  };
  // A script world of its own inside the frame whose address starts with the prefix.
  const frameWorld = async (prefix) => {
    const { frameTree } = await cdp.send('Page.getFrameTree');
    const find = (node) => (node.frame.url.startsWith(prefix) ? node.frame : (node.childFrames || []).map(find).find(Boolean));
    const { executionContextId } = await cdp.send('Page.createIsolatedWorld', { frameId: find(frameTree).id, worldName: 'unprompted' });
    return executionContextId;
  };
  return { evaluate, frameWorld };
}

// Posts each message `times` times from the frame with no gesture at all, then a ready; resolves
// once the page has answered that ready, so every message before it has been handled.
const unpromptedBurst = (messages, times) => `new Promise((resolve) => {
  addEventListener('message', (e) => { if (e.data && e.data.type === 'kv-auth') resolve(true); });
  for (let i = 0; i < ${times}; i++) for (const m of ${JSON.stringify(messages)}) parent.postMessage(m, '*');
  parent.postMessage({ type: 'kv-ready' }, '*');
})`;

// Every message the frame posted so far has been handled (a ready is answered in order), and
// every bridge call those messages made has arrived (the page's later call comes after them).
async function handled(h, frame) {
  const n = await frame.evaluate(() => window.received.length);
  await post(frame, { type: 'kv-ready' });
  await frame.waitForFunction((k) => window.received.length > k, n);
  await h.page.evaluate(() => window.__KESTROVA__.invoke('app|name', {}));
}

const GATED = {
  app: [
    { name: 'kv-copy', data: { type: 'kv-copy', text: 'pasted over' }, effect: { ...NONE, copies: [{ text: 'pasted over' }] } },
    { name: 'kv-copy-html', data: { type: 'kv-copy-html', html: '<b>x</b>', text: 'x' },
      effect: { ...NONE, copies: [{ html: '<b>x</b>', altText: 'x' }] } },
    { name: 'kv-open', data: { type: 'kv-open', url: 'https://example.test/app' },
      effect: { ...NONE, opened: ['https://example.test/app'] } },
  ],
  help: [
    { name: 'kv-open', data: { type: 'kv-open', url: 'https://example.test/help' },
      effect: { ...NONE, opened: ['https://example.test/help'] } },
  ],
};

// How many times an unprompted frame repeats itself.
const BURST = 40;

for (const which of ['app', 'help']) {
  test(`the ${which} frame copies and opens only on a click in the shown window`, async () => {
    const h = await openHome({ init: hideable });
    try {
      const frame = await openFrame(h, which);
      const dt = await devtools(h);

      // Nobody has touched the window for a while; the frame repeats its requests on its own.
      await h.waitFor(async () => (await dt.evaluate('navigator.userActivation.isActive')) === false, 15000);
      const world = await dt.frameWorld(which === 'help' ? HELP : APP);
      let mark = markOf(h);
      assert.equal(await dt.evaluate('navigator.userActivation.isActive'), false);
      assert.equal(await dt.evaluate(unpromptedBurst(GATED[which].map((c) => c.data), BURST), world), true);
      await h.page.evaluate(() => window.__KESTROVA__.invoke('app|name', {}));
      assert.deepEqual(effectsSince(h, mark), NONE, `${GATED[which].map((c) => c.name)} without a click`);

      // A click, but the window is hidden.
      await setHidden(h, true);
      for (const c of GATED[which]) {
        mark = markOf(h);
        await act(frame, c.data);
        await handled(h, frame);
        assert.deepEqual(effectsSince(h, mark), NONE, `${c.name} while hidden`);
      }

      // Shown again, a click: each request is carried out.
      await setHidden(h, false);
      for (const c of GATED[which]) {
        mark = markOf(h);
        await act(frame, c.data);
        await handled(h, frame);
        assert.deepEqual(effectsSince(h, mark), c.effect, `${c.name} after a click`);
      }
      assert.deepEqual(h.errors, []);
    } finally {
      await h.close();
    }
  });
}

test('without the user-activation API, copy and open are refused; the rest of the bridge works', async () => {
  const h = await openHome({ init: withoutActivationApi, service: { identities: [identity()] } });
  try {
    assert.equal(await h.page.evaluate(() => 'userActivation' in navigator), false);
    for (const which of ['app', 'help']) {
      if (which === 'help') await h.page.locator('.back').click();
      const frame = await openFrame(h, which);
      for (const c of GATED[which]) {
        const mark = markOf(h);
        await act(frame, c.data);
        await handled(h, frame);
        assert.deepEqual(effectsSince(h, mark), NONE, `${which}: ${c.name}`);
      }
    }
    // The token hand-over (handled above) and the reload after a change are not gated.
    const frame = await frameAt(h, HELP);
    assert.ok((await frame.evaluate(() => window.received)).some((r) => r.data.type === 'kv-auth'));
    await h.page.locator('.back').click();
    const app = await openFrame(h, 'app');
    const mark = markOf(h);
    await post(app, { type: 'kv-changed' });
    await h.waitFor(() => effectsSince(h, mark).reloads === 1);
  } finally {
    await h.close();
  }
});
