// Reads, writes and deletes a generic Credential Manager credential, for the installer tests:
//   kv_win_credential write <target> <secret> | read <target> | delete <target>
// Prints one JSON object: {"found":true,"secret":"..."} or {"found":false}.
#include <windows.h>
#include <wincred.h>

#include <cstdio>
#include <string>

namespace {

std::wstring widen(const char* text) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), L'\0');
  if (size > 1) MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), size);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: kv_win_credential write|read|delete <target> [secret]\n");
    return 2;
  }
  const std::string verb = argv[1];
  const std::wstring target = widen(argv[2]);
  if (verb == "write" && argc == 4) {
    // The program keeps the secret as UTF-16LE; ASCII is all the tests need.
    std::wstring secret = widen(argv[3]);
    CREDENTIALW cred{};
    cred.Type = CRED_TYPE_GENERIC;
    cred.TargetName = const_cast<wchar_t*>(target.c_str());
    cred.UserName = const_cast<wchar_t*>(L"session");
    cred.CredentialBlob = reinterpret_cast<BYTE*>(secret.data());
    cred.CredentialBlobSize = static_cast<DWORD>(secret.size() * sizeof(wchar_t));
    cred.Persist = CRED_PERSIST_LOCAL_MACHINE;
    const bool ok = CredWriteW(&cred, 0);
    std::printf("{\"written\":%s}\n", ok ? "true" : "false");
    return ok ? 0 : 1;
  }
  if (verb == "read") {
    PCREDENTIALW cred = nullptr;
    if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &cred)) {
      std::printf("{\"found\":false}\n");
      return 0;
    }
    std::string secret;
    const auto* chars = reinterpret_cast<const wchar_t*>(cred->CredentialBlob);
    for (DWORD i = 0; i < cred->CredentialBlobSize / sizeof(wchar_t); ++i) secret += static_cast<char>(chars[i]);
    CredFree(cred);
    std::printf("{\"found\":true,\"secret\":\"%s\"}\n", secret.c_str());
    return 0;
  }
  if (verb == "delete") {
    const bool ok = CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0);
    std::printf("{\"deleted\":%s}\n", ok ? "true" : "false");
    return 0;
  }
  std::fprintf(stderr, "unknown command\n");
  return 2;
}
