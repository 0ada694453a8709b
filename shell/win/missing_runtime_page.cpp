/*
 * Builds a container window with three centred texts and two buttons, and turns button clicks into
 * calls of the given actions. The controls are created with no size; they get their places when
 * layout passes the client area, and arrange then measures the texts and centres the whole stack.
 * Whatever can change a text's height or the scale, such as a new detail, a download result or a
 * DPI change, must end in arrange, or the controls keep their old places.
 */
#include "shell/win/missing_runtime_page.h"

#include <algorithm>

#include "shell/win/dpi.h"
#include "shell/win/error_text.h"
#include "shell/win/utf16.h"
#include "shell/win/window_class.h"

namespace kv::shell::win {

namespace {

constexpr wchar_t kClassName[] = L"kv.shell.missing-runtime";
constexpr int kPrimaryId = 101;
constexpr int kQuitId = 102;

// Logical pixels.
constexpr int kMargin = 24;
constexpr int kMaxTextWidth = 380;
constexpr int kGap = 12;
// Used as an upper limit: arrange takes this or the room between the margins, whichever is
// smaller.
constexpr int kButtonMinWidth = 220;
constexpr int kButtonHeight = 32;

// For a child window the menu parameter carries the control id, which comes back in the low word
// of WM_COMMAND's wparam.
HWND make_control(HWND parent, const wchar_t* cls, const std::wstring& text, DWORD style, int id) {
  return CreateWindowExW(0, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
}

// The extra unit is for the terminating null GetWindowTextW writes; its returned count then trims
// it, so a text of 4 units uses a buffer of 5 and ends at 4.
std::wstring window_text(HWND control) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
  return text;
}

}  // namespace

std::unique_ptr<MissingRuntimePage> MissingRuntimePage::create(HWND parent, const std::string& app_name, Reason reason,
                                                               Actions actions, std::string* error) {
  if (const DWORD code = register_window_class(kClassName, window_proc, ClassLook::drawn)) {
    *error = "cannot register the page's window class: " + system_error_text(code);
    return nullptr;
  }
  // Owned from here on, so each later failure return destroys the container and whatever controls
  // were already made.
  std::unique_ptr<MissingRuntimePage> page(new MissingRuntimePage(reason, std::move(actions)));
  page->container_ = CreateWindowExW(WS_EX_CONTROLPARENT, kClassName, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0,
                                     0, 0, 0, parent, nullptr, GetModuleHandleW(nullptr), page.get());
  if (!page->container_) {
    *error = "cannot create the page: " + system_error_text(GetLastError());
    return nullptr;
  }
  const std::wstring name = utf8_to_wide(app_name);
  const HWND c = page->container_;
  const bool missing = reason == Reason::runtime_missing;
  page->message_ = make_control(c, L"STATIC",
                                missing ? name + L" needs the Microsoft Edge WebView2 Runtime."
                                        : name + L"'s web view (Microsoft Edge WebView2) could not start.",
                                SS_CENTER | SS_NOPREFIX, 0);
  page->detail_ = make_control(c, L"STATIC", L"", SS_CENTER | SS_NOPREFIX, 0);
  page->primary_ = make_control(c, L"BUTTON", missing ? L"Download the WebView2 Runtime" : L"Try again",
                                BS_DEFPUSHBUTTON | WS_TABSTOP, kPrimaryId);
  page->quit_ = make_control(c, L"BUTTON", L"Quit " + name, BS_PUSHBUTTON | WS_TABSTOP, kQuitId);
  page->status_ = make_control(c, L"STATIC", L"", SS_CENTER | SS_NOPREFIX, 0);
  if (!page->message_ || !page->detail_ || !page->primary_ || !page->quit_ || !page->status_) {
    *error = "cannot create the page's controls: " + system_error_text(GetLastError());
    return nullptr;
  }
  page->apply_font(dpi_for_window(c));
  return page;
}

// The user data is zeroed first, so messages sent during DestroyWindow find no pointer there to an
// object being destroyed. The font goes last, once no control uses it.
MissingRuntimePage::~MissingRuntimePage() {
  if (container_) {
    SetWindowLongPtrW(container_, GWLP_USERDATA, 0);
    DestroyWindow(container_);  // and the controls with it
  }
  if (font_) DeleteObject(font_);
}

LRESULT CALLBACK MissingRuntimePage::window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return forward_to_owner(hwnd, msg, wparam, lparam, &MissingRuntimePage::handle);
}

