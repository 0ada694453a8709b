#include "shell/bridge_message.h"

#include <cmath>

namespace kv::shell {

namespace {

// Compares without leaking where the first difference is.
bool equal_keys(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// True when brackets outside strings nest deeper than `limit`. Malformed text is left to the parser.
bool nested_too_deeply(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

}  // namespace

std::variant<BridgeCall, std::string> read_bridge_message(std::string_view text, std::string_view key,
                                                          std::size_t max_bytes) {
  if (text.size() > max_bytes) return std::string("message too large");
  if (nested_too_deeply(text, kMaxBridgeNesting)) return std::string("malformed message: nested too deeply");
  // Ordered: the application's commands decode their arguments in the page's order.
  nlohmann::ordered_json message = nlohmann::ordered_json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object()) return std::string("malformed message");
  auto k = message.find("key");
  if (key.empty() || k == message.end() || !k->is_string() || !equal_keys(k->get_ref<const std::string&>(), key))
    return std::string("message refused");
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty())
    return std::string("malformed message: the command name must be a non-empty string");
  BridgeCall call;
  call.cmd = cmd->get<std::string>();
  auto args = message.find("args");
  if (args == message.end() || args->is_null()) {
    call.args = nlohmann::json::object();
    call.args_json = "{}";
  } else if (args->is_object()) {
    call.args_json = args->dump();
    call.args = nlohmann::json::parse(call.args_json);
  } else {
    return "invalid args for command `" + call.cmd + "`: invalid type: " +
           describe_json_type(nlohmann::json::parse(args->dump())) + ", expected an object";
  }
  return call;
}

std::string bridge_answer(bool ok, const std::string& value_or_error) {
  // Ordered, so objects reach the page with their keys as the host wrote them (a Session: token
  // first).
  nlohmann::ordered_json answer = nlohmann::ordered_json::object();
  answer["ok"] = ok;
  if (ok) {
    auto value = nlohmann::ordered_json::parse(value_or_error, nullptr, false);
    if (value.is_discarded()) {
      answer["ok"] = false;
      answer["error"] = "the host produced an unreadable value";
    } else {
      answer["value"] = std::move(value);
    }
  } else {
    answer["error"] = value_or_error;
  }
  return answer.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string describe_json_type(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case nlohmann::json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case nlohmann::json::value_t::string: return "string " + value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "value";
  }
}

void ArgReader::fail(const char* key, const std::string& inner) {
  if (error_.empty()) error_ = "invalid args `" + std::string(key) + "` for command `" + op_ + "`: " + inner;
}

const nlohmann::json* ArgReader::raw(const char* key) const {
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

std::optional<std::string> ArgReader::string(const char* key) {
  const auto* v = raw(key);
  if (!v) {
    fail(key, "command " + op_ + " missing required key " + key);
    return std::nullopt;
  }
  if (!v->is_string()) {
    fail(key, "invalid type: " + describe_json_type(*v) + ", expected a string");
    return std::nullopt;
  }
  return v->get<std::string>();
}

std::optional<std::string> ArgReader::optional_string(const char* key) {
  const auto* v = raw(key);
  if (!v || v->is_null()) return std::string();
  if (!v->is_string()) {
    fail(key, "invalid type: " + describe_json_type(*v) + ", expected a string");
    return std::nullopt;
  }
  return v->get<std::string>();
}

std::optional<double> ArgReader::number(const char* key) {
  const auto* v = raw(key);
  if (!v) {
    fail(key, "command " + op_ + " missing required key " + key);
    return std::nullopt;
  }
  if (!v->is_number() || !std::isfinite(v->get<double>())) {
    fail(key, "invalid type: " + describe_json_type(*v) + ", expected a number");
    return std::nullopt;
  }
  return v->get<double>();
}

}  // namespace kv::shell
