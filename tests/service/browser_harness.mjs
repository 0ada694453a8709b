// What the service's browser tests share: the devservice on a free port, small local web servers
// for would-be pages, Chromium through playwright-core, and a JSON client for the service.
// Environment: DEVSERVICE (the service binary), KESTROVA_PAGE_DIR (where playwright-core lives).
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { launchChromium as launchBrowserFrom } from '../support/chromium.mjs';

const pageDir = process.env.KESTROVA_PAGE_DIR;
const devservice = process.env.DEVSERVICE;
const playwrightPath = pageDir && path.join(pageDir, 'node_modules', 'playwright-core');

// A reason to skip, or false.
export const skip = !playwrightPath || !fs.existsSync(playwrightPath) ? 'playwright-core is not installed in page/' : false;

export function listen(handler) {
  return new Promise((resolve) => {
    const server = http.createServer(handler);
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

export async function startService(args = []) {
  const child = spawn(devservice, ['--port', '0', ...args], { stdio: ['ignore', 'pipe', 'inherit'] });
  // The first line names the origin, the second the file with the dev controls' secret.
  const [line, secretLine] = await new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    const seen = [];
    lines.on('line', (text) => {
      seen.push(text);
      if (seen.length === 2) resolve(seen);
    });
    child.once('exit', () => reject(new Error('devservice exited')));
  });
  const origin = line.replace('kestrova-devservice listening on ', '').trim();
  const secretPath = secretLine.replace('dev controls take the secret in ', '').replace(/ \(header .*$/, '');
  const secret = fs.readFileSync(secretPath, 'utf8').trim();
  return { child, origin, secret };
}

export function launchChromium() {
  return launchBrowserFrom(pageDir);
}

// A JSON client for the service (a test process, no page: it sends no Origin), with the dev
// controls' secret as the user who started the service has it.
export function serviceApi({ origin, secret }) {
  return async function api(method, pathname, { token, body } = {}) {
    const headers = { 'X-Kestrova-Dev-Secret': secret };
    if (token) headers.Authorization = `Bearer ${token}`;
    if (body !== undefined) headers['Content-Type'] = 'application/json';
    const res = await fetch(origin + pathname, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
    return { status: res.status, json: await res.json() };
  };
}