LRESULT MissingRuntimePage::handle(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // WM_NCCREATE arrives before CreateWindowExW returns, and DefWindowProcW below needs the handle
  // already then; with a null one the creation would fail.
  if (msg == WM_NCCREATE) container_ = hwnd;
  switch (msg) {
    case WM_COMMAND:
      if (HIWORD(wparam) == BN_CLICKED && LOWORD(wparam) == kPrimaryId) {
        if (reason_ == Reason::start_failed) {
          if (actions_.retry) actions_.retry();
          return 0;
        }
        std::optional<std::string> failure;
        if (actions_.download) failure = actions_.download();
        // Success clears the text of an earlier failure. A long failure may wrap, hence the new
        // arrangement.
        SetWindowTextW(status_, failure ? utf8_to_wide("Couldn't open the download page: " + *failure).c_str() : L"");
        arrange();
        return 0;
      }
      if (HIWORD(wparam) == BN_CLICKED && LOWORD(wparam) == kQuitId) {
        if (actions_.quit) actions_.quit();
        return 0;
      }
      break;
    case DM_GETDEFID:  // Enter in the page presses the first button
      return MAKELRESULT(kPrimaryId, DC_HASDEFID);
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wparam);
      SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      SetBkColor(dc, GetSysColor(COLOR_WINDOW));
      // The brush belongs to the system and must not be deleted.
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    }
    default: break;
  }
  return DefWindowProcW(container_, msg, wparam, lparam);
}

// Needs all five controls to exist. They keep the handle rather than a copy, so the old font is
// deleted only after each has the new one; if none can be created, the old one stays in use.
void MissingRuntimePage::apply_font(UINT dpi) {
  LOGFONTW lf = message_font(dpi);
  HFONT font = CreateFontIndirectW(&lf);
  if (!font) return;
  for (HWND control : {message_, detail_, primary_, quit_, status_})
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  if (font_) DeleteObject(font_);
  font_ = font;
}

void MissingRuntimePage::set_detail(const std::string& text) {
  SetWindowTextW(detail_, utf8_to_wide(text).c_str());
  arrange();
}

// DT_CALCRECT draws nothing and only grows the rectangle's bottom to fit the wrapped text, so the
// font selected here must be the one the control draws with.
int MissingRuntimePage::text_height(HWND control, int width) const {
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, font_ ? static_cast<HGDIOBJ>(font_) : GetStockObject(DEFAULT_GUI_FONT));
  std::wstring text = window_text(control);
  if (text.empty()) text = L" ";  // an empty line keeps its room
  RECT r{0, 0, width, 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_WORDBREAK | DT_CENTER | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return r.bottom - r.top;
}

void MissingRuntimePage::layout(const RECT& client) {
  MoveWindow(container_, client.left, client.top, client.right - client.left, client.bottom - client.top, TRUE);
  arrange();
}

// At 96 DPI in 800 by 600, with each text 20 high, the texts are 380 wide at x 210 and the buttons
// 220 wide at x 290. The total is 178, so the tops are 211, 243, 287, 325 and 369, ending at 389.
void MissingRuntimePage::arrange() {
  RECT client{};
  GetClientRect(container_, &client);
  const UINT dpi = dpi_for_window(container_);
  const auto px = [dpi](int logical) { return scale_to_dpi(logical, dpi); };
  const int width = client.right - client.left;
  // Before the first layout the width is 0 and the difference negative; the floor of 1 keeps the
  // sizes valid.
  const int text_width = std::max(1, std::min(width - 2 * px(kMargin), px(kMaxTextWidth)));
  const int button_width = std::max(1, std::min(width - 2 * px(kMargin), px(kButtonMinWidth)));
  const int message_h = text_height(message_, text_width);
  const int detail_h = text_height(detail_, text_width);
  const int status_h = text_height(status_, text_width);
  // These terms must match the steps of y below, or the stack is off centre.
  const int total = message_h + px(kGap) + detail_h + px(2 * kGap) + 2 * px(kButtonHeight) + px(kGap / 2) + px(kGap) +
                    status_h;
  // When the window is too short the stack starts at the margin and is cut off at the bottom,
  // keeping the message in view.
  int y = std::max<int>(px(kMargin), (client.bottom - total) / 2);
  const int text_x = (width - text_width) / 2;
  const int button_x = (width - button_width) / 2;
  MoveWindow(message_, text_x, y, text_width, message_h, TRUE);
  y += message_h + px(kGap);
  MoveWindow(detail_, text_x, y, text_width, detail_h, TRUE);
  y += detail_h + px(2 * kGap);
  MoveWindow(primary_, button_x, y, button_width, px(kButtonHeight), TRUE);
  y += px(kButtonHeight) + px(kGap / 2);
  MoveWindow(quit_, button_x, y, button_width, px(kButtonHeight), TRUE);
  y += px(kButtonHeight) + px(kGap);
  MoveWindow(status_, text_x, y, text_width, status_h, TRUE);
}

void MissingRuntimePage::dpi_changed(UINT dpi) {
  // The font comes first because arrange measures with it.
  apply_font(dpi);
  arrange();
}

void MissingRuntimePage::focus() {
  const HWND focused = GetFocus();
  // Focus already on the quit button stays there.
  if (focused != primary_ && focused != quit_) SetFocus(primary_);
}

// True means the message was handled here, such as Tab moving the focus, and must not be
// translated or dispatched again.
bool MissingRuntimePage::pre_translate(MSG& msg) { return IsDialogMessageW(container_, &msg) != FALSE; }

}  // namespace kv::shell::win
