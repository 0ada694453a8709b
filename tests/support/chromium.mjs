// The browser the JavaScript tests drive through playwright-core: Debian's Chromium headless shell
// (package chromium-headless-shell), the same engine without the full browser around it, which
// runs the browser tests in about a third of the time and less than half the CPU. CHROMIUM names
// another build.
import path from 'node:path';
import { createRequire } from 'node:module';

export const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--in-process-gpu',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// Launches the browser with playwright-core from the page's own packages (`pageDir`).
export function launchChromium(pageDir) {
  const require = createRequire(path.join(pageDir, 'package.json'));
  const { chromium } = require('playwright-core');
  return chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium-headless-shell',
    args: CHROMIUM_ARGS,
    headless: true,
  });
}
