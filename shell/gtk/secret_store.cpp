// Secret Service store through libsecret. Items carry exactly the attributes `service` and
// `username` (no schema name), so `secret-tool lookup service … username …` finds them and a
// store replaces any item with the same two attributes.
#include "shell/services/secret_store.h"

#include <glib.h>
#include <libsecret/secret.h>

#include <cstring>

#include "shell/startup_trace.h"

namespace kv::shell {

namespace {

// Owns the lookup table for one libsecret call. The table frees its keys and values with g_free,
// so even the literal names are duplicated. The string_views need not end in a NUL, hence
// g_strndup with an explicit size.
struct Attributes {
  GHashTable* table;
  Attributes(std::string_view service, std::string_view user)
      : table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free)) {
    g_hash_table_insert(table, g_strdup("service"), g_strndup(service.data(), service.size()));
    g_hash_table_insert(table, g_strdup("username"), g_strndup(user.data(), user.size()));
  }
  ~Attributes() { g_hash_table_unref(table); }
  // A copy would make two destructors release the same table reference.
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
};

// Tells "the keyring cannot be used now" from "the keyring answered and refused". `error` must not
// be null. From libsecret's own domain only a locked collection counts; D-Bus errors count when
// the service is missing, unreachable, silent or could not be started.
bool is_unavailable(const GError* error) {
  if (error->domain == SECRET_ERROR) return error->code == SECRET_ERROR_IS_LOCKED;
  // G_IO_ERROR_DBUS_ERROR is GIO's generic code for an error reply it has no mapping for, so a
  // remote side did answer. The other I/O errors mean the exchange itself broke down.
  if (error->domain == G_IO_ERROR) return error->code != G_IO_ERROR_DBUS_ERROR;
  if (error->domain == G_DBUS_ERROR) {
    switch (error->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_NO_REPLY:
      case G_DBUS_ERROR_IO_ERROR:
      case G_DBUS_ERROR_BAD_ADDRESS:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_TIMEOUT:
      case G_DBUS_ERROR_NO_NETWORK:
      case G_DBUS_ERROR_DISCONNECTED:
      case G_DBUS_ERROR_FILE_NOT_FOUND:
      case G_DBUS_ERROR_TIMED_OUT:
      case G_DBUS_ERROR_AUTH_FAILED:
      // The default collection is missing: the keyring was never set up or unlocked.
      case G_DBUS_ERROR_UNKNOWN_OBJECT:
      case G_DBUS_ERROR_UNKNOWN_METHOD:
      case G_DBUS_ERROR_UNKNOWN_INTERFACE:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_FORK_FAILED:
      case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
      case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
      case G_DBUS_ERROR_SPAWN_FAILED:
      case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
      case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
      case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
      case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
      case G_DBUS_ERROR_SPAWN_FILE_INVALID:
      case G_DBUS_ERROR_SPAWN_NO_MEMORY: return true;
      default: return false;
    }
  }
  return false;
}

// Consumes `error`: it is freed here and the caller must not touch it again. A null error, from a
// call that failed without a reason, keeps the default kind and gets a fixed message.
SecretError take_error(GError* error) {
  SecretError out;
  if (error) {
    out.kind = is_unavailable(error) ? SecretErrorKind::unavailable
               : (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_NO_SUCH_OBJECT)
                   ? SecretErrorKind::not_found
                   : SecretErrorKind::failure;
    out.message = error->message ? error->message : "";
    g_error_free(error);
  } else {
    out.message = "unknown error";
  }
  return out;
}

// libsecret's secret_value_new copies into its non-pageable memory, which it wipes on release.
class LibsecretStore final : public SecretStore {
 public:
  // The length is passed explicitly, so a secret containing NUL bytes is stored whole. `label` is
  // a std::string because libsecret needs a terminated string, which `service` does not promise.
  std::optional<SecretError> save(std::string_view service, std::string_view user, std::string_view secret) override {
    Attributes attrs(service, user);
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    std::string label(service);
    GError* error = nullptr;
    gboolean ok = secret_password_storev_binary_sync(nullptr, attrs.table, SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                     value, nullptr, &error);
    // Released before the result is examined, so success and failure both give it up.
    secret_value_unref(value);
    if (ok) return std::nullopt;
    return take_error(error);
  }

  // libsecret keeps the service it connects to (with its encrypted session) for every later call.
  void prepare() override {
    // Asynchronous, so startup does not wait for the keyring. The callback captures nothing and
    // gets no user data, so it may run after this store is gone.
    secret_service_get(
        SECRET_SERVICE_OPEN_SESSION, nullptr,
        [](GObject*, GAsyncResult* result, gpointer) {
      GError* error = nullptr;
      SecretService* service = secret_service_get_finish(result, &error);
      if (service) g_object_unref(service);
      if (error) g_error_free(error);  // the first real call reports what is wrong
      trace_startup("keyring connected");
        },
        nullptr);
  }
  // An error, no match and a match are three separate outcomes: libsecret returns null both for a
  // failure and for a missing item, and only `error` tells them apart.
  SecretLoad load(std::string_view service, std::string_view user) override {
    Attributes attrs(service, user);
    GError* error = nullptr;
    SecretValue* value = secret_password_lookupv_binary_sync(nullptr, attrs.table, nullptr, &error);
    SecretLoad out;
    if (error) {
      out.status = SecretLoad::Status::error;
      out.error = take_error(error);
      if (value) secret_value_unref(value);
      return out;
    }
    if (!value) {
      out.status = SecretLoad::Status::absent;
      return out;
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    out.status = SecretLoad::Status::found;
    // `bytes` points into `value`, so the result is built before the unref below. The length comes
    // from libsecret, not from a terminator.
    out.secret = SecretBytes(std::string_view(bytes, length));
    secret_value_unref(value);
    return out;
  }

  // Clears the unlocked items that match both attributes. Removing something that was never stored
  // counts as success.
  std::optional<SecretError> remove(std::string_view service, std::string_view user) override {
    Attributes attrs(service, user);
    GError* error = nullptr;
    secret_password_clearv_sync(nullptr, attrs.table, nullptr, &error);
    if (!error) return std::nullopt;  // FALSE without an error: nothing was stored
    return take_error(error);
  }
};

}  // namespace

std::unique_ptr<SecretStore> make_platform_secret_store() { return std::make_unique<LibsecretStore>(); }

}  // namespace kv::shell
