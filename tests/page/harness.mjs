// Page test harness: the built page in Debian's Chromium (through playwright-core) with a
// scripted fake of the host bridge (window.__KESTROVA__).
//
//   import { startEnv, SERVICE_ORIGIN } from './harness.mjs';
//   const env = await startEnv();            // static server for PAGE_DIST + one browser
//   const h = await env.open({ session: { token: 't', email: 'a@x.io' } });
//   ...
//   await h.close();                          // per case (closes its browser context)
//   await env.run(options, async (h) => {...}) // open, run, fail on page errors, close
//   await env.close();                        // once per file
//
// env.open(options), every option optional:
//   session      stored session that get_session answers (null: none). save_session/sign_out change it
//                (h.stored is the current stored value).
//   storage      { key: value } put into localStorage before the page runs (first load only).
//   service      shortcut for the default routes: { identities: [...], blocking: true|false,
//                feedUrl: '...', bookings: [...] }. Defaults: identities [], blocking false,
//                feed 'https://example.test/cal/secretname.ics', bookings [].
//   routes       { 'GET /api/identities': answer, ... } (see h.route).
//   commands     { get_session: handler, ... } (see h.on).
//   window       overrides of the simulated window (see h.win below).
//   autostart    initial launch-at-login state (default false).
//   clock        true or { time } : installs page.clock before load, paused at that time (advance with
//                h.page.clock.runFor(ms) / fastForward(ms) / setSystemTime). Default start time 2026-03-02T09:00:00Z.
//   randomBytes  array of bytes that the first crypto.getRandomValues call fills in (then the real one).
//   init         extra init script (function or source text) run in the page before its script.
//   goto         false: don't load the page yet (call h.load() yourself).
//
// Handle h:
//   h.page            the Playwright Page.  h.errors: uncaught page errors; h.consoleErrors: console errors.
//   h.calls           every bridge call in order: { cmd, args } (cmd is the command or 'facility|op',
//                     'listen' / 'unlisten' with { event } for subscriptions).
//   h.callsOf(cmd)    the args of the calls to cmd.
//   h.requests        every http|fetch: { method, url, path (with query), pathname, query
//                     (URLSearchParams), headers ({ name: value }), headerList, body (text),
//                     json (parsed body or undefined), maxBytes (the page's cap on the answer, or
//                     undefined) }. An answer body over maxBytes rejects with "The answer was too
//                     large.", as the host does.
//   h.requestsTo(method, pathname)
//   h.route(method, pathname, answer)   answer for http|fetch on SERVICE_ORIGIN + pathname (query
//                     ignored for matching). answer is one of:
//                       { status, body }   body: object/array -> JSON text, string -> as is,
//                                           undefined -> no body ("" text)
//                       { reject: 'text' } the host's fetch rejects with that text
//                       function(req) -> answer (may be async)
//                       a Deferred (h.defer()): the request waits until the test settles it.
//                     Unrouted paths answer 404. URLs outside the two service origins reject with
//                     "url not allowed on the configured scope: <url>", like the host.
//   h.on(cmd, handler)   replace the answer of a command or facility op. handler(args, h) returns
//                     the value (may be async); throwing a string rejects with that string. A
//                     Deferred works too (settle with d.resolve(value) / d.reject(text)).
//   h.fail(cmd, text)    make cmd reject with text from now on; h.fail(cmd, null) clears it.
//   h.defer()         { promise, resolve(x), reject(text), called: Promise<args|req> }
//   h.emit(event, payload)   deliver a host event to the page's subscribed handlers.
//   h.waitFor(fn, ms) poll until fn() is truthy (returns its value).
//   h.waitForCall(cmd, pred?)  wait for a call (args) to cmd, matching pred.
//   h.waitForRequest(method, pathname, pred?)
//   h.clipboard       { text, html, altText } last written; h.clipboardWrites: each write in order.
//   h.opened          URLs opened through opener|open_url (rejects "Not allowed to open url <url>"
//                     outside mailto:, tel:, http://, https://).
//   h.notifications   { title, body } shown; h.notifyPermission: { granted: true, request: 'granted' }.
//   h.autostart       { enabled, ignoreChanges }: ignoreChanges true -> enable/disable resolve but
//                     change nothing.
//   h.win             the simulated window, physical pixels:
//                       { x, y }                 outer position (top-left of the frame)
//                       { width, height }        inner (client) size
//                       frame { left, top, right, bottom }   frame thickness
//                       scale                    scale factor
//                       min { width, height }    logical minimum (null: none)
//                       monitor { name, position, size, workArea: { position, size }, scaleFactor }
//                                                or null (current_monitor answers null)
//                     set_size/set_min_size take logical px (x scale, rounded); the client area
//                     never gets smaller than the minimum.
//   h.text(selector)  textContent of the first match ('' when none).  h.count(selector)
//   h.waitText(selector, textOrRegExp)   wait until the first match's textContent matches.
//   h.waitGone(selector)                  wait until nothing matches.
//   h.load()          load the page (index.html); h.reload() reloads it.
//   h.close()
//
// The page server answers every unknown path with index.html, like the program's bundle.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchChromium } from '../support/chromium.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const pageDir = process.env.KESTROVA_PAGE_DIR || path.resolve(here, '../../page');

