/*
 * Turns fixed script templates into the text an engine runs before a page's own scripts. A page
 * call is numbered, sent as a DOM event to the bridge's script, wrapped there with the key and
 * posted to the host; the answer comes back as a second event, and its number finds the waiting
 * promise. Both scripts must therefore be filled with the same event names, and the bridge's
 * listener must be in place before the page's first call, which is otherwise rejected at once.
 * Link clicks and page notifications travel the same channel as ordinary commands. The script that
 * disables printing stands apart and needs no filling in.
 */
#include "shell/bridge_script.h"

#include <string>

#include <nlohmann/json.hpp>

#include "shell/bridge_message.h"
#include "shell/wipe.h"

namespace kv::shell {

namespace {

// Both scripts are kept in one piece so they read as the scripts they are. The host fills the
// @NAME@ placeholders with JSON string literals.
//
// Between the worlds only strings travel, as the `detail` of DOM events on the document: a call
// is "<id>\n<command as JSON>\n<arguments as JSON>" (an empty part is left out of the message), its
// answer "<id>\n<the host's answer JSON>". The bridge's world cancels each call event it takes,
// so the page's side knows it was heard.

constexpr const char* kBridgeWorld = R"JS((() => {
  'use strict';
  const HANDLER = @HANDLER@, KEY = @KEY@, CALL = @CALL@, REPLY = @REPLY@, LIMIT = @LIMIT@, DISPATCH = @DISPATCH@;
  // The engine's message channel: post(message) resolves with the host's answer text.
  const post = @TRANSPORT@;
  // Written out now: where this script shares the page's world (WebView2), a replaced
  // JSON.stringify must never see the key.
  const KEY_JSON = JSON.stringify(KEY);
  const text = (e) => (typeof e === 'string' ? e : String(e && e.message !== undefined ? e.message : e));
  const refusal = (e) => JSON.stringify({ ok: false, error: text(e) });

  // One call to the host; resolves with its answer text, never rejects. The host reads the
  // message strictly (valid JSON, each member once), so the page's parts cannot add to it.
  function send(cmdText, argsText) {
    if (!post) return Promise.resolve(refusal('host bridge unavailable'));
    let message = '{"key":' + KEY_JSON;
    if (cmdText !== '') message += ',"cmd":' + cmdText;
    if (argsText !== '') message += ',"args":' + argsText;
    message += '}';
    // Each UTF-16 unit is at least one byte of the host's limit: a message this long would be
    // refused there anyway, after the engine had copied it into the host's process.
    if (message.length > LIMIT) return Promise.resolve(refusal('message too large'));
    return post(message).then(
      (reply) => (typeof reply === 'string' ? reply : refusal('no answer from the host')),
      (e) => refusal(e));
  }

  document.addEventListener(CALL, (e) => {
    const detail = e.detail;
    if (typeof detail !== 'string') return;
    const first = detail.indexOf('\n');
    const second = first < 0 ? -1 : detail.indexOf('\n', first + 1);
    if (second < 0) return;
    e.preventDefault();
    const id = detail.slice(0, first);
    send(detail.slice(first + 1, second), detail.slice(second + 1)).then((answer) => {
      document.dispatchEvent(new CustomEvent(REPLY, { detail: id + '\n' + answer }));
    });
  });

  // Links that would open a new window (or are clicked with Ctrl/Shift) go to the default handler.
  const OPENED = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.altKey || e.metaKey) return;
    const path = typeof e.composedPath === 'function' ? e.composedPath() : [e.target];
    const link = path.find((n) => n && n.localName === 'a' && typeof n.href === 'string' && n.href);
    if (!link) return;
    if (!(link.target === '_blank' || e.ctrlKey || e.shiftKey)) return;
    let url;
    try { url = new URL(link.href, document.baseURI); } catch (_) { return; }
    if (!OPENED.includes(url.protocol)) return;
    e.preventDefault();
    send('"opener|open_url"', JSON.stringify({ url: url.href }));
  });
})();
)JS";

