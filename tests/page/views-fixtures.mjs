// Shared fixtures for the view, frame, booking and window tests.
import { SERVICE_ORIGIN, STAGING_ORIGIN } from './harness.mjs';

export const SESSION = { token: 'tok-1', email: 'ada@example.test' };
export const SETUP_DONE = { [`kv.setupDone.${SESSION.email}`]: '1' };

export function identity(overrides = {}) {
  return {
    email: 'work@example.test',
    label: 'Work',
    slug: 'work',
    provider: 'google',
    publicToken: 'pt-work',
    eventTypes: [],
    tokenErrorMessage: null,
    disconnectedAt: null,
    ...overrides,
  };
}

export const eventType = (name, slug, durationMin) => ({ name, slug, durationMin });

// A service page stand-in: records the messages it receives and can post to its parent.
export const FAKE_SERVICE_PAGE = `<!doctype html><html><body>service page
<script>
window.received = [];
addEventListener('message', (e) => received.push({ origin: e.origin, data: e.data }));
</script></body></html>`;

// Serve the stand-in for every address on both service origins (frames load from there).
export async function serveServicePages(page) {
  for (const origin of [SERVICE_ORIGIN, STAGING_ORIGIN]) {
    await page.route(`${origin}/**`, (route) =>
      route.fulfill({ status: 200, contentType: 'text/html', body: FAKE_SERVICE_PAGE }));
  }
}

// The loaded frame whose address starts with the prefix (waits for its script).
export async function frameAt(h, prefix) {
  const frame = await h.waitFor(() => h.page.frames().find((f) => f.url().startsWith(prefix)));
  await frame.waitForFunction(() => Array.isArray(window.received));
  return frame;
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
