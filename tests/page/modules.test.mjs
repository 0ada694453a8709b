// The page's modules import one way: no import circle, and every module loads on its own (a
// module caught in a circle may run before a binding it reads at load time exists).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { launchChromium } from '../support/chromium.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const pageDir = process.env.KESTROVA_PAGE_DIR || path.resolve(here, '../../page');
const srcDir = path.join(pageDir, 'src');
const require = createRequire(path.join(pageDir, 'package.json'));

// Relative imports of a module's text: import/export ... from '...', import '...', import('...').
export function importsOf(source) {
  const found = [];
  const patterns = [
    /\b(?:import|export)\s[^'";]*?\bfrom\s*['"]([^'"]+)['"]/g,
    /\bimport\s*['"]([^'"]+)['"]/g,
    /\bimport\s*\(\s*['"]([^'"]+)['"]\s*\)/g,
  ];
  const code = source.replace(/\/\*[\s\S]*?\*\//g, '').replace(/(^|[^:])\/\/.*$/gm, '$1');
  for (const re of patterns) for (const m of code.matchAll(re)) found.push(m[1]);
  return found.filter((s) => s.startsWith('.'));
}

// The graph of the .js modules in a folder: { 'core.js': ['state.js', ...] }.
export function moduleGraph(dir) {
  const graph = {};
  for (const name of fs.readdirSync(dir).filter((f) => f.endsWith('.js')).sort()) {
    const text = fs.readFileSync(path.join(dir, name), 'utf8');
    graph[name] = importsOf(text)
      .map((spec) => path.relative(dir, path.resolve(dir, spec)))
      .filter((target) => target.endsWith('.js'));
  }
  return graph;
}

// The first import circle found, as a list of modules (first == last), or null.
export function findCycle(graph) {
  const state = new Map();
  const stack = [];
  const visit = (node) => {
    state.set(node, 'open');
    stack.push(node);
    for (const next of graph[node] || []) {
      if (state.get(next) === 'open') return [...stack.slice(stack.indexOf(next)), next];
      if (!state.has(next)) {
        const cycle = visit(next);
        if (cycle) return cycle;
      }
    }
    stack.pop();
    state.set(node, 'done');
    return null;
  };
  for (const node of Object.keys(graph)) {
    if (!state.has(node)) {
      const cycle = visit(node);
      if (cycle) return cycle;
    }
  }
  return null;
}

test('the circle finder finds circles and passes a one-way graph', () => {
  const cases = [
    { graph: { 'a.js': ['b.js'], 'b.js': ['c.js'], 'c.js': [] }, cycle: null },
    { graph: { 'a.js': ['b.js'], 'b.js': ['a.js'] }, cycle: ['a.js', 'b.js', 'a.js'] },
    { graph: { 'm.js': ['a.js'], 'a.js': ['b.js', 'c.js'], 'b.js': [], 'c.js': ['d.js'], 'd.js': ['a.js'] },
      cycle: ['a.js', 'c.js', 'd.js', 'a.js'] },
    { graph: { 'a.js': ['a.js'] }, cycle: ['a.js', 'a.js'] },
  ];
  for (const c of cases) assert.deepEqual(findCycle(c.graph), c.cycle);
});

test('import lines are read in every form the page uses', () => {
  const source = `import './style.css';
import { a,
  b } from './a.js';
import * as host from "./host.js";
export { c } from './c.js';
// import { d } from './commented.js';
const later = () => import('./lazy.js');
import x from 'vite';`;
  assert.deepEqual(importsOf(source).sort(), ['./a.js', './c.js', './host.js', './lazy.js', './style.css']);
});

test('the page modules import one way', () => {
  const graph = moduleGraph(srcDir);
  assert.ok(Object.keys(graph).length >= 10, `modules found: ${Object.keys(graph)}`);
  const cycle = findCycle(graph);
  assert.equal(cycle, null, `import circle: ${cycle && cycle.join(' → ')}`);
  // The view table is main.js's: the core imports no view.
  const views = ['setup.js', 'home.js', 'settings.js', 'frames.js'];
  for (const view of views) {
    assert.ok(!graph['core.js'].includes(view), `core.js imports ${view}`);
    for (const other of views) assert.ok(!graph[view].includes(other), `${view} imports ${other}`);
  }
  assert.ok(!graph['api.js'].includes('signin.js'), 'the service client imports sign-in');
});

let server;
let browser;
before(async () => {
  const { createServer } = await import(pathToFileURL(require.resolve('vite')).href);
  server = await createServer({
    root: pageDir,
    configFile: path.join(pageDir, 'vite.config.js'),
    logLevel: 'error',
    server: { host: '127.0.0.1', port: 0, strictPort: false, hmr: false, watch: null },
    optimizeDeps: { noDiscovery: true, include: [] },
  });
  await server.listen();
  browser = await launchChromium(pageDir);
});
after(async () => {
  await browser?.close();
  await server?.close();
});

test('every page module loads on its own', async () => {
  const base = server.resolvedUrls.local[0].replace(/\/$/, '');
  const modules = Object.keys(moduleGraph(srcDir)).filter((m) => m !== 'main.js');
  for (const name of modules) {
    const context = await browser.newContext();
    try {
      const page = await context.newPage();
      const errors = [];
      page.on('pageerror', (e) => errors.push(e.message));
      // A blank document of the dev server's origin, with no page script in it.
      await page.route(`${base}/blank.html`, (route) => route.fulfill({ contentType: 'text/html', body: '<!doctype html><title>t</title>' }));
      await page.goto(`${base}/blank.html`);
      const outcome = await page.evaluate(async ([env, url]) => {
        try {
          await import(env); // the build-time constants, as the dev server defines them
          const m = await import(url);
          return { ok: true, exports: Object.keys(m).length };
        } catch (e) {
          return { ok: false, error: `${e.name}: ${e.message}` };
        }
      }, [`${base}/@vite/env`, `${base}/src/${name}`]);
      assert.deepEqual({ name, ...outcome, exports: undefined }, { name, ok: true, exports: undefined },
        `${name}: ${outcome.error}`);
      assert.ok(outcome.exports > 0, `${name} exports nothing`);
      assert.deepEqual(errors, [], name);
    } finally {
      await context.close();
    }
  }
});
