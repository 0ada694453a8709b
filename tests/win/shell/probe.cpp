// A small Win32 tool the shell tests run under Wine beside the program: reads its windows as
// Windows sees them and sends it hand-over messages, good and bad. Prints one JSON object.
//
//   probe window <title>              the top-level window with that title: rectangles, state
//   probe controls <title>            its child controls: class, text, screen rectangle
//   probe menu                        the open popup menu's screen rectangle
//   probe handover <identifier>       whether the hand-over window exists
//   probe copydata <identifier> <tag> <kind>   sends WM_COPYDATA; kind: none, odd, long, good
//   probe icon <event>                tells the tray icon's window what the notification area
//                                     would: keyselect, select, balloonclick
//   probe endsession <title>          signs out as Windows tells the program: every top-level
//                                     window of the process with that window is asked, then told
//   probe shortcut <name> <target>    makes the Start menu shortcut <name>.lnk to <target>
//   probe activate <clsid>            asks COM for the local server of that class, as Windows
//                                     does for a click on a toast
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& w) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring wide(const char* s) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, s, -1, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s, -1, out.data(), n);
  out.resize(static_cast<std::size_t>(n > 0 ? n - 1 : 0));
  return out;
}

std::string json_text(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string json_rect(const RECT& r) {
  return "[" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + "]";
}

std::wstring text_of(HWND hwnd) {
  wchar_t buf[1024];
  const int n = GetWindowTextW(hwnd, buf, 1024);
  return std::wstring(buf, n > 0 ? n : 0);
}

std::wstring class_of(HWND hwnd) {
  wchar_t buf[256];
  const int n = GetClassNameW(hwnd, buf, 256);
  return std::wstring(buf, n > 0 ? n : 0);
}

// The top-level window with this exact title that is not the hand-over window.
HWND find_titled(const std::wstring& title) {
  struct Search {
    std::wstring title;
    HWND found = nullptr;
  } search{title};
  EnumWindows(
      [](HWND hwnd, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        if (text_of(hwnd) == s->title && (GetWindowLongW(hwnd, GWL_STYLE) & WS_CAPTION) == WS_CAPTION) {
          s->found = hwnd;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

int window_info(const std::wstring& title) {
  HWND hwnd = find_titled(title);
  if (!hwnd) {
    std::printf("{\"found\":false}\n");
    return 1;
  }
  RECT window{}, client{};
  GetWindowRect(hwnd, &window);
  GetClientRect(hwnd, &client);
  MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&client), 2);
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  using GetDpi = UINT(WINAPI*)(HWND);
  auto get_dpi = reinterpret_cast<GetDpi>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  std::printf(
      "{\"found\":true,\"visible\":%s,\"iconic\":%s,\"foreground\":%s,\"window\":%s,\"client\":%s,\"work\":%s,"
      "\"dpi\":%u,\"class\":%s,\"pid\":%lu}\n",
      IsWindowVisible(hwnd) ? "true" : "false", IsIconic(hwnd) ? "true" : "false",
      GetForegroundWindow() == hwnd ? "true" : "false", json_rect(window).c_str(), json_rect(client).c_str(),
      json_rect(work).c_str(), get_dpi ? get_dpi(hwnd) : 0u, json_text(utf8(class_of(hwnd))).c_str(), pid);
  return 0;
}

int controls(const std::wstring& title) {
  HWND hwnd = find_titled(title);
  if (!hwnd) {
    std::printf("{\"found\":false}\n");
    return 1;
  }
  std::vector<HWND> children;
  EnumChildWindows(
      hwnd,
      [](HWND child, LPARAM data) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(data)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&children));
  std::string out = "{\"found\":true,\"controls\":[";
  bool first = true;
  for (HWND child : children) {
    RECT r{};
    GetWindowRect(child, &r);
    if (!first) out += ",";
    first = false;
    out += "{\"class\":" + json_text(utf8(class_of(child))) + ",\"text\":" + json_text(utf8(text_of(child))) +
           ",\"visible\":" + (IsWindowVisible(child) ? "true" : "false") + ",\"rect\":" + json_rect(r) + "}";
  }
  out += "]}";
  std::printf("%s\n", out.c_str());
  return 0;
}

// The open popup menu's frame (its items cannot be read from another process under Wine).
int menu() {
  HWND popup = FindWindowW(L"#32768", nullptr);
  if (!popup || !IsWindowVisible(popup)) {
    std::printf("{\"found\":false}\n");
    return 1;
  }
  RECT frame{};
  GetWindowRect(popup, &frame);
  std::printf("{\"found\":true,\"rect\":%s}\n", json_rect(frame).c_str());
  return 0;
}

// Visible tooltip windows (balloons are drawn as tooltips): their text and screen rectangle.
int tooltips() {
  std::vector<HWND> found;
  HWND w = nullptr;
  while ((w = FindWindowExW(nullptr, w, L"tooltips_class32", nullptr)))
    if (IsWindowVisible(w)) found.push_back(w);
  std::string out = "{\"tooltips\":[";
  for (std::size_t i = 0; i < found.size(); ++i) {
    RECT r{};
    GetWindowRect(found[i], &r);
    if (i) out += ",";
    out += "{\"text\":" + json_text(utf8(text_of(found[i]))) + ",\"rect\":" + json_rect(r) + "}";
  }
  out += "]}";
  std::printf("%s\n", out.c_str());
  return 0;
}

HWND handover_window(const std::wstring& identifier) {
  return FindWindowW((identifier + L"-sic").c_str(), (identifier + L"-siw").c_str());
}

int handover(const std::wstring& identifier) {
  HWND hwnd = handover_window(identifier);
  if (!hwnd) {
    std::printf("{\"found\":false}\n");
    return 1;
  }
  RECT r{};
  GetWindowRect(hwnd, &r);
  std::printf("{\"found\":true,\"visible\":%s,\"rect\":%s,\"style\":%ld,\"exstyle\":%ld}\n",
              IsWindowVisible(hwnd) ? "true" : "false", json_rect(r).c_str(), GetWindowLongW(hwnd, GWL_STYLE),
              GetWindowLongW(hwnd, GWL_EXSTYLE));
  return 0;
}

int copydata(const std::wstring& identifier, unsigned long tag, const std::string& kind) {
  HWND hwnd = handover_window(identifier);
  if (!hwnd) {
    std::printf("{\"found\":false}\n");
    return 1;
  }
  std::vector<unsigned char> bytes;
  COPYDATASTRUCT data{};
  data.dwData = tag;
  if (kind == "odd") {
    bytes = {'C', 0, ':'};
  } else if (kind == "long") {
    bytes.assign(256u * 1024u + 2u, 'a');
  } else if (kind == "good") {
    const std::wstring text = L"C:\\|C:\\kestrova.exe|--autostart";
    bytes.assign(reinterpret_cast<const unsigned char*>(text.data()),
                 reinterpret_cast<const unsigned char*>(text.data() + text.size()));
  } else if (kind != "none") {
    std::printf("{\"error\":\"unknown kind\"}\n");
    return 2;
  }
  data.cbData = static_cast<DWORD>(bytes.size());
  data.lpData = bytes.empty() ? nullptr : bytes.data();
  DWORD_PTR result = 0;
  const LRESULT sent = SendMessageTimeoutW(hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, 10000,
                                           &result);
  std::printf("{\"found\":true,\"delivered\":%s,\"result\":%llu}\n", sent ? "true" : "false",
              static_cast<unsigned long long>(result));
  return 0;
}

int icon_event(const std::string& name) {
  const UINT event = name == "keyselect"      ? NIN_KEYSELECT
                     : name == "select"       ? NIN_SELECT
                     : name == "balloonclick" ? NIN_BALLOONUSERCLICK
                                              : 0;
  if (!event) {
    std::printf("{\"error\":\"unknown event\"}\n");
    return 2;
  }
  HWND icon = FindWindowW(L"kv.shell.notify-icon", nullptr);
  if (!icon) {
    std::printf("{\"found\":false}\n");
    return 1;
  }
  // The program's callback message for its icon (version 4: event and icon id in lParam, the
  // anchor in wParam).
  DWORD_PTR result = 0;
  const LRESULT sent = SendMessageTimeoutW(icon, WM_APP + 2, MAKEWPARAM(600, 700), MAKELPARAM(event, 1), SMTO_NORMAL,
                                           10000, &result);
  std::printf("{\"found\":true,\"delivered\":%s}\n", sent ? "true" : "false");
  return 0;
}

struct ProcessWindows {
  DWORD pid = 0;
  std::vector<HWND> windows;
};

BOOL CALLBACK collect_window(HWND hwnd, LPARAM data) {
  auto* found = reinterpret_cast<ProcessWindows*>(data);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid == found->pid) found->windows.push_back(hwnd);
  return TRUE;
}

int end_session(const std::wstring& title) {
  HWND main = FindWindowW(nullptr, title.c_str());
  ProcessWindows found;
  if (main) GetWindowThreadProcessId(main, &found.pid);
  if (!found.pid) {
    std::printf("{\"found\":false}\n");
    return 1;
  }
  EnumWindows(collect_window, reinterpret_cast<LPARAM>(&found));
  bool agreed = true;
  for (HWND w : found.windows) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(w, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 5000, &result) || !result)
      agreed = false;
  }
  for (HWND w : found.windows) {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(w, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 5000, &result);
  }
  std::printf("{\"found\":true,\"windows\":%zu,\"agreed\":%s}\n", found.windows.size(), agreed ? "true" : "false");
  return 0;
}

