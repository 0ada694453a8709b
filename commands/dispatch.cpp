// Argument decoding and routing of the commands.
#include "commands/commands.h"
#include "commands/json_value.h"
#include "commands/session.h"
#include "commands/session_store.h"
#include "commands/signin.h"
#include "commands/tray_status.h"

#include <cstdint>
#include <ctime>
#include <variant>

namespace kv::commands {

namespace {

// A type of its own, so that a variant can tell a failed argument from a string value.
struct ArgError {
  std::string text;
};

// With key `server` and command `start_sign_in` the text begins "invalid args `server` for command
// `start_sign_in`: ", followed by `inner`.
std::string args_error(std::string_view key, std::string_view command, std::string_view inner) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(inner);
}

// Typed access to one call's arguments. Each getter returns either the value or the finished
// rejection text, which the run_ functions pass on unchanged. `command_` is only a view, so the
// command name must outlive this object; in `dispatch` it is the caller's `name`.
class Args {
 public:
  // Malformed JSON is not reported as such. `value_` stays null with no members, so a required key
  // is then reported as missing and an optional one reads as absent.
  Args(std::string_view command, const std::string& json) : command_(command) {
    auto parsed = parse_json(json);
    // Anything but an object carries no keys.
    if (parsed && parsed->kind == JsonValue::Kind::object) value_ = std::move(*parsed);
  }

  // An explicit null is not the same as a missing key here: it is present with the wrong type and
  // gives "invalid type: null, expected a string".
  std::variant<std::string, ArgError> required_string(std::string_view key) const {
    const JsonValue* v = value_.find(key);
    if (!v) {
      return ArgError{
          args_error(key, command_, "command " + std::string(command_) + " missing required key " + std::string(key))};
    }
    if (v->kind != JsonValue::Kind::string) return type_error(key, *v);
    return v->string;
  }

  // A missing key and an explicit null both give an empty optional; any other kind that is not a
  // string is an error.
  std::variant<std::optional<std::string>, ArgError> optional_string(std::string_view key) const {
    const JsonValue* v = value_.find(key);
    if (!v || v->kind == JsonValue::Kind::null) return std::optional<std::string>();
    if (v->kind != JsonValue::Kind::string) return type_error(key, *v);
    return std::optional<std::string>(v->string);
  }

  // The parser delivers 5 as unsigned and -5 as signed, so both kinds are accepted. An unsigned
  // value above INT64_MAX would not survive the cast and falls through to the type error, as does
  // a floating value such as 5.0.
  std::variant<std::optional<std::int64_t>, ArgError> optional_integer(std::string_view key) const {
    const JsonValue* v = value_.find(key);
    if (!v || v->kind == JsonValue::Kind::null) return std::optional<std::int64_t>();
    if (v->kind == JsonValue::Kind::integer) return std::optional<std::int64_t>(v->integer);
    if (v->kind == JsonValue::Kind::unsigned_integer && v->unsigned_integer <= INT64_MAX)
      return std::optional<std::int64_t>(static_cast<std::int64_t>(v->unsigned_integer));
    return ArgError{args_error(key, command_, "invalid type: " + describe(*v) + ", expected an integer")};
  }

  std::variant<Session, ArgError> session(std::string_view key) const {
    const JsonValue* v = value_.find(key);
    if (!v) {
      return ArgError{
          args_error(key, command_, "command " + std::string(command_) + " missing required key " + std::string(key))};
    }
    // decode_session reports failure as a plain string; it is wrapped here with the key and
    // command.
    auto decoded = decode_session(*v);
    if (auto* text = std::get_if<std::string>(&decoded)) return ArgError{args_error(key, command_, *text)};
    return std::get<Session>(std::move(decoded));
  }

 private:
  ArgError type_error(std::string_view key, const JsonValue& v) const {
    return ArgError{args_error(key, command_, "invalid type: " + describe(v) + ", expected a string")};
  }

