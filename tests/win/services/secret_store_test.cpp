// The session commands on the real Credential Manager (under Wine: the private prefix's). Blobs
// another program could leave behind are written with CredWriteW directly.
#include "commands/commands.h"
#include "commands/session_store.h"
#include "shell/services/secret_store.h"
#include "shell/win/secret_store.h"
#include "tests/support/secret_store_suite.h"
#include "tests/win/services/utf16le_bytes.h"

#include <windows.h>
#include <wincred.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

// Exercises the session commands and the platform secret store against real generic credentials,
// and reads or plants entries with direct Win32 calls so that the store is not judged by its own
// answers. The shared conformance suite reaches the system through CredentialManagerPlatform, and
// the Credentials fixture adds cases about the exact stored form, a UTF-16LE blob. Both work on
// this one target name, so the fixture signs out before each of its tests to start with no entry.
// The tests of error texts and bad names need no private prefix and run without it.
const wchar_t* const kTarget = L"session.io.kestrova.windows";

using kvtest::Bytes;
using kvtest::le;
using kvtest::units;
using kvtest::operator+;

// Writes a credential of our target name the way another program could.
void plant(const Bytes& blob, const wchar_t* user = L"session") {
  CREDENTIALW c{};
  c.Type = CRED_TYPE_GENERIC;
  c.TargetName = const_cast<wchar_t*>(kTarget);
  c.CredentialBlobSize = static_cast<DWORD>(blob.size());
  // Size 0 goes with a null pointer, since data() of an empty vector need not be usable. The
  // const_casts only satisfy the struct's non-const pointers; CredWriteW reads through them.
  c.CredentialBlob = blob.empty() ? nullptr : const_cast<unsigned char*>(blob.data());
  c.Persist = CRED_PERSIST_LOCAL_MACHINE;
  c.UserName = const_cast<wchar_t*>(user);
  // ASSERT_TRUE returns from this helper alone, so after a failed write the calling test is marked
  // failed but goes on.
  ASSERT_TRUE(CredWriteW(&c, 0)) << GetLastError();
}

// A copy of the credential's fields that stays valid after CredFree.
struct Stored {
  Bytes blob;
  DWORD type = 0, flags = 0, persist = 0, attributes = 0;
  std::wstring target, user, alias, comment;
};

std::optional<Stored> stored_credential() {
  PCREDENTIALW c = nullptr;
  // Any read failure gives nullopt, not only a missing entry.
  if (!CredReadW(kTarget, CRED_TYPE_GENERIC, 0, &c)) return std::nullopt;
  Stored s;
  // The blob and the strings live in the buffer that CredFree releases, so they are copied before
  // that call.
  s.blob.assign(c->CredentialBlob, c->CredentialBlob + c->CredentialBlobSize);
  s.type = c->Type;
  s.flags = c->Flags;
  s.persist = c->Persist;
  s.attributes = c->AttributeCount;
  // A std::wstring cannot be built from a null pointer, so an unset field is read as empty text.
  s.target = c->TargetName ? c->TargetName : L"";
  s.user = c->UserName ? c->UserName : L"";
  s.alias = c->TargetAlias ? c->TargetAlias : L"";
  s.comment = c->Comment ? c->Comment : L"";
  CredFree(c);
  return s;
}

// UTF-16LE blob <-> UTF-8 text, as another program would write and read it.
Bytes blob_of(const std::string& utf8) {
  // MultiByteToWideChar fails on a length of zero, so empty text is answered here.
  if (utf8.empty()) return {};
  // The first call measures and the second writes. With an explicit length no terminator is
  // counted, so "ab" gives 2 units and a blob of 4 bytes.
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr,
                                    0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  // wchar_t is two bytes, low byte first, on Windows, so the string's memory already is UTF-16LE.
  const auto* bytes = reinterpret_cast<const unsigned char*>(wide.data());
  return Bytes(bytes, bytes + wide.size() * sizeof(wchar_t));
}

