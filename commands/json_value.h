// A JSON value that keeps object members in order, duplicates included, so the session decoder
// can report a key given twice. Read with nlohmann's SAX parser.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kv::commands {

struct JsonValue {
  enum class Kind { null, boolean, integer, unsigned_integer, floating, string, array, object };
  Kind kind = Kind::null;
  bool boolean = false;
  std::int64_t integer = 0;
  std::uint64_t unsigned_integer = 0;
  double floating = 0;
  std::string string;
  std::vector<JsonValue> items;
  std::vector<std::pair<std::string, JsonValue>> members;

  JsonValue() = default;
  JsonValue(const JsonValue&) = default;
  JsonValue(JsonValue&&) = default;
  JsonValue& operator=(const JsonValue&) = default;
  JsonValue& operator=(JsonValue&&) = default;
  ~JsonValue();  // wipes the string: values read here may be a stored session's token

  // The last member named `key`, or null when there is none (callers that care about
  // duplicates walk `members` themselves).
  const JsonValue* find(std::string_view key) const;
};

// Reads exactly one JSON value; only JSON white space may surround it. Nesting deeper than
// 128 levels is refused. nullopt for anything else.
std::optional<JsonValue> parse_json(std::string_view text);

// How a value is described in "invalid type" texts: integer `5`, floating point `1.5`,
// string "x", boolean `true`, null, sequence, map.
std::string describe(const JsonValue& value);

}  // namespace kv::commands