export const PAGE_DIST = process.env.PAGE_DIST || path.resolve(here, '../../build/page-dist');
export const SERVICE_ORIGIN = (process.env.KESTROVA_SERVICE_ORIGIN || 'http://127.0.0.1:47615').replace(/\/+$/, '');
export const STAGING_ORIGIN = (process.env.KESTROVA_STAGING_ORIGIN || 'http://127.0.0.1:47616').replace(/\/+$/, '');
export const DEFAULT_TIME = '2026-03-02T09:00:00.000Z';
export const DEFAULT_FEED = 'https://example.test/cal/secretname.ics';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.json': 'application/json',
};

function startServer(dir) {
  const server = http.createServer((req, res) => {
    const urlPath = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/+/, '');
    let file = path.resolve(dir, urlPath || 'index.html');
    if (!file.startsWith(path.resolve(dir)) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      file = path.join(dir, 'index.html');
    }
    res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

export function defer() {
  let resolve;
  let reject;
  let markCalled;
  const d = {
    deferred: true,
    promise: new Promise((res, rej) => {
      resolve = res;
      reject = rej;
    }),
    called: new Promise((res) => {
      markCalled = res;
    }),
  };
  d.promise.catch(() => {});
  d.resolve = (v) => resolve(v);
  d.reject = (text) => reject(text);
  d._arrive = (x) => markCalled(x);
  return d;
}

// Runs in the page before its script: the fake bridge, top frame only.
function installFake(opts) {
  if (window.top !== window) return;
  if (opts.storage && !sessionStorage.getItem('__kvSeeded')) {
    for (const [k, v] of Object.entries(opts.storage)) localStorage.setItem(k, v);
    sessionStorage.setItem('__kvSeeded', '1');
  }
  if (opts.randomBytes) {
    const real = crypto.getRandomValues.bind(crypto);
    let used = false;
    crypto.getRandomValues = (arr) => {
      if (used) return real(arr);
      used = true;
      for (let i = 0; i < arr.length; i++) arr[i] = opts.randomBytes[i % opts.randomBytes.length];
      return arr;
    };
  }
  const host = window.__kvFakeHost;
  const subs = new Map();
  let nextId = 1;
  async function call(cmd, args) {
    const answer = await host(cmd, args === undefined ? {} : JSON.parse(JSON.stringify(args)));
    if (answer.ok) return answer.value;
    throw answer.error;
  }
  window.__KESTROVA__ = {
    label: 'main',
    invoke: (cmd, args) => call(cmd, args),
    async listen(event, handler) {
      await call('listen', { event });
      const id = nextId++;
      subs.set(id, { event, handler });
      return id;
    },
    async unlisten(id) {
      subs.delete(id);
      await call('unlisten', { id });
      return null;
    },
  };
  Object.defineProperty(window, '__kvFakeEmit', {
    value(event, payload) {
      let n = 0;
      for (const s of [...subs.values()]) {
        if (s.event === event) {
          n++;
          s.handler({ event, payload });
        }
      }
      return n;
    },
  });
}

function defaultWindow() {
  const scale = 1;
  const frame = { left: 8, top: 31, right: 8, bottom: 8 };
  const width = 460;
  const height = 660;
  const work = { position: { x: 0, y: 0 }, size: { width: 1920, height: 1040 } };
  return {
    x: 1920 - 12 - (width + frame.left + frame.right),
    y: 1040 - 12 - (height + frame.top + frame.bottom),
    width,
    height,
    frame,
    scale,
    min: null,
    monitor: {
      name: 'Monitor 1',
      position: { x: 0, y: 0 },
      size: { width: 1920, height: 1080 },
      workArea: work,
      scaleFactor: scale,
    },
  };
}

const GRANTED = new Set([
  'window|outer_position', 'window|inner_position', 'window|outer_size', 'window|inner_size',
  'window|scale_factor', 'window|title', 'window|is_visible', 'window|is_focused',
  'window|is_minimized', 'window|is_maximized', 'window|is_resizable', 'window|is_decorated',
  'window|current_monitor', 'window|primary_monitor', 'window|available_monitors',
  'window|set_size', 'window|set_min_size', 'window|set_position', 'window|center',
  'app|name', 'app|version', 'app|identifier', 'event|emit',
  'autostart|enable', 'autostart|disable', 'autostart|is_enabled',
  'clipboard|write_text', 'clipboard|write_html', 'http|fetch',
  'notification|is_permission_granted', 'notification|request_permission', 'notification|notify',
  'opener|open_url',
]);
const COMMANDS = new Set(['start_sign_in', 'save_session', 'get_session', 'sign_out']);

function toHttpAnswer(spec) {
  if (spec && typeof spec.reject === 'string') throw spec.reject;
  const status = spec && typeof spec.status === 'number' ? spec.status : 200;
  let body = spec ? spec.body : undefined;
  if (body === undefined || body === null) body = '';
  else if (typeof body !== 'string') body = JSON.stringify(body);
  return { status, ok: status >= 200 && status <= 299, body };
}

function makeHandle(context, page, pageUrl, opts) {
  const h = {
    page,
    errors: [],
    consoleErrors: [],
    calls: [],
    requests: [],
    stored: opts.session === undefined ? null : opts.session,
    clipboard: { text: null, html: null, altText: null },
    clipboardWrites: [],
    opened: [],
    notifications: [],
    notifyPermission: { granted: true, request: 'granted' },
    autostart: { enabled: opts.autostart === true, ignoreChanges: false },
    win: { ...defaultWindow(), ...(opts.window || {}) },
    routes: new Map(),
    handlers: new Map(),
    failures: new Map(),
  };

  const service = opts.service || {};
  h.route = (method, pathname, answer) => {
    h.routes.set(`${method.toUpperCase()} ${pathname}`, answer);
  };
  h.route('GET', '/api/identities', { status: 200, body: { identities: service.identities || [] } });
  h.route('GET', '/api/blockers/server', { status: 200, body: { enabled: service.blocking === true } });
  h.route('PUT', '/api/blockers/server', { status: 200, body: {} });
  h.route('GET', '/api/feed', { status: 200, body: { url: service.feedUrl || DEFAULT_FEED } });
  h.route('GET', '/api/bookings', { status: 200, body: { bookings: service.bookings || [] } });
  for (const [key, answer] of Object.entries(opts.routes || {})) {
    const [method, pathname] = key.split(' ');
    h.route(method, pathname, answer);
  }
  h.on = (cmd, handler) => h.handlers.set(cmd, handler);
  for (const [cmd, handler] of Object.entries(opts.commands || {})) h.on(cmd, handler);
  h.fail = (cmd, text) => {
    if (text === null || text === undefined) h.failures.delete(cmd);
    else h.failures.set(cmd, text);
  };
  h.defer = defer;
  h.callsOf = (cmd) => h.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  h.requestsTo = (method, pathname) =>
    h.requests.filter((r) => r.method === method.toUpperCase() && r.pathname === pathname);

  async function answerHttp(args) {
    const url = String(args.url);
    let parsed;
    try {
      parsed = new URL(url);
    } catch {
      throw `url not allowed on the configured scope: ${url}`;
    }
    if (parsed.origin !== new URL(SERVICE_ORIGIN).origin && parsed.origin !== new URL(STAGING_ORIGIN).origin) {
      throw `url not allowed on the configured scope: ${url}`;
    }
    const headerList = Array.isArray(args.headers) ? args.headers : [];
    const headers = {};
    for (const [name, value] of headerList) headers[name] = value;
    let json;
    if (typeof args.body === 'string') {
      try {
        json = JSON.parse(args.body);
      } catch {
        json = undefined;
      }
    }
    const req = {
      method: String(args.method || 'GET').toUpperCase(),
      url,
      path: parsed.pathname + parsed.search,
      pathname: parsed.pathname,
      query: parsed.searchParams,
      headers,
      headerList,
      body: args.body,
      json,
      maxBytes: args.maxBytes,
    };
    h.requests.push(req);
    let spec = h.routes.get(`${req.method} ${req.pathname}`);
    if (spec === undefined) return toHttpAnswer({ status: 404, body: { error: 'not found' } });
    if (typeof spec === 'function') spec = await spec(req);
    if (spec && spec.deferred) {
      spec._arrive(req);
      spec = await spec.promise.catch((text) => ({ reject: String(text) }));
    }
    const answer = toHttpAnswer(spec);
    // Like the host: a body over the request's cap is refused, not handed over.
    if (typeof args.maxBytes === 'number' && Buffer.byteLength(answer.body, 'utf8') > args.maxBytes) {
      throw 'The answer was too large.';
    }
    return answer;
  }

  function clampToMin(w) {
    if (!w.min) return;
    w.width = Math.max(w.width, Math.round(w.min.width * w.scale));
    w.height = Math.max(w.height, Math.round(w.min.height * w.scale));
  }

  function monitorOf(w) {
    return w.monitor ? JSON.parse(JSON.stringify(w.monitor)) : null;
  }

  // Default behaviour of every command and granted operation.
  function builtin(cmd, args) {
    const w = h.win;
    switch (cmd) {
      case 'listen':
      case 'unlisten':
        return cmd === 'listen' ? 1 : null;
      case 'get_session':
        return h.stored;
      case 'save_session':
        h.stored = args.session;
        return null;
      case 'sign_out':
        h.stored = null;
        return null;
      case 'start_sign_in':
        if (typeof args.challenge !== 'string' || !/^[A-Za-z0-9_-]{43}$/.test(args.challenge)) {
          throw 'invalid args `challenge` for command `start_sign_in`: not a proof-key challenge';
        }
        return null;
      case 'http|fetch':
        return answerHttp(args);
      case 'clipboard|write_text':
        h.clipboard = { text: args.text, html: null, altText: null };
        h.clipboardWrites.push({ text: args.text });
        return null;
      case 'clipboard|write_html':
        h.clipboard = { text: null, html: args.html, altText: args.altText === undefined ? null : args.altText };
        h.clipboardWrites.push({ html: args.html, altText: args.altText });
        return null;
      case 'opener|open_url': {
        const url = String(args.url);
        if (!/^(mailto:|tel:|http:\/\/|https:\/\/)/.test(url)) throw `Not allowed to open url ${url}`;
        h.opened.push(url);
        return null;
      }
      case 'notification|is_permission_granted':
        return h.notifyPermission.granted;
      case 'notification|request_permission':
        return h.notifyPermission.request;
      case 'notification|notify':
        h.notifications.push({ title: args.title, body: args.body });
        return null;
      case 'set_tray_status':
        return null;
      case 'autostart|is_enabled':
        return h.autostart.enabled;
      case 'autostart|enable':
      case 'autostart|disable':
        if (!h.autostart.ignoreChanges) h.autostart.enabled = cmd === 'autostart|enable';
        return null;
      case 'app|name':
        return 'Kestrova';
      case 'app|version':
        return '0.2.2';
      case 'app|identifier':
        return 'io.kestrova.windows';
      case 'event|emit':
        return null;
      case 'window|outer_position':
        return { x: w.x, y: w.y };
      case 'window|inner_position':
        return { x: w.x + w.frame.left, y: w.y + w.frame.top };
      case 'window|outer_size':
        return { width: w.width + w.frame.left + w.frame.right, height: w.height + w.frame.top + w.frame.bottom };
      case 'window|inner_size':
        return { width: w.width, height: w.height };
      case 'window|scale_factor':
        return w.scale;
      case 'window|title':
        return 'Kestrova';
      case 'window|is_visible':
      case 'window|is_focused':
      case 'window|is_resizable':
      case 'window|is_decorated':
        return true;
      case 'window|is_minimized':
      case 'window|is_maximized':
        return false;
      case 'window|current_monitor':
      case 'window|primary_monitor':
        return monitorOf(w);
      case 'window|available_monitors':
        return w.monitor ? [monitorOf(w)] : [];
      case 'window|set_size':
        w.width = Math.round(args.width * w.scale);
        w.height = Math.round(args.height * w.scale);
        clampToMin(w);
        return null;
      case 'window|set_min_size':
        w.min = { width: args.width, height: args.height };
        clampToMin(w);
        return null;
      case 'window|set_position':
        w.x = args.x;
        w.y = args.y;
        return null;
      case 'window|center': {
        if (!w.monitor) return null;
        const wa = w.monitor.workArea;
        const ow = w.width + w.frame.left + w.frame.right;
        const oh = w.height + w.frame.top + w.frame.bottom;
        w.x = wa.position.x + Math.round((wa.size.width - ow) / 2);
        w.y = wa.position.y + Math.round((wa.size.height - oh) / 2);
        return null;
      }
      default:
        if (cmd.includes('|')) throw `${cmd} not allowed`;
        throw `Command ${cmd} not found`;
    }
  }

  async function dispatch(cmd, args) {
    h.calls.push({ cmd, args });
    if (h.failures.has(cmd)) throw h.failures.get(cmd);
    if (cmd.includes('|') && !GRANTED.has(cmd)) throw `${cmd} not allowed`;
    if (!cmd.includes('|') && cmd !== 'listen' && cmd !== 'unlisten' && !COMMANDS.has(cmd)) {
      throw `Command ${cmd} not found`;
    }
    const handler = h.handlers.get(cmd);
    if (handler && handler.deferred) {
      handler._arrive(args);
      return handler.promise;
    }
    if (typeof handler === 'function') return handler(args, h);
    return builtin(cmd, args);
  }

  h.dispatch = async (cmd, args) => {
    try {
      return { ok: true, value: (await dispatch(cmd, args)) ?? null };
    } catch (e) {
      return { ok: false, error: typeof e === 'string' ? e : String(e && e.message ? e.message : e) };
    }
  };

  h.emit = (event, payload = null) =>
    page.evaluate(([e, p]) => window.__kvFakeEmit(e, p), [event, payload]);

  h.waitFor = async (fn, ms = 5000) => {
    const end = Date.now() + ms;
    for (;;) {
      const v = await fn();
      if (v) return v;
      if (Date.now() > end) throw new Error(`waitFor timed out: ${fn}`);
      await new Promise((r) => setTimeout(r, 10));
    }
  };
  h.waitForCall = (cmd, pred = () => true, ms) =>
    h.waitFor(() => h.calls.find((c) => c.cmd === cmd && pred(c.args))?.args, ms);
  h.waitForRequest = (method, pathname, pred = () => true, ms) =>
    h.waitFor(() => h.requestsTo(method, pathname).find(pred), ms);

  h.text = async (selector) => {
    const loc = page.locator(selector).first();
    return (await loc.count()) ? (await loc.textContent()) ?? '' : '';
  };
  h.waitText = (selector, expected, ms) =>
    h.waitFor(async () => {
      const t = await h.text(selector);
      return (expected instanceof RegExp ? expected.test(t) : t === expected) ? t || true : false;
    }, ms).catch(async () => {
      throw new Error(`waitText ${selector}: wanted ${expected}, have ${JSON.stringify(await h.text(selector))}`);
    });
  h.waitGone = (selector, ms) => h.waitFor(async () => (await page.locator(selector).count()) === 0, ms);
  h.count = (selector) => page.locator(selector).count();
  h.load = () => page.goto(pageUrl);
  h.reload = () => page.reload();
  h.close = () => context.close();
  return h;
}

export async function startEnv() {
  if (!fs.existsSync(path.join(PAGE_DIST, 'index.html'))) {
    throw new Error(`no built page in ${PAGE_DIST} (set PAGE_DIST)`);
  }
  const server = await startServer(PAGE_DIST);
  const base = `http://127.0.0.1:${server.address().port}`;
  const browser = await launchChromium(pageDir);

  async function open(opts = {}) {
    const context = await browser.newContext({
      viewport: { width: 900, height: 640 },
      ...(opts.contextOptions || {}),
    });
    const page = await context.newPage();
    const h = makeHandle(context, page, `${base}/index.html`, opts);
    page.on('pageerror', (e) => h.errors.push(`pageerror: ${e.message}`));
    page.on('console', (m) => {
      if (m.type() === 'error') h.consoleErrors.push(m.text());
    });
    await page.exposeFunction('__kvFakeHost', (cmd, args) => h.dispatch(cmd, args));
    await page.addInitScript(installFake, {
      storage: opts.storage || null,
      randomBytes: opts.randomBytes || null,
    });
    if (opts.init) await page.addInitScript(opts.init);
    if (opts.clock) {
      const time = opts.clock === true || !opts.clock.time ? DEFAULT_TIME : opts.clock.time;
      // Installed clocks run in real time; pause so only the test moves time.
      await page.clock.install({ time: new Date(Date.parse(time) - 1000) });
      await page.clock.pauseAt(new Date(time));
    }
    if (opts.goto !== false) await h.load();
    return h;
  }

  // Opens a page, runs fn(h), fails on uncaught page errors, always closes.
  async function run(opts, fn) {
    const h = await open(opts);
    try {
      await fn(h);
      if (h.errors.length) throw new Error(`page errors: ${h.errors.join('; ')}`);
    } finally {
      await h.close();
    }
  }

  return {
    base,
    browser,
    open,
    run,
    async close() {
      await browser.close();
      await new Promise((r) => server.close(r));
    },
  };
}