std::string text_of(const Bytes& blob) {
  if (blob.empty()) return {};
  // The division drops an odd last byte: a blob of 5 bytes is read as 2 units.
  std::wstring wide(blob.size() / 2, L'\0');
  std::memcpy(wide.data(), blob.data(), wide.size() * 2);
  // Without WC_ERR_INVALID_CHARS an unpaired surrogate is replaced rather than making the call
  // fail.
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                    nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// The adapter that the typed suite is instantiated with: it maps plain UTF-8 text to and from the
// credential behind kTarget.
struct CredentialManagerPlatform {
  // Never touch a real user's credentials: the runner sets this inside a throw-away prefix.
  static const char* skip_reason() {
    return std::getenv("KESTROVA_PRIVATE_CREDENTIALS")
               ? nullptr
               : "runs only in a private Wine prefix (KESTROVA_PRIVATE_CREDENTIALS)";
  }
  static std::optional<std::string> stored() {
    auto s = ::stored_credential();
    if (!s) return std::nullopt;
    return text_of(s->blob);
  }
  // The leading :: is required, because a plain call would find this member instead of the helper
  // that takes bytes.
  static void plant(const std::string& text) { ::plant(blob_of(text)); }
  static int count() {
    DWORD count = 0;
    PCREDENTIALW* all = nullptr;
    // CredEnumerateW fails when nothing matches, so a failure counts as 0. The filter is a prefix
    // match and also takes in longer names than kTarget.
    if (!CredEnumerateW(L"session.io.kestrova.*", 0, &count, &all)) return 0;
    // One call frees the array together with the credentials it points to.
    CredFree(all);
    return static_cast<int>(count);
  }
};

}  // namespace

namespace kv::test_support {
INSTANTIATE_TYPED_TEST_SUITE_P(Credentials, SecretStoreConformance, CredentialManagerPlatform);
}

namespace {

class Credentials : public kv::test_support::SessionCommands {
 protected:
  void SetUp() override {
    // This has to come before anything opens or clears the store. GTEST_SKIP returns from SetUp,
    // and the test body is then not run.
    if (const char* why = CredentialManagerPlatform::skip_reason()) GTEST_SKIP() << why;
    open_store();
    // Removes what an earlier test left; signing out must succeed with nothing stored too.
    ASSERT_TRUE(call("sign_out").ok);
  }
};

TEST_F(Credentials, TheStoredCredential) {
  ASSERT_TRUE(save(R"({"token":"a","email":"b"})").ok);
  auto s = stored_credential();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->blob, le(R"({"token":"a","email":"b"})"));
  EXPECT_EQ(s->blob.size(), 50u);  // 25 characters, no byte-order mark, no terminator
  EXPECT_EQ(s->type, static_cast<DWORD>(CRED_TYPE_GENERIC));
  // Planted entries use CRED_PERSIST_LOCAL_MACHINE, so this value can only come from the store's
  // own save.
  EXPECT_EQ(s->persist, static_cast<DWORD>(CRED_PERSIST_ENTERPRISE));
  EXPECT_EQ(s->flags, 0u);
  EXPECT_EQ(s->attributes, 0u);
  EXPECT_EQ(s->target, kTarget);
  EXPECT_EQ(s->user, L"session");
  EXPECT_EQ(s->alias, L"");
  EXPECT_NE(s->comment, L"");
  // Outside the Basic Multilingual Plane: a surrogate pair in the blob.
  ASSERT_TRUE(save(R"({"token":"\ud83d\ude00","email":"e"})").ok);
  // The JSON escapes are decoded before storing: the token takes two units, 4 bytes, not the
  // twelve characters of the escaped form.
  EXPECT_EQ(stored_credential()->blob, le("{\"token\":\"") + units({0xD83D, 0xDE00}) + le("\",\"email\":\"e\"}"));
}