  std::string_view command_;
  JsonValue value_;
};

CommandOutcome reject(std::string text) { return {false, std::move(text)}; }
CommandOutcome resolve_null() { return {true, "null"}; }

// Used where a session would be written or removed. Reading one without a store answers null
// instead.
CommandOutcome store_unavailable() { return reject("Couldn't access platform secure storage: no credential store"); }

// Arguments are checked one after another and the first bad one decides the rejection. Each early
// return also guarantees that the later std::get on that variant finds a value.
CommandOutcome run_start_sign_in(CommandHost& host, const Args& args) {
  auto server = args.required_string("server");
  if (auto* e = std::get_if<ArgError>(&server)) return reject(e->text);
  auto provider = args.optional_string("provider");
  if (auto* e = std::get_if<ArgError>(&provider)) return reject(e->text);
  auto challenge = args.required_string("challenge");
  if (auto* e = std::get_if<ArgError>(&challenge)) return reject(e->text);
  return start_sign_in(host, std::get<std::string>(server), std::get<std::optional<std::string>>(provider),
                       std::get<std::string>(challenge));
}

// The session is decoded before the store is looked at, so a malformed session gets its argument
// error even on a host without a store.
CommandOutcome run_save_session(CommandHost& host, const Args& args) {
  auto session = args.session("session");
  if (auto* e = std::get_if<ArgError>(&session)) return reject(e->text);
  if (!host.store) return store_unavailable();
  SessionStore store(*host.store);
  if (auto error = store.save(std::get<Session>(session))) return reject(*error);
  return resolve_null();
}

// No store and no loadable session look the same to the page: a successful call with the value
// null.
CommandOutcome run_get_session(CommandHost& host) {
  if (!host.store) return resolve_null();
  SessionStore store(*host.store);
  auto session = store.load();
  return {true, session ? session_json(*session) : "null"};
}

CommandOutcome run_sign_out(CommandHost& host) {
  if (!host.store) return store_unavailable();
  SessionStore store(*host.store);
  if (auto error = store.remove()) return reject(*error);
  return resolve_null();
}

// The tray's tooltip follows what the page's booking watcher is doing.
CommandOutcome run_set_tray_status(CommandHost& host, const Args& args) {
  auto status = args.required_string("status");
  if (auto* e = std::get_if<ArgError>(&status)) return reject(e->text);
  auto account = args.optional_string("account");
  if (auto* e = std::get_if<ArgError>(&account)) return reject(e->text);
  auto since = args.optional_integer("since");
  if (auto* e = std::get_if<ArgError>(&since)) return reject(e->text);
  // An unknown status name is rejected only after all three arguments have decoded, so type errors
  // take precedence over it.
  const auto named = watch_status_named(std::get<std::string>(status));
  if (!named) return reject("unknown tray status: " + std::get<std::string>(status));
  // Without a tray the call still succeeds, so the page need not know whether there is one. A
  // missing account is passed as an empty string, while a missing `since` stays an empty optional.
  if (host.show_tray_state) {
    host.show_tray_state(tray_state(*named, std::get<std::optional<std::string>>(account).value_or(""),
                                    std::get<std::optional<std::int64_t>>(since), std::time(nullptr)));
  }
  return resolve_null();
}

}  // namespace

std::string command_not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

// Matches the name exactly and runs the command on the calling thread. The arguments are parsed
// inside the try block, and only for commands that take some; `get_session` and `sign_out` ignore
// `args_json`. An unmatched name falls out of the block to nullopt, which is different from a
// rejection.
std::optional<CommandOutcome> dispatch(CommandHost& host, const std::string& name, const std::string& args_json) {
  // Every path below returns exactly one outcome; nothing escapes as an exception.
  try {
    if (name == "start_sign_in") return run_start_sign_in(host, Args(name, args_json));
    if (name == "save_session") return run_save_session(host, Args(name, args_json));
    if (name == "get_session") return run_get_session(host);
    if (name == "sign_out") return run_sign_out(host);
    if (name == "set_tray_status") return run_set_tray_status(host, Args(name, args_json));
  } catch (const std::exception& e) {
    // A failure while reading the session counts as having none, in line with run_get_session, so
    // the page sees null and not an error.
    if (name == "get_session") return resolve_null();
    return reject(e.what());
  }
  return std::nullopt;
}

}  // namespace kv::commands
