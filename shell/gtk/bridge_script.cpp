/*
 * Builds the script that gives the page its side of the bridge, by filling four values into a
 * fixed text. In the page, invoke sends the key, command and arguments as one JSON string and
 * turns the reply into a value or a thrown string. Events come the other way: the host calls the
 * global named by dispatch, which runs the matching listeners from a copy of the list, so a
 * handler may unlisten meanwhile, and an error in one does not stop the rest. Notifications and
 * links for a new window go out through the same invoke.
 */
#include "shell/gtk/bridge_script.h"

#include <nlohmann/json.hpp>

namespace kv::shell::gtk {

namespace {

// Kept in one piece so it reads as the script it is. The host fills the four placeholders with
// JSON string literals.
constexpr const char* kScript = R"JS((() => {
  'use strict';
  const HANDLER = @HANDLER@, KEY = @KEY@, DISPATCH = @DISPATCH@, LABEL = @LABEL@;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[HANDLER];
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const text = (e) => (typeof e === 'string' ? e : String(e && e.message !== undefined ? e.message : e));

  // Every call settles exactly once, with a value or a plain string.
  function invoke(cmd, args) {
    let message;
    try {
      message = JSON.stringify({ key: KEY, cmd, args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(text(e));
    }
    if (typeof message !== 'string') return Promise.reject('arguments cannot be sent');
    return post(message).then((reply) => {
      let answer;
      try { answer = JSON.parse(reply); } catch (e) { throw 'no answer from the host'; }
      if (!answer || typeof answer !== 'object') throw 'no answer from the host';
      if (answer.ok) return answer.value === undefined ? null : answer.value;
      throw typeof answer.error === 'string' ? answer.error : 'call failed';
    }, (e) => { throw text(e); });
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
    invoke('opener|open_url', { url: url.href }).catch(() => {});
  });
})();
)JS";

// Replaces the first match alone, which is enough because each placeholder stands once in the
// script, on its line of constants. Text without a match is left as it is, so a renamed
// placeholder would stay in the script unfilled.
void replace(std::string& s, const std::string& what, const std::string& with) {
  const auto at = s.find(what);
  if (at != std::string::npos) s.replace(at, what.size(), with);
}

}  // namespace

// The arguments have to be valid UTF-8, as dump() throws on other bytes. If the page has no
// message handler under the name given as handler, the script returns early and defines none of
// its globals.
std::string bridge_script(const std::string& handler, const std::string& key, const std::string& dispatch,
                          const std::string& label) {
  std::string s = kScript;
  // dump() adds the quotes and escapes, so the label main becomes LABEL = "main" and a quote
  // inside a value stays part of its string. Each search starts at the beginning again, so a value
  // must not contain the placeholder of a later step.
  replace(s, "@HANDLER@", nlohmann::json(handler).dump());
  replace(s, "@KEY@", nlohmann::json(key).dump());
  replace(s, "@DISPATCH@", nlohmann::json(dispatch).dump());
  replace(s, "@LABEL@", nlohmann::json(label).dump());
  return s;
}

}  // namespace kv::shell::gtk