// Keeps a file open with no sharing for `ms`, as the engine's processes hold files in the data
// folder for a moment after the program has ended: nobody can delete it meanwhile.
int hold(const std::wstring& path, unsigned long ms) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::printf("{\"held\":false,\"error\":%lu}\n", GetLastError());
    return 1;
  }
  std::printf("{\"held\":true}\n");
  std::fflush(stdout);
  Sleep(ms);
  CloseHandle(file);
  return 0;
}

// The Start menu shortcut an installer makes.
int shortcut(const std::wstring& name, const std::wstring& target) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  PWSTR programs = nullptr;
  HRESULT hr = SHGetKnownFolderPath(FOLDERID_Programs, KF_FLAG_CREATE, nullptr, &programs);
  IShellLinkW* link = nullptr;
  IPersistFile* file = nullptr;
  if (SUCCEEDED(hr))
    hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                          reinterpret_cast<void**>(&link));
  if (SUCCEEDED(hr)) hr = link->SetPath(target.c_str());
  if (SUCCEEDED(hr)) hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
  if (SUCCEEDED(hr)) hr = file->Save((std::wstring(programs) + L"\\" + name + L".lnk").c_str(), TRUE);
  if (file) file->Release();
  if (link) link->Release();
  CoTaskMemFree(programs);
  std::printf("{\"made\":%s,\"hr\":%ld}\n", SUCCEEDED(hr) ? "true" : "false", static_cast<long>(hr));
  return SUCCEEDED(hr) ? 0 : 1;
}

