// Window size and position per view, on the harness's simulated window.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startEnv } from './harness.mjs';
import { SESSION, SETUP_DONE } from './views-fixtures.mjs';

let env;
before(async () => { env = await startEnv(); });
after(async () => { await env?.close(); });

// Frame 8/31/8/8 around a 460 by 660 client area: outer 476 by 699.
const HOME_AT = (x, y) => ({ x, y, width: 460, height: 660, min: { width: 360, height: 480 } });
const FULL_HD = { name: 'A', position: { x: 0, y: 0 }, size: { width: 1920, height: 1080 },
  workArea: { position: { x: 0, y: 0 }, size: { width: 1920, height: 1040 } }, scaleFactor: 1 };

const positions = (h) => h.callsOf('window|set_position').length;

async function openAtHome() {
  const h = await env.open({ session: SESSION, storage: SETUP_DONE });
  await h.page.locator('.home').waitFor();
  // Start-up fits setup, then home; wait for both to end.
  await h.waitFor(() => positions(h) >= 2 && h.callsOf('window|set_size').some((a) => a.width === 460));
  await h.waitFor(() => h.calls.at(-1).cmd === 'window|set_position' || !h.calls.at(-1).cmd.startsWith('window|'));
  return h;
}

// Runs a navigation and waits for its fit (each fit ends with one set_position).
async function step(h, action, fits = 1) {
  const before = positions(h);
  const callMark = h.calls.length;
  await action();
  await h.waitFor(() => positions(h) >= before + fits);
  return h.calls.slice(callMark).filter((c) => c.cmd.startsWith('window|'));
}

const click = (h, selector, text) => () => h.page.locator(selector, { hasText: text }).first().click();
const go = {
  settings: (h) => click(h, '.menurow', 'Settings'),
  help: (h) => click(h, '.btn', 'Help'),
  calendar: (h) => click(h, '.tile', 'Calendar'),
  propose: (h) => click(h, '.tile', 'Propose times'),
  home: (h) => click(h, '.back', 'Back'),
  signOut: (h) => click(h, '.btn', 'Sign out'),
};

const CASES = [
  { name: 'home to settings', steps: ['settings'],
    inner: [640, 660], min: [640, 520], pos: [1252, 329] },
  { name: 'settings to help only grows', steps: ['settings', 'help'], noResizeOnLast: true,
    inner: [640, 660], min: [520, 520], pos: [1252, 329] },
  { name: 'calendar back to home', steps: ['calendar', 'home'],
    inner: [460, 660], min: [360, 480], pos: [1432, 329] },
  { name: 'sign-out from settings to setup keeps the taller height', steps: ['settings', 'signOut'],
    inner: [900, 660], min: [760, 520], pos: [992, 329] },
  { name: 'home to propose at scale 1.5', steps: ['propose'], sizeArgs: { width: 1000, height: 680 },
    window: { scale: 1.5, width: 690, height: 990, x: 2162, y: 687, min: { width: 360, height: 480 },
      monitor: { ...FULL_HD, size: { width: 2880, height: 1800 }, scaleFactor: 1.5,
        workArea: { position: { x: 0, y: 0 }, size: { width: 2880, height: 1728 } } } },
    inner: [1500, 1020], min: [760, 520], pos: [1352, 657] },
  { name: 'new left edge left of the work area', steps: ['calendar'], window: HOME_AT(10, 329),
    inner: [1040, 700], min: [760, 520], pos: [0, 289] },
  { name: 'bottom-right corner beyond the work area', steps: ['settings'], window: HOME_AT(1800, 900),
    inner: [640, 660], min: [640, 520], pos: [1264, 341] },
  { name: 'window larger than a work area off the origin', steps: ['calendar'],
    window: { ...HOME_AT(2400, 100), monitor: { ...FULL_HD, position: { x: 1920, y: 0 },
      workArea: { position: { x: 1920, y: 0 }, size: { width: 1000, height: 600 } } } },
    inner: [1040, 700], min: [760, 520], pos: [1920, 0] },
  { name: 'no monitor: the corner rule alone', steps: ['calendar'], window: { ...HOME_AT(10, 329), monitor: null },
    inner: [1040, 700], min: [760, 520], pos: [-570, 289] },
];

