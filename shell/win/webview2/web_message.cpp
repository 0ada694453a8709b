/*
 * Splits a page's call into number and message and builds the reply and event strings, keeping no
 * state between calls.
 */
#include "shell/win/webview2/web_message.h"

#include <nlohmann/json.hpp>

namespace kv::shell::win::wv2 {

std::optional<WebMessageCall> split_web_message(std::string_view text) {
  const std::size_t cut = text.find('\n');
  if (cut == std::string_view::npos || cut == 0 || cut > 15) return std::nullopt;
  for (std::size_t i = 0; i < cut; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  }
  // Only the id is copied; message points into the caller's text, which must outlive the result.
  return WebMessageCall{std::string(text.substr(0, cut)), text.substr(cut + 1)};
}

std::string web_message_reply(const std::string& id, const std::string& answer_json) { return id + "\n" + answer_json; }

std::string web_message_event(const std::string& event, const std::string& payload_json) {
  using nlohmann::json;
  json payload = json::parse(payload_json, nullptr, false);
  if (payload.is_discarded()) payload = nullptr;
  // Invalid UTF-8 is replaced here; the default handler would throw.
  return "e\n" + json::array({event, payload}).dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace kv::shell::win::wv2
