/*
 * Converts a session to JSON text and back, and measures text in UTF-16 units. read_session parses
 * stored text and hands the tree to decode_session, which takes either an object or a two-element
 * array and otherwise returns an error text. session_json writes the object form, which
 * read_session accepts. Buffers that may hold a token are sized before writing, and Session wipes
 * its strings on destruction.
 */
#include "commands/session.h"

#include "shell/json_text.h"
#include "shell/services/secret_store.h"

namespace kv::commands {

Session::~Session() {
  shell::secure_wipe(token.data(), token.size());
  shell::secure_wipe(email.data(), email.size());
}

std::string json_string(std::string_view text) {
  std::string out;
  out.reserve(shell::json_string_bound(text.size()));
  shell::append_json_string(out, text);
  return out;
}

std::string session_json(const Session& session) {
  // One buffer, sized up front, so the secret is not left behind in discarded reallocations.
  std::string out;
  // The fixed text takes 19 bytes, which the 32 covers; new literal text here must still fit.
  out.reserve(shell::json_string_bound(session.token.size()) + shell::json_string_bound(session.email.size()) + 32);
  out += "{\"token\":";
  shell::append_json_string(out, session.token);
  out += ",\"email\":";
  shell::append_json_string(out, session.email);
  out += '}';
  return out;
}

namespace {

const char* const kExpectedString = "a string";

std::string invalid_type(const JsonValue& found, std::string_view expected) {
  return "invalid type: " + describe(found) + ", expected " + std::string(expected);
}

}  // namespace

// Problems are reported in document order, the first one winning. The pointers refer into `value`,
// so nothing is copied until both fields are found.
std::variant<Session, std::string> decode_session(const JsonValue& value) {
  if (value.kind == JsonValue::Kind::object) {
    const std::string* token = nullptr;
    const std::string* email = nullptr;
    for (const auto& [key, member] : value.members) {
      const std::string** slot = key == "token" ? &token : key == "email" ? &email : nullptr;
      // Unknown keys are skipped, whatever their type.
      if (!slot) continue;
      // Checked before the type, so a second `token` is a duplicate even when it is a number.
      if (*slot) return "duplicate field `" + key + "`";
      if (member.kind != JsonValue::Kind::string) return invalid_type(member, kExpectedString);
      *slot = &member.string;
    }
    if (!token) return std::string("missing field `token`");
    if (!email) return std::string("missing field `email`");
    return Session(*token, *email);
  }
  if (value.kind == JsonValue::Kind::array) {
    const auto& items = value.items;
    // Elements are checked in turn before any surplus: ["t"] gives "invalid length 1", ["t",5,"x"]
    // the type error for 5, and ["t","e","x"] "invalid length 3".
    for (std::size_t i = 0; i < 2; ++i) {
      if (items.size() <= i) {
        return "invalid length " + std::to_string(i) + ", expected struct Session with 2 elements";
      }
      if (items[i].kind != JsonValue::Kind::string) return invalid_type(items[i], kExpectedString);
    }
    if (items.size() > 2) {
      return "invalid length " + std::to_string(items.size()) + ", expected fewer elements in array";
    }
    return Session(items[0].string, items[1].string);
  }
  return invalid_type(value, "struct Session");
}

// Malformed JSON and a wrong shape both give nullopt; the decoder's error text is dropped.
std::optional<Session> read_session(std::string_view text) {
  auto value = parse_json(text);
  if (!value) return std::nullopt;
  auto decoded = decode_session(*value);
  if (auto* session = std::get_if<Session>(&decoded)) return std::move(*session);
  return std::nullopt;
}

// Expects valid UTF-8 and counts lead bytes only: "a€😀" is 1 + 1 + 2 = 4 units from 8 bytes.
std::size_t utf16_length(std::string_view utf8) {
  std::size_t units = 0;
  for (char ch : utf8) {
    unsigned char c = static_cast<unsigned char>(ch);
    if ((c & 0xC0) == 0x80) continue;  // continuation byte
    units += c >= 0xF0 ? 2 : 1;        // four-byte sequences need a surrogate pair
  }
  return units;
}

}  // namespace kv::commands