// What the notification platform does for a click on a toast whose program may have ended: COM
// finds the class's local server (starting it, with -Embedding, when none serves the class).
int activate(const std::wstring& clsid_text) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  CLSID clsid{};
  HRESULT hr = CLSIDFromString(clsid_text.c_str(), &clsid);
  IUnknown* object = nullptr;
  if (SUCCEEDED(hr))
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, reinterpret_cast<void**>(&object));
  if (object) object->Release();
  std::printf("{\"served\":%s,\"hr\":%ld}\n", SUCCEEDED(hr) ? "true" : "false", static_cast<long>(hr));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "window" && argc == 3) return window_info(wide(argv[2]));
  if (command == "controls" && argc == 3) return controls(wide(argv[2]));
  if (command == "menu" && argc == 2) return menu();
  if (command == "tooltips" && argc == 2) return tooltips();
  if (command == "handover" && argc == 3) return handover(wide(argv[2]));
  if (command == "copydata" && argc == 5) return copydata(wide(argv[2]), std::strtoul(argv[3], nullptr, 10), argv[4]);
  if (command == "icon" && argc == 3) return icon_event(argv[2]);
  if (command == "endsession" && argc == 3) return end_session(wide(argv[2]));
  if (command == "shortcut" && argc == 4) return shortcut(wide(argv[2]), wide(argv[3]));
  if (command == "activate" && argc == 3) return activate(wide(argv[2]));
  if (command == "hold" && argc == 4) return hold(wide(argv[2]), std::strtoul(argv[3], nullptr, 10));
  std::fprintf(stderr,
               "usage: probe window|controls|endsession <title> | menu | handover <id> | copydata <id> <tag> <kind> | "
               "icon <event> | hold <file> <ms>\n");
  return 2;
}
