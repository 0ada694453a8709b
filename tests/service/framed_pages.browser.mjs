// The framed service pages in a real browser: a stand-in app frames them, answers
// "kv-ready" with "kv-auth", and records what the pages send back.
// Usage: node --test framed_pages.browser.mjs   (env DEVSERVICE, KESTROVA_PAGE_DIR)
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { skip, listen, startService, launchChromium, serviceApi } from './browser_harness.mjs';

// Serves the stand-in app page: one frame and a record of the messages it gets.
function appPage(serviceOrigin, framePath, token) {
  return `<!doctype html><meta charset="utf-8"><body><script>
    window.received = [];
    window.token = ${JSON.stringify(token)};
    const frame = document.createElement('iframe');
    frame.src = ${JSON.stringify(serviceOrigin + framePath)};
    frame.style.width = '800px'; frame.style.height = '600px';
    window.addEventListener('message', (event) => {
      if (event.origin !== ${JSON.stringify(serviceOrigin)} || event.source !== frame.contentWindow) return;
      window.received.push(event.data);
      if (event.data && event.data.type === 'kv-ready' && window.token)
        frame.contentWindow.postMessage({ type: 'kv-auth', token: window.token }, ${JSON.stringify(serviceOrigin)});
    });
    document.body.append(frame);
  </script>`;
}

let browser, app, other, service;

before(async () => {
  if (skip) return;
  // Two would-be apps: the real one (the app origin) and a stranger on another port.
  const serve = (req, res) => {
    const url = new URL(req.url, 'http://x');
    res.setHeader('Content-Type', 'text/html');
    res.end(appPage(service.origin, url.searchParams.get('frame'), url.searchParams.get('token')));
  };
  app = await listen(serve);
  other = await listen(serve);
  service = await startService(['--app-origin', `http://127.0.0.1:${app.address().port}`, '--probe-bridge']);
  browser = await launchChromium();
});

after(async () => {
  if (browser) await browser.close();
  if (service) service.child.kill('SIGTERM');
  app?.close();
  other?.close();
});

const api = (...args) => serviceApi(service)(...args);

async function openApp(server, framePath, token) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const query = `frame=${encodeURIComponent(framePath)}&token=${encodeURIComponent(token)}`;
  await page.goto(`http://127.0.0.1:${server.address().port}/?${query}`);
  return { page, errors, frame: page.frameLocator('iframe') };
}

const waitFor = (page, type) =>
  page.waitForFunction((t) => window.received.find((m) => m && m.type === t), type, { timeout: 10000 }).then((h) => h.jsonValue());

test('the app pages speak the frame protocol with the app that frames them', { skip }, async () => {
  const { token } = (await api('POST', '/dev/session', { body: { email: 'ada@example.com' } })).json;
  const identity = (await api('GET', '/api/identities', { token })).json.identities[0];
  const link = `${service.origin}/book/${identity.publicToken}/intro`;

  const { page, errors, frame } = await openApp(app, '/app/#/event-types', token);
  await waitFor(page, 'kv-ready');
  await frame.locator('#copy-link:not([disabled])').waitFor();
  await frame.locator('#event-types').waitFor();

  await frame.locator('#copy-link').click();
  assert.deepEqual(await waitFor(page, 'kv-copy'), { type: 'kv-copy', text: link });

  await frame.locator('#copy-html').click();
  assert.deepEqual(await waitFor(page, 'kv-copy-html'), { type: 'kv-copy-html', html: `<a href="${link}">Intro call</a>`, text: link });

  await frame.locator('#open-link').click();
  const open = await waitFor(page, 'kv-open');
  assert.match(open.url, /^https:\/\//);

  await frame.locator('#event-type-name').fill('Coffee <chat>');
  await frame.locator('#add-event-type').click();
  await waitFor(page, 'kv-changed');
  const names = (await api('GET', '/api/event-types', { token })).json.eventTypes.map((e) => e.name);
  assert.ok(names.includes('Coffee <chat>'), names.join(', '));
  await frame.locator('#event-types li', { hasText: 'Coffee <chat>' }).waitFor();

  await frame.locator('#sign-out').click();
  await waitFor(page, 'kv-signed-out');
  assert.equal((await api('GET', '/api/identities', { token })).status, 401);
  assert.deepEqual(errors, []);

  // The probe found no way to the native bridge from here (there is none in a plain browser).
  let report;
  for (let tries = 0; !report && tries < 100; ++tries) {
    report = (await api('GET', '/dev/probe-report')).json.reports.find((r) => r.page.startsWith('/app/'));
    if (!report) await new Promise((r) => setTimeout(r, 200));
  }
  assert.ok(report, 'the probe reported');
  assert.equal(report.reached, false, JSON.stringify(report.attempts));
  assert.ok(report.attempts.some((a) => a.name === 'parent.__KESTROVA__' && a.result.startsWith('blocked: ')));
  await page.close();
});

test('no other origin can frame them', { skip }, async () => {
  const { token } = (await api('POST', '/dev/session', { body: { email: 'bob@example.com' } })).json;
  const page = await browser.newPage();
  const query = `frame=${encodeURIComponent('/app/#/calendar')}&token=${encodeURIComponent(token)}`;
  const refused = page.waitForEvent('console', (m) => /frame-ancestors/.test(m.text()));
  await page.goto(`http://127.0.0.1:${other.address().port}/?${query}`);
  await refused;
  assert.equal(await page.frameLocator('iframe').locator('#copy-link').count(), 0);
  assert.deepEqual(await page.evaluate(() => window.received), []);
  await page.close();
});

test('the support chat takes the token and greets the user', { skip }, async () => {
  const { token } = (await api('POST', '/dev/session', { body: { email: 'chat@example.com' } })).json;
  const { page, frame } = await openApp(app, '/support/chat', token);
  await waitFor(page, 'kv-ready');
  await frame.locator('#messages', { hasText: 'chat@example.com' }).waitFor();
  await frame.locator('#open-link').click();
  assert.equal((await waitFor(page, 'kv-open')).url, 'https://example.com/help');
  await page.close();
});
