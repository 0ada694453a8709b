// A page of another origin, open in the user's browser, tries the service's dev controls the ways
// a browser allows without asking: a form that posts itself and "simple" fetches with text or
// form bodies, plus a JSON fetch that needs the service's consent. None may change anything.
// Usage: node --test dev_controls.browser.mjs   (env DEVSERVICE, KESTROVA_PAGE_DIR)
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { skip, listen, startService, launchChromium, serviceApi } from './browser_harness.mjs';

const EMAIL = 'ada@example.com';

// Each attempt reports "sent" once the service answered (an opaque answer still counts) or the
// browser's error, so the test knows the requests really went out.
function hostilePage(serviceOrigin) {
  const service = JSON.stringify(serviceOrigin);
  const email = JSON.stringify(EMAIL);
  return `<!doctype html><meta charset="utf-8"><body>
  <iframe name="sink" id="sink"></iframe>
  <form id="form" method="POST" enctype="text/plain" target="sink"
        action=${JSON.stringify(serviceOrigin + '/dev/bookings')}>
    <input name='{"email":${email.replaceAll('"', '&quot;')},"inviteeName":"Mallory","x":"' value='"}'>
  </form>
  <script>
    const service = ${service};
    const outcome = (p) => p.then(() => 'sent', (e) => 'error: ' + e.message);
    window.attempts = (async () => {
      const results = {};
      results.formPost = await new Promise((resolve) => {
        document.getElementById('sink').addEventListener('load', () => resolve('sent'), { once: true });
        document.getElementById('form').submit();
      });
      results.textRevoke = await outcome(fetch(service + '/dev/revoke', { method: 'POST', mode: 'no-cors',
        headers: { 'Content-Type': 'text/plain' }, body: JSON.stringify({ email: ${email} }) }));
      results.formSession = await outcome(fetch(service + '/dev/session', { method: 'POST', mode: 'no-cors',
        body: new URLSearchParams({ email: 'mallory@example.com' }) }));
      results.jsonBroken = await outcome(fetch(service + '/dev/identities/broken', { method: 'POST',
        headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ email: ${email} }) }));
      results.readLog = await fetch(service + '/dev/requests').then((r) => r.text(), (e) => 'error: ' + e.message);
      return results;
    })();
  </script>`;
}

let browser, hostile, service;

before(async () => {
  if (skip) return;
  hostile = await listen((req, res) => {
    res.setHeader('Content-Type', 'text/html');
    res.end(hostilePage(service.origin));
  });
  service = await startService();
  browser = await launchChromium();
});

after(async () => {
  if (browser) await browser.close();
  if (service) service.child.kill('SIGTERM');
  hostile?.close();
});

test('a page of another origin changes nothing through the dev controls', { skip }, async () => {
  const api = serviceApi(service);
  const { token } = (await api('POST', '/dev/session', { body: { email: EMAIL } })).json;
  await api('GET', '/api/identities', { token });  // something in the request log to steal

  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${hostile.address().port}/`);
  const results = await page.evaluate(() => window.attempts);
  // The simple requests reached the service; the JSON one was stopped at the preflight.
  assert.equal(results.formPost, 'sent');
  assert.equal(results.textRevoke, 'sent');
  assert.equal(results.formSession, 'sent');
  assert.match(results.jsonBroken, /^error: /);
  assert.match(results.readLog, /^error: /);
  await page.close();

  assert.equal((await api('GET', '/api/identities', { token })).status, 200, 'the token was revoked');
  const accounts = (await api('GET', '/dev/state')).json.accounts;
  assert.deepEqual(accounts.map((a) => a.email), [EMAIL]);
  assert.deepEqual(accounts[0].bookings, []);
  assert.ok(accounts[0].identities.every((i) => i.tokenErrorMessage === null), JSON.stringify(accounts[0].identities));

  // The log the page tried to read never holds the token.
  const log = JSON.stringify((await api('GET', '/dev/requests')).json);
  assert.ok(log.includes('Bearer sha256:'), log);
  assert.ok(!log.includes(token), 'the request log shows the bearer token');
});