constexpr const char* kPageWorld = R"JS((() => {
  'use strict';
  const CALL = @CALL@, REPLY = @REPLY@, DISPATCH = @DISPATCH@, LABEL = @LABEL@;
  // Taken before any page script runs, so the page's own calls keep working whatever it replaces.
  const stringify = JSON.stringify, parse = JSON.parse, apply = Reflect.apply, Custom = CustomEvent;
  const addListener = EventTarget.prototype.addEventListener, dispatchEvent = EventTarget.prototype.dispatchEvent;
  const text = (e) => (typeof e === 'string' ? e : String(e && e.message !== undefined ? e.message : e));
  const pending = Object.create(null);
  let nextCall = 1;

  apply(addListener, document, [REPLY, (e) => {
    const detail = e.detail;
    if (typeof detail !== 'string') return;
    const cut = detail.indexOf('\n');
    const id = detail.slice(0, cut);
    const call = pending[id];
    if (cut < 0 || !call) return;
    delete pending[id];
    let answer;
    try { answer = parse(detail.slice(cut + 1)); } catch (_) { answer = null; }
    if (!answer || typeof answer !== 'object') return call.reject('no answer from the host');
    if (answer.ok) call.resolve(answer.value === undefined ? null : answer.value);
    else call.reject(typeof answer.error === 'string' ? answer.error : 'call failed');
  }]);

  // Every call settles exactly once, with a value or a plain string.
  function invoke(cmd, args) {
    let cmdText, argsText;
    try {
      cmdText = stringify(cmd);
      argsText = stringify(args === undefined ? {} : args);
    } catch (e) {
      return Promise.reject(text(e));
    }
    const part = (t) => (typeof t === 'string' ? t : '');
    const id = String(nextCall++);
    return new Promise((resolve, reject) => {
      pending[id] = { resolve, reject };
      const event = new Custom(CALL, { detail: id + '\n' + part(cmdText) + '\n' + part(argsText), cancelable: true });
      if (apply(dispatchEvent, document, [event])) {
        delete pending[id];
        reject('host bridge unavailable');
      }
    });
  }

  const listeners = new Map();
  let nextId = 1;
  function listen(event, handler) {
    if (typeof handler !== 'function') return Promise.reject('handler must be a function');
    const id = nextId++;
    listeners.set(id, { event: String(event), handler });
    return Promise.resolve(id);
  }
  function unlisten(id) {
    listeners.delete(id);
    return Promise.resolve(null);
  }
  function deliver(event, payload) {
    for (const l of Array.from(listeners.values())) {
      if (l.event !== event) continue;
      try { l.handler({ event, payload }); } catch (e) { setTimeout(() => { throw e; }); }
    }
  }
  Object.defineProperty(window, DISPATCH, { value: deliver, enumerable: false, writable: false, configurable: false });
  Object.defineProperty(window, '__KESTROVA__', {
    value: Object.freeze({ label: LABEL, invoke, listen, unlisten }),
    enumerable: false, writable: false, configurable: false,
  });

  // Page notifications become native ones; permission is always granted.
  class HostNotification extends EventTarget {
    constructor(title, options) {
      super();
      const o = options || {};
      this.title = String(title);
      this.body = o.body === undefined ? '' : String(o.body);
      this.onclick = this.onshow = this.onclose = this.onerror = null;
      const args = { title: this.title };
      if (this.body) args.body = this.body;
      invoke('notification|notify', args).catch(() => {});
    }
    close() {}
    static get permission() { return 'granted'; }
    static requestPermission(callback) {
      if (typeof callback === 'function') callback('granted');
      return Promise.resolve('granted');
    }
  }
  Object.defineProperty(window, 'Notification', { value: HostNotification, writable: true, configurable: true });
})();
)JS";

// WebKitGTK: a script message handler with replies, present in the bridge's world only.
constexpr const char* kWebKitTransport = R"JS((() => {
    const handlers = window.webkit && window.webkit.messageHandlers;
    const channel = handlers && handlers[HANDLER];
    return channel ? channel.postMessage.bind(channel) : null;
  })())JS";

// WebView2: web messages both ways, as strings. A call goes out as "<n>\n<message>", its answer
// comes back as "<n>\n<answer>"; an event as "e\n[<event>, <payload>]", handed to the page's side.
// Everything used here is taken before any page script runs.
constexpr const char* kWebView2Transport = R"JS((() => {
    const view = window.chrome && window.chrome.webview;
    if (!view || typeof view.postMessage !== 'function') return null;
    const send = view.postMessage.bind(view), parse = JSON.parse, waiting = new Map();
    let next = 1;
    view.addEventListener('message', (e) => {
      const data = e.data;
      if (typeof data !== 'string') return;
      const cut = data.indexOf('\n');
      if (cut < 0) return;
      const head = data.slice(0, cut), body = data.slice(cut + 1);
      if (head === 'e') {
        let m;
        try { m = parse(body); } catch (_) { return; }
        const deliver = window[DISPATCH];
        if (Array.isArray(m) && typeof deliver === 'function') deliver(m[0], m[1]);
        return;
      }
      const done = waiting.get(head);
      if (!done) return;
      waiting.delete(head);
      done(body);
    });
    return (message) => new Promise((resolve) => {
      const id = String(next++);
      waiting.set(id, resolve);
      send(id + '\n' + message);
    });
  })())JS";

