// The host's reading of the page's bridge messages, and the answers it writes back.
#include "fuzz_check.h"
#include "shell/bridge_message.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {
constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto read = kv::shell::read_bridge_message(text, kKey, 64 * 1024);
  if (auto* call = std::get_if<kv::shell::BridgeCall>(&read)) {
    FUZZ_CHECK(!call->cmd.empty());
    FUZZ_CHECK(call->args.is_object());
    auto reparsed = nlohmann::json::parse(call->args_json, nullptr, false);
    FUZZ_CHECK(!reparsed.is_discarded());
    FUZZ_CHECK(reparsed == call->args);
    // A command's value goes back inside the answer; the answer is always JSON.
    auto answer = nlohmann::json::parse(kv::shell::bridge_answer(true, call->args_json), nullptr, false);
    FUZZ_CHECK(!answer.is_discarded() && answer["ok"] == true);
  } else {
    FUZZ_CHECK(!std::get<std::string>(read).empty());
  }
  // Rejection texts and values of any bytes still make a readable answer.
  std::string text_copy(text);
  for (bool ok : {true, false}) {
    auto answer = nlohmann::json::parse(kv::shell::bridge_answer(ok, text_copy), nullptr, false);
    FUZZ_CHECK(!answer.is_discarded());
    FUZZ_CHECK(answer.is_object() && answer.contains("ok"));
  }
  return 0;
}
