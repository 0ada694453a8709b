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
  std::string args_json;  // the same object as JSON text, members in the page's order
};

// A message is the JSON text {"key": <launch key>, "cmd": <name>, "args": <object>}. Returns the
// call, or the refusal text.
std::variant<BridgeCall, std::string> read_bridge_message(std::string_view text, std::string_view key,
                                                          std::size_t max_bytes = kMaxBridgeMessage);

// The answer sent back to the page: {"ok":true,"value":…} or {"ok":false,"error":"…"}.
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
