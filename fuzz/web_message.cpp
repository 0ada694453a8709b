// The WebView2 backend's framing of bridge calls, answers and events (shell/win/webview2/
// web_message.h). The call text comes from the page.
#include "fuzz_check.h"
#include "shell/win/utf16.h"
#include "shell/win/webview2/web_message.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using namespace kv::shell::win::wv2;

bool digits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  // A call: one to fifteen digits, a line break, the message; nothing else.
  const auto call = split_web_message(text);
  const std::size_t cut = text.find('\n');
  const bool framed = cut != std::string::npos && cut >= 1 && cut <= 15 &&
                      digits(std::string_view(text).substr(0, cut));
  FUZZ_CHECK(call.has_value() == framed);
  if (call) {
    FUZZ_CHECK(call->id == text.substr(0, cut));
    FUZZ_CHECK(call->message.data() == text.data() + cut + 1);
    FUZZ_CHECK(call->message.size() == size - cut - 1);
    // The answer goes back under the same number, whatever it holds.
    const std::string reply = web_message_reply(call->id, std::string(call->message));
    const auto back = split_web_message(reply);
    FUZZ_CHECK(back && back->id == call->id && back->message == call->message);
  }

  // An event: name and payload split at the first zero byte. The page reads it as a JSON array
  // of the name and the payload, and never as an answer.
  const std::size_t zero = text.find('\0');
  const std::string event = text.substr(0, zero);
  const std::string payload = zero == std::string::npos ? std::string() : text.substr(zero + 1);
  const std::string out = web_message_event(event, payload);
  FUZZ_CHECK(out.rfind("e\n", 0) == 0);
  FUZZ_CHECK(!split_web_message(out));
  const auto array = nlohmann::json::parse(out.substr(2), nullptr, false);
  FUZZ_CHECK(!array.is_discarded() && array.is_array() && array.size() == 2);
  FUZZ_CHECK(array[0].is_string());
  const auto expected = nlohmann::json::parse(payload, nullptr, false);
  FUZZ_CHECK(expected.is_discarded() ? array[1].is_null() : array[1] == expected);
  // A well-formed name arrives unchanged.
  if (kv::shell::win::utf16_units(event)) FUZZ_CHECK(array[0] == event);
  return 0;
}
