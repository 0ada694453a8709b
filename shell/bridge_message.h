// Reading the page's bridge messages and their arguments. Portable: the backends hand the raw
// message text here and get back a call to route or the text to refuse it with.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace kv::shell {

// Bridge messages above this size are refused unread.
inline constexpr std::size_t kMaxBridgeMessage = 4u * 1024u * 1024u;
// Nor are messages nested deeper than this (the message object counts as one level): JSON
// values are written out recursively.
inline constexpr std::size_t kMaxBridgeNesting = 128;

struct BridgeCall {
  std::string cmd;
  nlohmann::json args;    // always an object
  std::string args_json;  // the page's own text of that object, as it was sent

  BridgeCall() = default;
  BridgeCall(const BridgeCall&) = default;
  BridgeCall(BridgeCall&&) noexcept = default;
  BridgeCall& operator=(const BridgeCall&) = default;
  BridgeCall& operator=(BridgeCall&&) noexcept = default;
  // The arguments may carry a session or a sign-in code: they are wiped when the call is gone.
  ~BridgeCall() { wipe(); }
  void wipe();
};

// A message is the JSON text {"key": <launch key>, "cmd": <name>, "args": <object>}, each member
// once. Returns the call, or the refusal text. The arguments' text is handed on as the page wrote
// it, so the commands judge exactly what was sent (a member named twice, for one).
std::variant<BridgeCall, std::string> read_bridge_message(std::string_view text, std::string_view key,
                                                          std::size_t max_bytes = kMaxBridgeMessage);

// The answer sent back to the page: {"ok":true,"value":…} or {"ok":false,"error":"…"}. A value
// is JSON text of our own, passed on as written; one that is not JSON becomes a refusal.
std::string bridge_answer(bool ok, const std::string& value_or_error);

// Reads a facility operation's arguments with the same texts the commands use.
class ArgReader {
 public:
  ArgReader(std::string op, const nlohmann::json& args) : op_(std::move(op)), args_(args) {}
  std::optional<std::string> string(const char* key);
  std::optional<std::string> optional_string(const char* key);  // absent or null: ""
  std::optional<double> number(const char* key);
  bool has(const char* key) const { return args_.contains(key) && !args_.at(key).is_null(); }
  const nlohmann::json* raw(const char* key) const;
  const std::string& error() const { return error_; }
  void fail(const char* key, const std::string& inner);

 private:
  std::string op_;
  const nlohmann::json& args_;
  std::string error_;
};

std::string describe_json_type(const nlohmann::json& value);

}  // namespace kv::shell
