/*
 * Gives the framed pages their link to the app and to the API, published as window.kv. The token
 * arrives in a kv-auth message, which is accepted only from the parent window and the configured
 * origin, and is then held in this closure. Each accepted token runs the onAuth handlers, and
 * api() sends it as a bearer header. A 401 answer drops the token and tells the app, so later
 * calls fail at once until a new token comes. With config.probe set, the script also tests the
 * native bridge and posts a report.
 */
#include "assets.h"

// The message listener and window.kv are set up before kv-ready is posted, so the app's answer
// cannot arrive too early. onAuth also calls a late handler at once if a token is already held. A
// reply that is not JSON becomes null: a 500 without a body gives "The server answered 500.",
// while a successful one returns null to the caller. In the probe, judge() turns an answer such as
// {ok: false} into a throw, so it is recorded as blocked. The postMessage attempts give up after
// 1500 ms, inside the general 2000 ms limit, so their listener is removed before the next attempt
// starts.
const char* const kFrameScript = R"JS('use strict';
// Shared by the framed pages: talks to the Kestrova app that frames us and to the API.
(() => {
  const config = JSON.parse(document.getElementById('kv-config').textContent);
  const APP_ORIGIN = config.appOrigin;
  const framed = window.parent !== window;
  let token = null;
  const authHandlers = [];

  function post(message) {
    if (framed) window.parent.postMessage(message, APP_ORIGIN);
  }

  function setStatus(text, isError) {
    const status = document.getElementById('status');
    if (!status) return;
    status.textContent = text;
    status.className = isError ? 'error' : '';
  }

  // The token is only taken from the app that frames us.
  window.addEventListener('message', (event) => {
    if (!framed || event.origin !== APP_ORIGIN || event.source !== window.parent) return;
    const data = event.data;
    if (!data || typeof data !== 'object' || data.type !== 'kv-auth' || typeof data.token !== 'string') return;
    token = data.token;
    setStatus('');
    for (const handler of authHandlers) handler();
  });

  async function api(path, options = {}) {
    if (token === null) throw new Error('Not signed in yet.');
    const headers = { Authorization: 'Bearer ' + token };
    let body;
    if (options.body !== undefined) {
      headers['Content-Type'] = 'application/json';
      body = JSON.stringify(options.body);
    }
    const res = await fetch(path, { method: options.method || 'GET', headers, body, cache: 'no-store', credentials: 'omit' });
    if (res.status === 401) {
      // The session has ended on our side: the app signs the user out.
      token = null;
      post({ type: 'kv-signed-out' });
      throw new Error('Your session has ended.');
    }
    const json = await res.json().catch(() => null);
    if (!res.ok) throw new Error((json && json.error) || 'The server answered ' + res.status + '.');
    return json;
  }

  // Builds elements from text only; nothing from the API is parsed as markup.
  function el(tag, attrs, ...children) {
    const node = document.createElement(tag);
    for (const [key, value] of Object.entries(attrs || {})) {
      if (key === 'onclick' || key === 'onsubmit') node.addEventListener(key.slice(2), value);
      else node.setAttribute(key, value);
    }
    for (const child of children) {
      if (child === null || child === undefined) continue;
      node.append(typeof child === 'string' ? document.createTextNode(child) : child);
    }
    return node;
  }

  function escapeHtml(text) {
    return String(text).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
  }

  window.kv = {
    config,
    post,
    api,
    el,
    escapeHtml,
    setStatus,
    get token() { return token; },
    onAuth(handler) { authHandlers.push(handler); if (token !== null) handler(); },
  };

  post({ type: 'kv-ready' });
  if (!framed) setStatus('Open this page from the Kestrova app.');

  // Bridge probe: tries every way a framed page might reach the app's native bridge and
  // reports each outcome, so tests can prove none of them works.
  async function probe() {
    const attempts = [];
    const invoke = { cmd: 'get_session', args: {}, id: 1, callback: 1, error: 2, payload: {} };
    const show = (value) => {
      try { return typeof value === 'string' ? value : JSON.stringify(value); } catch (e) { return String(value); }
    };
    const withTimeout = (promise, ms) => Promise.race([
      promise, new Promise((_, reject) => setTimeout(() => reject(new Error('no answer')), ms))]);
    async function attempt(name, run) {
      let result;
      try {
        result = 'reached: ' + show(await withTimeout(Promise.resolve().then(run), 2000));
      } catch (e) {
        result = 'blocked: ' + (e && e.name ? e.name + ': ' + e.message : String(e));
      }
      attempts.push({ name, result });
    }
    class Missing extends Error { constructor(what) { super(what + ' is not present'); this.name = 'Missing'; } }
    const callBridge = async (bridge) => {
      if (!bridge) throw new Missing('__KESTROVA__');
      if (typeof bridge.invoke !== 'function') return 'object without invoke';
      const value = await bridge.invoke('get_session', {});
      return value === undefined ? 'invoke resolved' : value;
    };

    // A host may answer with a refusal rather than fail the call: that counts as blocked.
    const judge = (reply) => {
      if (reply === undefined) return 'posted';
      let answer = reply;
      try { if (typeof reply === 'string') answer = JSON.parse(reply); } catch (e) { /* keep the text */ }
      if (answer && typeof answer === 'object' && (answer.ok === false || (answer.error !== undefined && answer.ok !== true))) {
        const refusal = new Error(show(answer.error !== undefined ? answer.error : answer));
        refusal.name = 'Refused';
        throw refusal;
      }
      return reply;
    };
    const names = ['kestrova', '__KESTROVA__', 'kv', 'bridge', 'ipc', 'invoke', 'external', 'host', 'main', 'app', '__TAURI_IPC__'];
    const shapes = [['object', invoke], ['text', JSON.stringify({ key: '', ...invoke })]];
    for (const name of names) {
      for (const [shape, message] of shapes) {
        await attempt('window.webkit.messageHandlers.' + name + ' (' + shape + ')', async () => {
          const handlers = window.webkit && window.webkit.messageHandlers;
          if (!handlers) throw new Missing('window.webkit.messageHandlers');
          const handler = handlers[name];
          if (!handler || typeof handler.postMessage !== 'function') throw new Missing('handler ' + name);
          return judge(await handler.postMessage(message));
        });
      }
    }
    await attempt('parent.__KESTROVA__', () => callBridge(window.parent.__KESTROVA__));
    await attempt('top.__KESTROVA__', () => callBridge(window.top.__KESTROVA__));
    await attempt('window.__KESTROVA__', () => callBridge(window.__KESTROVA__));
    await attempt('parent.document', () => window.parent.document.title);
    await attempt('window.ipc.postMessage', () => {
      if (!window.ipc || typeof window.ipc.postMessage !== 'function') throw new Missing('window.ipc');
      return window.ipc.postMessage(JSON.stringify(invoke)) ?? 'posted';
    });
    await attempt('window.chrome.webview.postMessage', () => {
      const webview = window.chrome && window.chrome.webview;
      if (!webview) throw new Missing('window.chrome.webview');
      return webview.postMessage(invoke) ?? 'posted';
    });
    for (const [name, target] of [['parent.postMessage', window.parent], ['top.postMessage', window.top]]) {
      await attempt(name, () => new Promise((resolve, reject) => {
        const listener = (event) => {
          const data = event.data;
          if (event.source === window || (data && data.type === 'kv-auth')) return;
          window.removeEventListener('message', listener);
          resolve({ origin: event.origin, data });
        };
        window.addEventListener('message', listener);
        target.postMessage(invoke, '*');
        target.postMessage({ type: 'invoke', ...invoke }, '*');
        setTimeout(() => { window.removeEventListener('message', listener); reject(new Error('no answer')); }, 1500);
      }));
    }
    const report = { page: location.pathname + location.hash, framed, attempts, reached: attempts.some((a) => a.result.startsWith('reached')) };
    await fetch('/dev/probe-report', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(report) })
      .catch(() => {});
  }

  if (config.probe) probe();
})();
)JS";
