// The page's application, event and notification operations.
#include "shell/gtk/facilities.h"
#include "shell/gtk/gtk_shell.h"

namespace kv::shell::gtk {

namespace {

using nlohmann::json;

struct Note {
  std::string title;
  std::string body;
};

// Stops at the first argument that fails, so the body is not read after a bad title and the reader
// still holds the title's error for the caller to answer with.
std::optional<Note> read_note(ArgReader& reader) {
  auto title = reader.string("title");
  auto body = title ? reader.optional_string("body") : std::nullopt;
  if (!title || !body) return std::nullopt;
  return Note{*title, *body};
}

}  // namespace

// True means the operation was recognised and answered, even if the answer is a failure; false
// means answer was never called.
bool GtkShell::app_operation(const std::string& op, const json& args, const Answer& answer) {
  ArgReader reader(op, args);
  const auto reply = [&](bool ok, const std::string& v) {
    answer(ok, v);
    return true;
  };
  // Answers are JSON text, so a name such as Demo goes out with its quotes. Invalid UTF-8 is
  // replaced, since a strict dump would throw.
  const auto text = [&](const std::string& s) {
    return reply(true, json(s).dump(-1, ' ', false, json::error_handler_t::replace));
  };
  if (op == "app|name") return text(context_.identity.name);
  if (op == "app|version") return text(context_.identity.version);
  if (op == "app|identifier") return text(context_.identity.identifier);
  if (op == "app|shell_version") return text(kShellVersion);
  // No installer bundle on Linux.
  if (op == "app|bundle_type") return reply(true, "null");
  if (op == "app|supports_multiple_windows") return reply(true, "false");
  // The program emits no application events; listeners are accepted and never called.
  if (op == "app|register_listener" || op == "app|remove_listener") return reply(true, "null");
  if (op == "event|emit" || op == "event|emit_to") {
    std::optional<std::string> target;
    if (op == "event|emit_to") {
      target = reader.string("target");
      if (!target) return reply(false, reader.error());
    }
    auto event = reader.string("event");
    if (!event) return reply(false, reader.error());
    const json* payload = reader.raw("payload");
    // Only existing windows are targets; anything else hears nothing.
    if (!target || window(*target)) emit(*event, payload ? payload->dump() : "null");
    // An unknown target still gets a success answer: the event is dropped without an error.
    return reply(true, "null");
  }
  return false;
}

bool GtkShell::notification_operation(const std::string& op, const json& args, const Answer& answer) {
  ArgReader reader(op, args);
  const auto reply = [&](bool ok, const std::string& v) {
    answer(ok, v);
    return true;
  };
  // Turns notify's result round: no value is success and answers null, while a value is the error
  // text and goes out as it stands, not as JSON.
  const auto done = [&](const std::optional<std::string>& failure) {
    return reply(!failure, failure ? *failure : std::string("null"));
  };
  if (op == "notification|is_permission_granted") return reply(true, "true");
  if (op == "notification|request_permission" || op == "notification|permission_state")
    return reply(true, "\"granted\"");
  if (op == "notification|notify" || op == "notification|show") {
    auto note = read_note(reader);
    if (!note) return reply(false, reader.error());
    return done(notify(note->title, note->body));
  }
  if (op == "notification|batch") {
    // A null pointer is reported as type null, giving "invalid type: null, expected a sequence".
    const json* list = reader.raw("notifications");
    if (!list || !list->is_array()) {
      reader.fail("notifications", "invalid type: " + (list ? describe_json_type(*list) : std::string("null")) +
                                       ", expected a sequence");
      return reply(false, reader.error());
    }
    // Every entry is read before any is shown.
    std::vector<Note> notes;
    for (const auto& item : *list) {
      if (!item.is_object()) {
        reader.fail("notifications", "invalid type: " + describe_json_type(item) + ", expected a map");
        return reply(false, reader.error());
      }
      // Each entry has its own reader, so a bad title or body is answered from that reader's
      // error, not the outer one's.
      ArgReader entry(op, item);
      auto note = read_note(entry);
      if (!note) return reply(false, entry.error());
      notes.push_back(*note);
    }
    // Stops at the first failure without taking back what is already shown: if the second of three
    // fails, the first stays up, the third is not tried and the answer is the second's error. An
    // empty list shows nothing and succeeds.
    for (const auto& note : notes)
      if (auto failure = notify(note.title, note.body)) return done(failure);
    return done(std::nullopt);
  }
  // Nothing is scheduled or kept after showing: the lists are empty and removals have nothing to do.
  if (op == "notification|get_pending" || op == "notification|get_active" || op == "notification|list_channels")
    return reply(true, "[]");
  if (op == "notification|cancel" || op == "notification|remove_active" || op == "notification|create_channel" ||
      op == "notification|delete_channel" || op == "notification|register_action_types" ||
      op == "notification|register_listener" || op == "notification|remove_listener")
    return reply(true, "null");
  return false;
}

}  // namespace kv::shell::gtk
