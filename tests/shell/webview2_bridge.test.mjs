// The bridge script WebView2 gets, run in Chromium (WebView2's engine) with a fake of the web
// view's message channel (window.chrome.webview) in every frame, as the runtime offers it. Like
// the runtime's document scripts, the fake and the bridge script go into every frame; the
// bridge must act only in the top document at the private origin.
//
// Environment: KV_BRIDGE_SCRIPT_TOOL (prints the script), KESTROVA_PAGE_DIR (playwright-core).
import test from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { launchChromium } from '../support/chromium.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const pageDir = process.env.KESTROVA_PAGE_DIR || path.resolve(here, '../../page');

const KEY = 'k'.repeat(64);
const ORIGIN = 'http://kestrova.localhost';
const FRAME = 'http://frame.example';
const SCRIPT = execFileSync(process.env.KV_BRIDGE_SCRIPT_TOOL, [KEY, '__kv_test', ORIGIN], { encoding: 'utf8' });

// The runtime's channel: postMessage goes to the host (a binding here); the host's messages
// arrive as "message" events carrying the string in `data`.
// The real channel is native; Playwright's binding serializes with JSON.stringify, so the fake
// hands it the original for the call (a page's replacement must not see what the runtime would
// carry unseen).
const FAKE_WEBVIEW = `(() => {
  const stringify = JSON.stringify, binding = window.__kvHostPost;
  class WebView extends EventTarget {
    postMessage(message) {
      const current = JSON.stringify;
      JSON.stringify = stringify;
      try { binding(String(message)); } finally { JSON.stringify = current; }
    }
  }
  Object.defineProperty(window, 'chrome', { value: { webview: new WebView() }, configurable: true });
})();`;

const TOP = `<!doctype html><title>top</title>
<a id="blank" href="https://app.kestrova.example/calendar" target="_blank">calendar</a>
<a id="mail" href="mailto:help@kestrova.example">mail</a>
<a id="file" href="file:///C:/x.txt" target="_blank">file</a>
<iframe id="frame" src="${FRAME}/frame.html"></iframe>`;
const FRAME_PAGE = '<!doctype html><title>frame</title><p>service</p>';

let browser;
test.before(async () => {
  browser = await launchChromium(pageDir);
});
test.after(async () => { await browser?.close(); });

// A page with the top document at `top` (the private origin unless said), a frame of another
// origin, and a host that answers calls with `answer(call)`.
async function open({ top = `${ORIGIN}/index.html`, answer = () => ({ ok: true, value: null }) } = {}) {
  const context = await browser.newContext();
  const received = [];  // { frame: url, text }
  await context.route('**/*', (route) => {
    const url = route.request().url();
    if (url.startsWith(FRAME + '/')) return route.fulfill({ contentType: 'text/html', body: FRAME_PAGE });
    if (url.startsWith('http://') && new URL(url).hostname.endsWith('.localhost'))
      return route.fulfill({ contentType: 'text/html', body: TOP });
    return route.abort();
  });
  const page = await context.newPage();
  await page.exposeBinding('__kvHostPost', async (source, text) => {
    received.push({ frame: source.frame.url(), text });
    if (source.frame !== page.mainFrame()) return;
    const cut = text.indexOf('\n');
    const message = JSON.parse(text.slice(cut + 1));
    if (message.key !== KEY) return;
    const reply = text.slice(0, cut) + '\n' + JSON.stringify(await answer(message));
    await source.frame.evaluate((d) => window.chrome.webview.dispatchEvent(new MessageEvent('message', { data: d })), reply);
  });
  await context.addInitScript(FAKE_WEBVIEW);
  await context.addInitScript(SCRIPT);
  await page.goto(top);
  await page.frameLocator('#frame').locator('p').waitFor();
  const frame = page.frames().find((f) => f.url().startsWith(FRAME));
  return { context, page, frame, received, close: () => context.close() };
}

test('a call from the top document reaches the host with the key and its answer settles it', async () => {
  const h = await open({
    answer: (m) => (m.cmd === 'echo' ? { ok: true, value: m.args } : { ok: false, error: `Command ${m.cmd} not found` }),
  });
  try {
    assert.equal(await h.page.evaluate(() => window.__KESTROVA__.label), 'main');
    assert.deepEqual(await h.page.evaluate(() => window.__KESTROVA__.invoke('echo', { a: [1, 'b'] })), { a: [1, 'b'] });
    const rejection = await h.page.evaluate(() => window.__KESTROVA__.invoke('nope', {}).then(() => 'resolved', (e) => e));
    assert.equal(rejection, 'Command nope not found');
    const calls = h.received.filter((r) => r.frame.startsWith(ORIGIN)).map((r) => r.text);
    assert.equal(calls.length, 2);
    assert.match(calls[0], /^1\n/);
    assert.deepEqual(JSON.parse(calls[0].slice(2)), { key: KEY, cmd: 'echo', args: { a: [1, 'b'] } });
    // Calls settle in any order, each with its own answer.
    const both = await h.page.evaluate(() =>
      Promise.all([window.__KESTROVA__.invoke('echo', { n: 1 }), window.__KESTROVA__.invoke('echo', { n: 2 })]));
    assert.deepEqual(both, [{ n: 1 }, { n: 2 }]);
  } finally {
    await h.close();
  }
});

