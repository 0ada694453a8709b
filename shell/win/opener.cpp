// Handing URLs and files to the system: the default handler of a URL scheme through
// ShellExecuteW, and an item shown in its folder through the shell namespace. Never a command
// line of our own.
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include "shell/permissions.h"
#include "url/url.h"
#include "shell/win/error_text.h"
#include "shell/win/facilities.h"
#include "shell/win/utf16.h"

namespace kv::shell::win {

namespace {

// COM for the shell calls, on this thread, for as long as the object lives.
class ComScope {
 public:
  ComScope() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  ~ComScope() {
    if (SUCCEEDED(hr_)) CoUninitialize();  // RPC_E_CHANGED_MODE: someone else's, leave it
  }

 private:
  HRESULT hr_;
};

// The handler receives the URL inside its own command line ("...exe" "%1"), so a character
// that could end a quoted argument there must not reach it raw. http(s) URLs take the
// parser's serialized form (which percent-encodes them); mailto: and tel: get them encoded.
std::optional<std::string> handler_form(const std::string& text) {
  const auto colon = text.find(':');
  std::string scheme = text.substr(0, colon);
  for (auto& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (scheme == "http" || scheme == "https") {
    const auto parsed = url::parse(text);
    if (!parsed || !parsed->host || (parsed->scheme != "http" && parsed->scheme != "https")) return std::nullopt;
    return parsed->href();
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (c == ' ' || c == '"' || c == '<' || c == '>' || c == '`') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string shell_execute_error(INT_PTR code) {
  switch (code) {
    case 0: return "The system is out of memory or resources";
    case ERROR_FILE_NOT_FOUND: return "The handler of the link was not found";
    case ERROR_PATH_NOT_FOUND: return "The path of the link's handler was not found";
    case ERROR_BAD_FORMAT: return "The handler of the link is not a valid program";
    case SE_ERR_ACCESSDENIED: return "Access to the link's handler was denied";
    case SE_ERR_OOM: return "Not enough memory to open the link";
    case SE_ERR_SHARE: return "A sharing violation occurred while opening the link";
    case SE_ERR_ASSOCINCOMPLETE: return "The handler of the link is registered incompletely";
    case SE_ERR_DDETIMEOUT: return "The link's handler did not answer in time";
    case SE_ERR_DDEFAIL: return "The link's handler failed to take the link";
    case SE_ERR_DDEBUSY: return "The link's handler is busy";
    case SE_ERR_NOASSOC: return "No application is associated with this kind of link";
    case SE_ERR_DLLNOTFOUND: return "A library the link's handler needs was not found";
    default: return "The link could not be opened (error " + std::to_string(code) + ")";
  }
}

// "C:\..." or "C:/..." and nothing else: no relative paths, no URLs, no network shares (which
// would make the file manager contact another machine), no device paths.
bool is_local_absolute(const std::string& path) {
  if (path.size() < 3) return false;
  const char drive = path[0];
  if (!((drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z'))) return false;
  if (path[1] != ':' || (path[2] != '\\' && path[2] != '/')) return false;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    if (c < 0x20 || c == 0x7f) return false;
    if (i > 1 && c == ':') return false;  // alternate data streams
  }
  return true;
}

}  // namespace

std::optional<std::string> open_url(const std::string& url) {
  if (!opener_allows(url)) return opener_refusal(url);
  const auto target = handler_form(url);
  if (!target) return opener_refusal(url);
  ComScope com;
  const INT_PTR result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", utf8_to_wide(*target).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result > 32) return std::nullopt;
  return shell_execute_error(result);
}

void reveal_item(const std::string& path, const std::function<void(std::optional<std::string>)>& done) {
  if (!is_local_absolute(path)) return done("Not allowed to reveal path " + path);
  std::wstring wide = utf8_to_wide(path);
  for (auto& c : wide) {
    if (c == L'/') c = L'\\';
  }
  ComScope com;
  PIDLIST_ABSOLUTE item = ILCreateFromPathW(wide.c_str());
  if (!item) return done("No such file or folder: " + path);
  const HRESULT hr = SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
  ILFree(item);
  if (FAILED(hr)) return done("Could not show the item: " + system_error_text(static_cast<unsigned long>(hr)));
  done(std::nullopt);
}

}  // namespace kv::shell::win