// Replaces each occurrence in place; a script without the placeholder is left as it was. `what`
// must not be empty, since an empty string is found at every position and the loop would not end.
void replace(std::string& s, const std::string& what, const std::string& with) {
  // The search goes on behind the inserted text, so a value containing its own placeholder cannot
  // loop. With "a@KEY@b" and a three-character value, the match is at 1 and the next search starts
  // at 4. A later call does scan text inserted by an earlier one.
  for (auto at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
    s.replace(at, what.size(), with);
}

// Yields the surrounding quotes too, so the templates write @KEY@ bare: the value a"b becomes
// "a\"b". Quotes, backslashes and line breaks are escaped and cannot end the literal early. The
// value must be valid UTF-8, or dump() throws.
std::string literal(const std::string& value) { return nlohmann::json(value).dump(); }

}  // namespace

// Fills fresh copies of the templates, so calls do not affect each other. The key goes into
// bridge_world alone; whoever receives the result holds the key in that string and has to treat it
// accordingly.
BridgeScripts bridge_scripts(const BridgeNames& names, const std::string& key, const std::string& label,
                             BridgeTransport transport) {
  BridgeScripts scripts{kBridgeWorld, kPageWorld};
  // Inserted as code, not as a literal: the template expects an expression that yields a post
  // function, or null when the engine's channel is absent. The transports read the HANDLER and
  // DISPATCH constants declared just above that place in the template.
  replace(scripts.bridge_world, "@TRANSPORT@",
          transport == BridgeTransport::webview2 ? kWebView2Transport : kWebKitTransport);
  // One list serves both scripts because a missing placeholder is no error: @HANDLER@ occurs only
  // in the bridge's script and @LABEL@ only in the page's. The call, reply and dispatch names have
  // to be equal on both sides, or calls and events find no listener.
  for (std::string* s : {&scripts.bridge_world, &scripts.page_world}) {
    replace(*s, "@HANDLER@", literal(names.handler));
    replace(*s, "@CALL@", literal(names.call_event));
    replace(*s, "@REPLY@", literal(names.reply_event));
    replace(*s, "@DISPATCH@", literal(names.dispatch));
    replace(*s, "@LABEL@", literal(label));
  }
  // Kept out of the loop above, so that the key is never put into the page's script, even if a
  // placeholder for it were added there.
  replace(scripts.bridge_world, "@KEY@", literal(key));
  // Written as the bare number 4194304, the default limit of read_bridge_message(). The script
  // counts UTF-16 units and the host counts bytes, so this check is only the coarser one:
  // 3,000,000 letters "é" pass here but make 6,000,000 bytes and are refused by the host.
  replace(scripts.bridge_world, "@LIMIT@", std::to_string(kMaxBridgeMessage));
  return scripts;
}

// Sealed (not writable, not configurable) so a page cannot put the engine's own back. A frame's
// blank first document is not one the engine runs document scripts in, so its window is sealed
// as its maker first reaches it; a window of another origin refuses the change, and its own
// document got this script from the engine.
constexpr const char* kPrintRefusal = R"JS((() => {
  'use strict';
  const nothing = function print() {};
  const define = Object.defineProperty, describe = Object.getOwnPropertyDescriptor;
  const seal = (w) => {
    try {
      define(w, 'print', { value: nothing, writable: false, enumerable: true, configurable: false });
    } catch (e) {
      // another origin's window, or one already sealed
    }
    return w;
  };
  seal(window);
  // What a frame element hands out, a window or a document, is sealed on the way.
  const windowOf = { contentWindow: (w) => w, contentDocument: (d) => d && d.defaultView };
  for (const type of [window.HTMLIFrameElement, window.HTMLFrameElement, window.HTMLObjectElement]) {
    for (const name of Object.keys(windowOf)) {
      const own = type && describe(type.prototype, name);
      if (!own || typeof own.get !== 'function' || !own.configurable) continue;
      const get = own.get;
      define(type.prototype, name, {
        get() {
          const value = get.call(this);
          const w = windowOf[name](value);
          if (w) seal(w);
          return value;
        },
        enumerable: own.enumerable,
        configurable: false,
      });
    }
  }
})();
)JS";

// The script has no placeholders, so each call returns the same text. It replaces a frame
// element's getters only where they exist and are still configurable. Running it twice in one
// window does no harm: the second attempt to define `print` throws and is caught, and the getters,
// no longer configurable, are skipped.
std::string print_refusal_script() { return kPrintRefusal; }

std::string top_document_script(const BridgeNames& names, const std::string& key, const std::string& label,
                                const std::string& origin) {
  BridgeScripts scripts = bridge_scripts(names, key, label, BridgeTransport::webview2);
  // The outer function is there so that `return` can skip both parts at once; it is not allowed at
  // the top level of a script. Each part is a complete statement ending in a semicolon, so they
  // can simply be joined, the bridge's first so that it listens before the page's part exists.
  std::string script = "(() => {\n  'use strict';\n  if (window.top !== window || location.origin !== " +
                       literal(origin) + ") return;\n" + scripts.bridge_world + scripts.page_world + "})();\n";
  // The joined script has its own copy by now. page_world is left alone because the key was never
  // filled into it.
  wipe_string(scripts.bridge_world);
  return script;
}

}  // namespace kv::shell
