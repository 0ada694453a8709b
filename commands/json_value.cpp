/*
 * Builds a JsonValue tree from JSON text and words values for error messages. parse_json screens
 * the text, then lets nlohmann's SAX parser drive a TreeBuilder, whose callbacks assemble the tree
 * bottom-up on a stack of open containers. A callback that returns false stops the parse, and the
 * caller gets nullopt without a reason. The finished tree is searched with `find` or worded with
 * `describe`, and its strings are wiped as it is destroyed.
 */
#include "commands/json_value.h"

#include "shell/services/secret_store.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>

namespace kv::commands {

namespace {

// Counts open arrays and objects: the 128th nested one is accepted and the 129th stops the parse.
// This also bounds the recursion when a tree is copied or destroyed.
constexpr std::size_t kMaxDepth = 128;

// For {"a":[1]} the object is pushed, then the key "a", then the array. 1 joins the array's items,
// the closed array moves into the object under "a", and the closed object becomes the root.
class TreeBuilder {
 public:
  using json = nlohmann::json;

  bool null() { return put(JsonValue{}); }
  bool boolean(bool v) {
    JsonValue j;
    j.kind = JsonValue::Kind::boolean;
    j.boolean = v;
    return put(std::move(j));
  }
  // nlohmann calls this for integers written with a minus sign; the others go to number_unsigned.
  bool number_integer(json::number_integer_t v) {
    JsonValue j;
    j.kind = JsonValue::Kind::integer;
    j.integer = v;
    return put(std::move(j));
  }
  bool number_unsigned(json::number_unsigned_t v) {
    JsonValue j;
    j.kind = JsonValue::Kind::unsigned_integer;
    j.unsigned_integer = v;
    return put(std::move(j));
  }
  // Integers too large for 64 bits arrive here too, as the nearest double.
  bool number_float(json::number_float_t v, const json::string_t&) {
    JsonValue j;
    j.kind = JsonValue::Kind::floating;
    j.floating = v;
    return put(std::move(j));
  }
  bool string(json::string_t& v) {
    JsonValue j;
    j.kind = JsonValue::Kind::string;
    j.string = std::move(v);
    return put(std::move(j));
  }
  bool binary(json::binary_t&) { return false; }
  bool start_object(std::size_t) { return open(JsonValue::Kind::object); }
  bool key(json::string_t& k) {
    keys_.push_back(std::move(k));
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(JsonValue::Kind::array); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  // Moves the root out, so it is good for one call.
  std::optional<JsonValue> result() { return done_ ? std::optional<JsonValue>(std::move(root_)) : std::nullopt; }

 private:
  bool open(JsonValue::Kind kind) {
    if (stack_.size() >= kMaxDepth) return false;
    JsonValue j;
    j.kind = kind;
    stack_.push_back(std::move(j));
    return true;
  }
  // The container must leave the stack before `put`, which would otherwise add it to itself and
  // not to its parent.
  bool close() {
    JsonValue j = std::move(stack_.back());
    stack_.pop_back();
    return put(std::move(j));
  }
  bool put(JsonValue&& v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      done_ = true;
      return true;
    }
    JsonValue& parent = stack_.back();
    if (parent.kind == JsonValue::Kind::array) {
      parent.items.push_back(std::move(v));
    } else {
      // The last key belongs to this object, because any object nested in it has already used up
      // its own keys. Appending without a search is what keeps duplicates and order.
      parent.members.emplace_back(std::move(keys_.back()), std::move(v));
      keys_.pop_back();
    }
    return true;
  }

  std::vector<JsonValue> stack_;
  std::vector<std::string> keys_;
  JsonValue root_;
  bool done_ = false;
};

// Quoted and escaped the way the error texts show strings.
std::string quote(std::string_view s) {
  std::string out = "\"";
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

std::string format_float(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  // Fixed notation never uses an exponent, so the buffer must hold the longest doubles: 309 digits
  // before the point, or well over 300 after it.
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  std::string out(buf, res.ptr);
  // Keeps whole numbers recognisable as floating: 2.0 prints as "2" and becomes "2.0".
  if (out.find('.') == std::string::npos) out += ".0";
  return out;
}

}  // namespace

// Values in `items` and `members` run this destructor as well, so string values at every depth are
// wiped.
JsonValue::~JsonValue() { shell::secure_wipe(string.data(), string.size()); }

const JsonValue* JsonValue::find(std::string_view key) const {
  const JsonValue* found = nullptr;
  // The loop runs on after a match so that the last duplicate wins: for {"a":1,"a":2} it returns
  // the 2. The pointer is valid only while `members` is unchanged.
  for (const auto& [k, v] : members) {
    if (k == key) found = &v;
  }
  return found;
}

std::optional<JsonValue> parse_json(std::string_view text) {
  // nlohmann skips a byte-order mark; JSON text does not allow one.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
  // nlohmann also ends its input at a NUL byte, which valid JSON never holds unescaped.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  TreeBuilder builder;
  // The final `true` demands that the input ends after the value, so "1 2" is refused.
  bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, true);
  if (!ok) return std::nullopt;
  return builder.result();
}

std::string describe(const JsonValue& value) {
  switch (value.kind) {
    case JsonValue::Kind::null: return "null";
    case JsonValue::Kind::boolean: return value.boolean ? "boolean `true`" : "boolean `false`";
    case JsonValue::Kind::integer: return "integer `" + std::to_string(value.integer) + "`";
    case JsonValue::Kind::unsigned_integer: return "integer `" + std::to_string(value.unsigned_integer) + "`";
    case JsonValue::Kind::floating: return "floating point `" + format_float(value.floating) + "`";
    case JsonValue::Kind::string: return "string " + quote(value.string);
    case JsonValue::Kind::array: return "sequence";
    case JsonValue::Kind::object: return "map";
  }
  return "value";
}

}  // namespace kv::commands
