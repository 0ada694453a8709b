// The scripts placed into the top frame of the private origin before the page's own script, for
// both backends.
#pragma once

#include <string>

namespace kv::shell {

struct BridgeNames {
  std::string handler;      // the script message handler, registered in the bridge's own world only
  std::string dispatch;     // hidden global of the page's world through which the host delivers events
  std::string call_event;   // DOM event: a call from the page's world to the bridge's
  std::string reply_event;  // DOM event: the answer back
};

struct BridgeScripts {
  // Runs in an isolated script world: holds the per-launch key and the message channel, which no
  // script of the page (nor any frame) can reach or replace.
  std::string bridge_world;
  // Runs in the page's world: the page's API object (`window.__KESTROVA__`), events and the
  // Notification replacement. It never sees the key; it hands calls to the bridge's world as text.
  std::string page_world;
};

// How the bridge's world reaches the host: WebKitGTK's script message handler (with replies), or
// WebView2's web messages (answers and events posted back as strings).
enum class BridgeTransport { webkit, webview2 };

BridgeScripts bridge_scripts(const BridgeNames& names, const std::string& key, const std::string& label,
                             BridgeTransport transport = BridgeTransport::webkit);

// For engines whose document scripts run in every frame and in the page's own world (WebView2):
// both parts in one script that does nothing unless it runs in the top document at `origin`
// ("http://host"). `names.handler` is not used. The result holds the key: wipe it when added.
std::string top_document_script(const BridgeNames& names, const std::string& key, const std::string& label,
                                const std::string& origin);

// For engines that offer no way to refuse `window.print()` (WebView2): a script for every
// document that replaces `print` with one that does nothing, also in the blank documents of the
// frames a document makes by script. The engine must run it before any of the document's own.
std::string print_refusal_script();

}  // namespace kv::shell