test('events from the host reach the page listeners', async () => {
  const h = await open();
  try {
    await h.page.evaluate(() => {
      window.got = [];
      return window.__KESTROVA__.listen('sign-in-code', (e) => window.got.push(e));
    });
    await h.page.evaluate(() => window.chrome.webview.dispatchEvent(
      new MessageEvent('message', { data: 'e\n["sign-in-code","abc"]' })));
    await h.page.evaluate(() => window.chrome.webview.dispatchEvent(
      new MessageEvent('message', { data: 'e\n["sign-in-failed",null]' })));
    assert.deepEqual(await h.page.evaluate(() => window.got), [{ event: 'sign-in-code', payload: 'abc' }]);
  } finally {
    await h.close();
  }
});

test('a frame of another origin gets no bridge and sends nothing', async () => {
  const h = await open({ answer: (m) => ({ ok: true, value: m.args }) });
  try {
    assert.equal(await h.frame.evaluate(() => typeof window.__KESTROVA__), 'undefined');
    // It tries the page side's own channel on its document, and the web view's channel directly.
    await h.frame.evaluate(() => {
      for (const name of ['__kv_test-call', 'kestrova-call']) {
        document.dispatchEvent(new CustomEvent(name, { detail: '1\n"echo"\n{}', cancelable: true }));
      }
      window.chrome.webview.postMessage('1\n{"cmd":"echo","args":{}}');
    });
    const fromFrame = h.received.filter((r) => r.frame.startsWith(FRAME));
    // Only the frame's own hand-written message, without the key (which the host refuses).
    assert.deepEqual(fromFrame.map((r) => r.text), ['1\n{"cmd":"echo","args":{}}']);
    assert.equal(h.received.filter((r) => r.frame.startsWith(ORIGIN)).length, 0);
  } finally {
    await h.close();
  }
});

test('a top document at another origin gets no bridge', async () => {
  for (const top of ['http://other.localhost/index.html', 'http://kestrova.localhost.other.localhost/']) {
    const h = await open({ top });
    try {
      assert.equal(await h.page.evaluate(() => typeof window.__KESTROVA__), 'undefined', top);
      assert.equal(await h.page.evaluate(() => Notification.permission === 'granted' && 'replaced'), false, top);
    } finally {
      await h.close();
    }
  }
});

test('links that would open a window go to the opener, within its schemes', async () => {
  const h = await open();
  try {
    await h.page.click('#blank');
    await h.page.click('#mail', { modifiers: ['Shift'] });
    await h.page.click('#file');
    await h.page.waitForTimeout(200);
    const opened = h.received
      .map((r) => JSON.parse(r.text.slice(r.text.indexOf('\n') + 1)))
      .filter((m) => m.cmd === 'opener|open_url')
      .map((m) => m.args.url);
    assert.deepEqual(opened, ['https://app.kestrova.example/calendar', 'mailto:help@kestrova.example']);
  } finally {
    await h.close();
  }
});

test("page scripts that replace what the bridge uses never see the key", async () => {
  const h = await open({ answer: (m) => ({ ok: true, value: m.args }) });
  try {
    const seen = await h.page.evaluate(async () => {
      const seen = [];
      const stringify = JSON.stringify, slice = String.prototype.slice, concat = String.prototype.concat;
      JSON.stringify = function (...a) { const r = stringify.apply(this, a); seen.push(String(r)); return r; };
      String.prototype.slice = function (...a) { const r = slice.apply(this, a); seen.push(String(r)); return r; };
      String.prototype.concat = function (...a) { const r = concat.apply(this, a); seen.push(String(r)); return r; };
      window.chrome.webview.postMessage = (m) => seen.push(String(m));
      const value = await window.__KESTROVA__.invoke('echo', { a: 1 });
      JSON.stringify = stringify;
      String.prototype.slice = slice;
      String.prototype.concat = concat;
      return { value, seen };
    });
    assert.deepEqual(seen.value, { a: 1 });
    assert.ok(seen.seen.length > 0);
    assert.deepEqual(seen.seen.filter((s) => s.includes(KEY)), [], 'the key reached a page script');
  } finally {
    await h.close();
  }
});

// The runtime has no setting that refuses a script's print dialog: every document's `print`,
// and that of each blank frame a document makes, is one that does nothing.
test('no document can reach the engine print', async () => {
  const h = await open();
  try {
    const tries = () => {
      const native = (f) => typeof f === 'function' && Function.prototype.toString.call(f).includes('[native code]');
      const made = document.body.appendChild(document.createElement('iframe'));
      const found = {
        own: native(window.print),
        restored: (() => {
          try { delete window.print; } catch { /* sealed */ }
          try { window.print = Window.prototype.print; } catch { /* sealed */ }
          return native(window.print);
        })(),
        madeFrame: native(made.contentWindow.print),
        madeFrameDocument: native(document.body.appendChild(document.createElement('iframe')).contentDocument.defaultView.print),
      };
      window.print();
      made.contentWindow.print();
      return found;
    };
    const none = { own: false, restored: false, madeFrame: false, madeFrameDocument: false };
    assert.deepEqual(await h.page.evaluate(tries), none, 'the page itself');
    assert.deepEqual(await h.frame.evaluate(tries), none, 'a frame of another origin');
  } finally {
    await h.close();
  }
});