TEST_F(Credentials, PlantedBlobs) {
  const std::string ok = R"({"token":"t","email":"e"})";
  const Bytes json = le(ok);
  // A valid session padded with white space to one code unit past the limit.
  const Bytes too_long = le(ok + std::string(1281 - ok.size(), ' '));
  // The 25 characters of the session and 1255 spaces make 1280 units, which is 2560 bytes. The
  // answer comes back without the padding.
  const Bytes at_limit = le(ok + std::string(1280 - ok.size(), ' '));
  // In the big-endian row the bytes are 00 7B 00 22, an opening brace and quote with each pair
  // swapped. The UTF-8 row has 25 bytes, so its size is odd as well.
  struct Case {
    const char* what;
    Bytes blob;
    std::string loads_as;
  } cases[] = {
      {"odd size", json + Bytes{'x'}, "null"},
      {"odd size, one byte", Bytes{'{'}, "null"},
      {"unpaired high surrogate", le("{\"token\":\"") + units({0xD83D}) + le("\",\"email\":\"e\"}"), "null"},
      {"unpaired low surrogate", le("{\"token\":\"") + units({0xDE00}) + le("\",\"email\":\"e\"}"), "null"},
      {"high surrogate at the end", json + units({0xD83D}), "null"},
      {"two high surrogates", le("[\"") + units({0xD83D, 0xD83D}) + le("\",\"e\"]"), "null"},
      {"over the limit", too_long, "null"},
      {"at the limit", at_limit, ok},
      {"NUL unit", json + units({0}), "null"},
      {"byte-order mark", units({0xFEFF}) + json, "null"},
      {"big-endian", units({0x7B00, 0x2200}), "null"},
      {"UTF-8 bytes", Bytes(ok.begin(), ok.end()), "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    plant(c.blob);
    auto loaded = call("get_session");
    // An unreadable blob is not an error to the caller: the command succeeds and answers null, as
    // if nobody were signed in.
    EXPECT_TRUE(loaded.ok);
    EXPECT_EQ(loaded.value, c.loads_as);
  }
  // Found by target name and type, whoever wrote it under which user name.
  plant(json, L"someone else");
  EXPECT_EQ(call("get_session").value, ok);
  // A save replaces whatever was planted.
  plant(Bytes{'x'});
  ASSERT_TRUE(save(R"({"token":"s","email":"e"})").ok);
  EXPECT_EQ(call("get_session").value, R"({"token":"s","email":"e"})");
  EXPECT_EQ(stored_credential()->user, L"session");
}

TEST_F(Credentials, OtherCredentialsAreLeftAlone) {
  // Near misses of the target: one extends it, one lacks the user part, and one differs in its
  // first letter and its end.
  const std::wstring others[] = {L"session.io.kestrova.windows.other", L"io.kestrova.windows",
                                 L"Session.io.kestrova.windows2"};
  for (const auto& name : others) {
    CREDENTIALW c{};
    c.Type = CRED_TYPE_GENERIC;
    c.TargetName = const_cast<wchar_t*>(name.c_str());
    c.Persist = CRED_PERSIST_LOCAL_MACHINE;
    c.UserName = const_cast<wchar_t*>(L"session");
    Bytes blob = le(R"({"token":"other","email":"o"})");
    c.CredentialBlobSize = static_cast<DWORD>(blob.size());
    c.CredentialBlob = blob.data();
    ASSERT_TRUE(CredWriteW(&c, 0));
  }
  EXPECT_EQ(call("get_session").value, "null");
  ASSERT_TRUE(save(R"({"token":"t","email":"e"})").ok);
  ASSERT_TRUE(call("sign_out").ok);
  for (const auto& name : others) {
    PCREDENTIALW c = nullptr;
    // EXPECT rather than ASSERT, so that one missing entry does not keep the rest from being
    // deleted.
    EXPECT_TRUE(CredReadW(name.c_str(), CRED_TYPE_GENERIC, 0, &c));
    if (c) CredFree(c);
    // Left behind, the first name would be matched by the filter in
    // CredentialManagerPlatform::count.
    CredDeleteW(name.c_str(), CRED_TYPE_GENERIC, 0);
  }
}

// Errors the system can report, as the commands word them.
TEST(CredentialErrors, RejectionTexts) {
  // Three kinds of wording: a missing entry, storage that cannot be reached, and other failures,
  // which carry a symbolic name or just the number. The largest code shows that it is printed
  // unsigned, not as -1.
  struct Case {
    unsigned long code;
    std::string text;
  } cases[] = {
      {ERROR_NOT_FOUND, "No matching entry found in secure storage"},
      {ERROR_NO_SUCH_LOGON_SESSION, "Couldn't access platform secure storage: Windows ERROR_NO_SUCH_LOGON_SESSION"},
      {ERROR_INVALID_PARAMETER, "Platform secure storage failure: Windows ERROR_INVALID_PARAMETER"},
      {ERROR_INVALID_FLAGS, "Platform secure storage failure: Windows ERROR_INVALID_FLAGS"},
      {ERROR_BAD_USERNAME, "Platform secure storage failure: Windows ERROR_BAD_USERNAME"},
      {ERROR_ACCESS_DENIED, "Platform secure storage failure: Windows error code 5"},
      {1783, "Platform secure storage failure: Windows error code 1783"},
      {4294967295ul, "Platform secure storage failure: Windows error code 4294967295"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(kv::commands::secret_error_text(kv::shell::win::credential_error(c.code)), c.text);
  }
}

// Names the credential cannot have are refused before the system is asked; nothing crashes.
TEST(CredentialNames, TargetAndBadNames) {
  // The target is the user, a dot and the service, in that order.
  EXPECT_EQ(kv::shell::win::credential_target("io.kestrova.windows", "session"), "session.io.kestrova.windows");
  auto store = kv::shell::make_platform_secret_store();
  // The byte 0xFF occurs nowhere in valid UTF-8.
  const std::string invalid = "bad\xFF";
  // One character more than the 513 that Windows allows in a user name.
  const std::string long_user(514, 'u');
  // This is already the longest generic target name, and the "session." prefix adds 8 more.
  const std::string long_service(32767, 's');
  struct Case {
    std::string service, user;
  } cases[] = {{"io.kestrova.windows", invalid},
               {invalid, "session"},
               {"io.kestrova.windows", long_user},
               {long_service, "session"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user.substr(0, 8) + "/" + c.service.substr(0, 8));
    auto saved = store->save(c.service, c.user, "x");
    // save and remove return an optional error, so a true value means that they failed.
    ASSERT_TRUE(saved);
    EXPECT_EQ(kv::commands::secret_error_text(*saved),
              "Platform secure storage failure: Windows ERROR_INVALID_PARAMETER");
    EXPECT_EQ(store->load(c.service, c.user).status, kv::shell::SecretLoad::Status::error);
    EXPECT_TRUE(store->remove(c.service, c.user));
  }
}

// The store on its own, under a name of its own: its contract for any caller.
TEST(CredentialStore, GenericContract) {
  // This test does not use the fixture, so it has to check for the private prefix itself.
  if (!std::getenv("KESTROVA_PRIVATE_CREDENTIALS")) GTEST_SKIP() << "private prefix only";
  using Status = kv::shell::SecretLoad::Status;
  auto store = kv::shell::make_platform_secret_store();
  const std::string service = "io.kestrova.windows.test", user = "u";
  EXPECT_FALSE(store->remove(service, user));  // removing what is not there succeeds
  EXPECT_EQ(store->load(service, user).status, Status::absent);
  EXPECT_FALSE(store->save(service, user, "secret \xE2\x82\xAC"));
  auto loaded = store->load(service, user);
  EXPECT_EQ(loaded.status, Status::found);
  EXPECT_EQ(loaded.secret.view(), "secret \xE2\x82\xAC");
  PCREDENTIALW c = nullptr;
  ASSERT_TRUE(CredReadW(L"u.io.kestrova.windows.test", CRED_TYPE_GENERIC, 0, &c));
  EXPECT_EQ(std::wstring(c->UserName), L"u");
  CredFree(c);

  // The store takes text: a secret that is not UTF-8 is refused rather than stored mangled, and
  // the earlier one stays.
  auto saved = store->save(service, user, "\xC3(");
  // 0xC3 opens a two-byte sequence, and "(" cannot continue it.
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->kind, kv::shell::SecretErrorKind::failure);
  EXPECT_EQ(store->load(service, user).secret.view(), "secret \xE2\x82\xAC");

  // Windows' own limit on the blob holds for every caller, also where the system (Wine) does
  // not enforce it.
  EXPECT_FALSE(store->save(service, user, std::string(1280, 'a')));
  // The limit is on UTF-16 bytes: 1280 letters take 2560 and fit, 1281 take 2562 and do not.
  auto over = store->save(service, user, std::string(1281, 'a'));
  ASSERT_TRUE(over);
  EXPECT_EQ(kv::commands::secret_error_text(*over), "Platform secure storage failure: Windows ERROR_INVALID_PARAMETER");
  // A refused save leaves the previous secret whole.
  EXPECT_EQ(store->load(service, user).secret.view(), std::string(1280, 'a'));

  EXPECT_FALSE(store->remove(service, user));
  EXPECT_FALSE(store->remove(service, user));
  EXPECT_EQ(store->load(service, user).status, Status::absent);
}

}  // namespace
