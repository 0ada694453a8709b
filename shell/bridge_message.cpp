#include "shell/bridge_message.h"

#include <cmath>
#include <vector>

#include "shell/wipe.h"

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

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Index just past the string literal that starts at `i` (at its opening quote).
std::size_t skip_string(std::string_view text, std::size_t i) {
  for (++i; i < text.size(); ++i) {
    if (text[i] == '\\') ++i;
    else if (text[i] == '"') return i + 1;
  }
  return text.size();
}

// Index just past the JSON value that starts at `i`.
std::size_t skip_value(std::string_view text, std::size_t i) {
  if (i >= text.size()) return i;
  if (text[i] == '"') return skip_string(text, i);
  if (text[i] == '{' || text[i] == '[') {
    std::size_t depth = 0;
    while (i < text.size()) {
      const char c = text[i];
      if (c == '"') {
        i = skip_string(text, i);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if ((c == '}' || c == ']') && --depth == 0) return i + 1;
      ++i;
    }
    return i;
  }
  while (i < text.size() && text[i] != ',' && text[i] != '}' && text[i] != ']' && !is_json_space(text[i])) ++i;
  return i;
}

struct RawMember {
  std::string name;
  std::string_view value;  // the member's value as written
};

// The top-level members of an object text already known to be well-formed JSON, in order.
std::vector<RawMember> raw_members(std::string_view text) {
  std::vector<RawMember> members;
  std::size_t i = 0;
  const auto skip_space = [&] {
    while (i < text.size() && is_json_space(text[i])) ++i;
  };
  skip_space();
  ++i;  // the opening brace
  for (;;) {
    skip_space();
    if (i >= text.size() || text[i] != '"') break;
    const std::size_t name_end = skip_string(text, i);
    RawMember member;
    member.name = nlohmann::json::parse(text.substr(i, name_end - i)).get<std::string>();
    i = name_end;
    skip_space();
    ++i;  // the colon
    skip_space();
    const std::size_t value_end = skip_value(text, i);
    member.value = text.substr(i, value_end - i);
    members.push_back(std::move(member));
    i = value_end;
    skip_space();
    if (i >= text.size() || text[i] != ',') break;
    ++i;
  }
  return members;
}

// The JSON reader takes a NUL byte for the end of its input, so text that goes on after one would
// pass as the value before it; and it skips a byte order mark at the start, which would then sit
// in the middle of the answer. No JSON value holds either.
bool is_whole_json(std::string_view text) {
  return text.find('\0') == std::string_view::npos && text.rfind("\xEF\xBB\xBF", 0) != 0 &&
         nlohmann::json::accept(text);
}

}  // namespace

void BridgeCall::wipe() {
  wipe_json(args);
  wipe_string(args_json);
}

std::variant<BridgeCall, std::string> read_bridge_message(std::string_view text, std::string_view key,
                                                          std::size_t max_bytes) {
  if (text.size() > max_bytes) return std::string("message too large");
  if (nested_too_deeply(text, kMaxBridgeNesting)) return std::string("malformed message: nested too deeply");
  if (text.find('\0') != std::string_view::npos) return std::string("malformed message");
  nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
  struct Wiped {
    nlohmann::json& value;
    ~Wiped() { wipe_json(value); }
  } wiped{message};
  if (message.is_discarded() || !message.is_object()) return std::string("malformed message");
  // Each member once: the raw text read below and the parsed message must mean the same member.
  const std::vector<RawMember> members = raw_members(text);
  if (members.size() != message.size()) return std::string("malformed message");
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
    for (const auto& member : members)
      if (member.name == "args") call.args_json.assign(member.value);
    call.args = std::move(*args);
  } else {
    return "invalid args for command `" + call.cmd + "`: invalid type: " + describe_json_type(*args) +
           ", expected an object";
  }
  return call;
}

std::string bridge_answer(bool ok, const std::string& value_or_error) {
  if (ok && is_whole_json(value_or_error)) {
    // Written in one piece into a buffer of the final size: the value may be a session, and a
    // growing buffer would leave copies of it behind.
    static constexpr std::string_view head = "{\"ok\":true,\"value\":";
    std::string answer;
    answer.reserve(head.size() + value_or_error.size() + 1);
    answer.append(head).append(value_or_error).append("}");
    return answer;
  }
  nlohmann::ordered_json answer = nlohmann::ordered_json::object();
  answer["ok"] = false;
  answer["error"] = ok ? std::string("the host produced an unreadable value") : value_or_error;
  return answer.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string describe_json_type(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case nlohmann::json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case nlohmann::json::value_t::string:
      return "string " + value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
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
