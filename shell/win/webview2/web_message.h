// The strings the bridge script and the host exchange as WebView2 web messages. A call arrives as
// "<n>\n<bridge message>" (n: the script's call number, 1 to 15 digits); its answer goes back as
// "<n>\n<answer JSON>"; an event goes to the page as "e\n[<event>, <payload>]".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kv::shell::win::wv2 {

struct WebMessageCall {
  std::string id;
  std::string_view message;  // the bridge message, inside the text given to split_web_message
};

// The call number and the message; nullopt for anything else.
std::optional<WebMessageCall> split_web_message(std::string_view text);

std::string web_message_reply(const std::string& id, const std::string& answer_json);

// `payload_json` that is not JSON goes as null.
std::string web_message_event(const std::string& event, const std::string& payload_json);

}  // namespace kv::shell::win::wv2