for (const c of CASES) {
  test(`fit: ${c.name}`, async () => {
    const h = await openAtHome();
    try {
      Object.assign(h.win, HOME_AT(1432, 329), { monitor: FULL_HD }, c.window || {});
      let calls;
      for (const name of c.steps) calls = await step(h, go[name](h));
      assert.deepEqual([h.win.width, h.win.height], c.inner, 'client area');
      assert.deepEqual([h.win.min.width, h.win.min.height], c.min, 'minimum');
      assert.deepEqual([h.win.x, h.win.y], c.pos, 'position');
      const sizes = calls.filter((x) => x.cmd === 'window|set_size').map((x) => x.args);
      if (c.noResizeOnLast) assert.deepEqual(sizes, []);
      if (c.sizeArgs) assert.deepEqual(sizes, [c.sizeArgs]);
      assert.deepEqual(h.errors, []);
    } finally {
      await h.close();
    }
  });
}

test('start-up fits setup exactly, then home', async () => {
  const h = await openAtHome();
  try {
    assert.deepEqual(h.callsOf('window|set_size').map((a) => [a.width, a.height]), [[900, 640], [460, 660]]);
    assert.deepEqual(h.callsOf('window|set_min_size').map((a) => [a.width, a.height]), [[760, 520], [360, 480]]);
  } finally {
    await h.close();
  }
});

test('the same view again leaves the window alone, also while a fit is under way', async () => {
  const h = await openAtHome();
  try {
    // Hold the settings fit at its first window call, then render settings again.
    const held = h.defer();
    h.on('window|outer_position', held);
    await go.settings(h)();
    await held.called;
    await h.page.getByRole('switch', { name: 'Start Kestrova when Windows starts' }).click();
    await h.waitFor(() => h.callsOf('autostart|is_enabled').length >= 2);
    await h.page.locator('.toggle.on[aria-label="Start Kestrova when Windows starts"]').waitFor();
    h.handlers.delete('window|outer_position');
    held.resolve({ x: h.win.x, y: h.win.y });
    await h.waitFor(() => positions(h) === 3);

    // The user resizes the window; another render of settings keeps that size.
    h.win.width = 800;
    const mark = h.calls.length;
    await h.page.getByRole('switch', { name: 'Start Kestrova when Windows starts' }).click();
    await h.page.locator('.toggle:not(.on)[aria-label="Start Kestrova when Windows starts"]').waitFor();
    assert.deepEqual(h.calls.slice(mark).filter((c) => c.cmd.startsWith('window|')), []);
    assert.equal(h.callsOf('window|outer_position').length, 3);
    assert.equal(h.win.width, 800);
  } finally {
    await h.close();
  }
});

const OPS = ['window|outer_position', 'window|outer_size', 'window|scale_factor', 'window|inner_size',
  'window|set_min_size', 'window|set_size', 'window|current_monitor', 'window|set_position'];
const READS = ['window|outer_position', 'window|outer_size', 'window|scale_factor', 'window|inner_size',
  'window|current_monitor'];

test('a failing window operation ends the fit quietly and is not retried for that view', async () => {
  for (const op of OPS) {
    const h = await openAtHome();
    try {
      h.fail(op, 'window refused');
      const mark = h.calls.length;
      await go.settings(h)();
      await h.waitFor(() => h.calls.slice(mark).some((c) => c.cmd === op));
      await h.page.locator('.shell').waitFor();
      h.fail(op, null);
      // Another render of settings tries nothing; the next view fits again.
      await h.page.getByRole('switch', { name: 'Start Kestrova when Windows starts' }).click();
      await h.page.locator('.toggle.on').last().waitFor();
      const helpMark = h.calls.length;
      const helpFit = await step(h, go.help(h));
      const settingsFit = h.calls.slice(mark, helpMark).filter((c) => c.cmd.startsWith('window|'));
      const failedAt = settingsFit.findIndex((c) => c.cmd === op);
      // Nothing after the failure but the read sent together with it (reads go out in pairs).
      const after = settingsFit.slice(failedAt + 1).map((c) => c.cmd);
      assert.ok(failedAt >= 0 && after.length <= 1 && after.every((cmd) => READS.includes(cmd)),
        `${op}: nothing after the failure: ${settingsFit.map((c) => c.cmd)}`);
      assert.equal(helpFit[0].cmd, 'window|outer_position', op);
      assert.deepEqual(h.errors, [], op);
      assert.equal(await h.text('.error'), '', op);
    } finally {
      await h.close();
    }
  }
});
