// The signed-in session and its JSON form: compact, `token` first, escaped by hand so the stored
// bytes are the same whatever JSON library the platform builds use.
#pragma once

#include "commands/json_value.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kv::commands {

struct Session {
  std::string token;
  std::string email;
  Session() = default;
  Session(std::string t, std::string e) : token(std::move(t)), email(std::move(e)) {}
  Session(const Session&) = default;
  Session(Session&&) = default;
  Session& operator=(const Session&) = default;
  Session& operator=(Session&&) = default;
  ~Session();  // wipes both texts
};

// {"token":"…","email":"…"} with quotation mark and reverse solidus escaped, the short escapes
// \b \t \n \f \r, "\u00xx" for the other control characters, everything else as it is.
std::string session_json(const Session& session);

// A JSON string literal with those escapes.
std::string json_string(std::string_view text);

// Decodes a Session from an object ("token", "email"; others ignored) or a two-string array.
// On failure the error text ("missing field `email`", "duplicate field `token`", …).
std::variant<Session, std::string> decode_session(const JsonValue& value);

// Reads stored text: one JSON value with optional white space around it, decoded as above.
std::optional<Session> read_session(std::string_view text);

// Number of UTF-16 code units of well-formed UTF-8 text.
std::size_t utf16_length(std::string_view utf8);

}  // namespace kv::commands
