// Every WebView2 interface identifier this program uses, by interface name. This is the one place
// they are written; a reviewer checks each row against Microsoft's published WebView2 reference.
#include "shell/win/webview2/iids.h"

#include <array>

#include "shell/win/webview2/webview2.h"

namespace kv::shell::win::wv2 {
namespace {

// Gives 0 to 15 for a hex digit of either case, so 'b' and 'B' both give 11, and -1 for anything
// else, dashes included. read_hex relies on the negative value to refuse a character.
constexpr int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads `digits` hex digits at `pos`; false when one is not a hex digit.
constexpr bool read_hex(std::string_view text, size_t pos, size_t digits, unsigned long long* out) {
  // The length of `text` is not checked here: pos + digits must lie within it, which parse ensures
  // by testing the size first. The longest run it asks for is eight digits, well within the type.
  unsigned long long value = 0;
  for (size_t i = 0; i < digits; ++i) {
    const int v = hex_value(text[pos + i]);
    // `out` keeps its old value on failure, so the result must be tested before the value is used.
    if (v < 0) return false;
    // Moves what was read up by one hex digit and adds the next: "1a" gives 1, then 1 * 16 + 10 =
    // 26.
    value = value * 16 + static_cast<unsigned>(v);
  }
  *out = value;
  return true;
}

// Serves the build-time constants and text given at run time alike, so both follow the same rules.
// Groups of 8, 4, 4, 4 and 12 digits put the dashes at 8, 13, 18 and 23. The form with braces has
// 38 characters and is refused.
constexpr std::optional<IID> parse(std::string_view text) {
  // The size test has to stay first, as the indexing after it is only valid once the length is
  // known.
  if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') {
    return std::nullopt;
  }
  IID iid{};
  unsigned long long v = 0;
  if (!read_hex(text, 0, 8, &v)) return std::nullopt;
  // Eight digits fill the 32 bits of Data1, and four the 16 bits of Data2 and Data3, so these
  // casts lose nothing.
  iid.Data1 = static_cast<unsigned long>(v);
  if (!read_hex(text, 9, 4, &v)) return std::nullopt;
  iid.Data2 = static_cast<unsigned short>(v);
  if (!read_hex(text, 14, 4, &v)) return std::nullopt;
  iid.Data3 = static_cast<unsigned short>(v);
  // The last two groups form one run of eight bytes, kept in the order written. The step from 21
  // to 24 skips the dash at 23; the other steps are two digits each.
  constexpr size_t byte_pos[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (size_t i = 0; i < 8; ++i) {
    if (!read_hex(text, byte_pos[i], 2, &v)) return std::nullopt;
    iid.Data4[i] = static_cast<unsigned char>(v);
  }
  return iid;
}

// A malformed row stops the build here.
consteval IID iid(const char* text) { return parse(text).value(); }

// clang-format off
#define KV_WV2_IIDS(X) \
  X(ICoreWebView2Environment,                                      "b96d755e-0319-4e92-a296-23436f46a1fc") \
  X(ICoreWebView2EnvironmentOptions,                               "2fde08a8-1e9a-4766-8c05-95a9ceb9d1c5") \
  X(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,    "4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d") \
  X(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,     "6c4819f3-c9b7-4260-8127-c9f5bde7f68c") \
  X(ICoreWebView2Controller,                                       "4d00c0d1-9434-4eb6-8078-8697a560334f") \
  X(ICoreWebView2,                                                 "76eceacb-0462-4d94-ac83-423a6793775e") \
  X(ICoreWebView2Settings,                                         "e562e4f0-d7fa-43ac-8d71-c05150499f00") \
  X(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, "b99369f3-9b11-47b5-bc6f-8e7895fcea17") \
  X(ICoreWebView2WebResourceRequestedEventHandler,                 "ab00b74c-15f1-4646-80e8-e76341d25d71") \
  X(ICoreWebView2WebResourceRequestedEventArgs,                    "453e667f-12c7-49d4-be6d-ddbe7956f57a") \
  X(ICoreWebView2WebResourceRequest,                               "97055cd4-512c-4264-8b5f-e3f446cea6a5") \
  X(ICoreWebView2WebResourceResponse,                              "aafcc94f-fa27-48fd-97df-830ef75aaec9") \
  X(ICoreWebView2WebMessageReceivedEventHandler,                   "57213f19-00e6-49fa-8e07-898ea01ecbd2") \
  X(ICoreWebView2WebMessageReceivedEventArgs,                      "0f99a40c-e962-4207-9e92-e3d542eff849") \
  X(ICoreWebView2NavigationStartingEventHandler,                   "9adbe429-f36d-432b-9ddc-f8881fbd76e3") \
  X(ICoreWebView2NavigationStartingEventArgs,                      "5b495469-e119-438a-9b18-7604f25f2e49") \
  X(ICoreWebView2NewWindowRequestedEventHandler,                   "d4c185fe-c81c-4989-97af-2d3fa7ab5651") \
  X(ICoreWebView2NewWindowRequestedEventArgs,                      "34acb11c-fc37-4418-9132-f9c21d1eafb9") \
  X(ICoreWebView2_11,                                              "0be78e56-c193-4051-b943-23b460c08bdb") \
  X(ICoreWebView2_19,                                              "6921f954-79b0-437f-a997-c85811897c68") \
  X(ICoreWebView2Settings3,                                        "fdb5ab74-af33-4854-84f0-0a631deb5eba") \
  X(ICoreWebView2Settings5,                                        "183e7052-1d03-43a0-ab99-98e043b66b39") \
  X(ICoreWebView2Controller2,                                      "c979903e-d4ca-4228-92eb-47ee3fa96eab") \
  X(ICoreWebView2ProcessFailedEventHandler,                        "79e0aea4-990b-42d9-aa1d-0fcc2e5bc7f1") \
  X(ICoreWebView2NewBrowserVersionAvailableEventHandler,           "f9a2976e-d34e-44fc-adee-81b6b57ca914") \
  X(ICoreWebView2ProcessFailedEventArgs,                           "8155a9a4-1474-4a86-8cae-151b0fa6b8ca") \
  X(ICoreWebView2ContextMenuRequestedEventHandler,                 "04d3fe1d-ab87-42fb-a898-da241d35b63c") \
  X(ICoreWebView2ContextMenuRequestedEventArgs,                    "a1d309ee-c03f-11eb-8529-0242ac130003") \
  X(ICoreWebView2ContextMenuTarget,                                "b8611d99-eed6-4f3f-902c-a198502ad472") \
  X(ICoreWebView2ScriptDialogOpeningEventHandler,                  "ef381bf9-afa8-4e37-91c4-8ac48524bdfb") \
  X(ICoreWebView2ScriptDialogOpeningEventArgs,                     "7390bb70-abe0-4843-9529-f143b31b03d6")
// clang-format on

#define KV_WV2_ROW(name, text) IidRow{#name, text},
// Built from the same rows as the IID constants below, so a name and its identifier cannot differ
// between the two. The array's size follows from the rows: adding one to KV_WV2_IIDS is enough.
constexpr std::array kTable = {KV_WV2_IIDS(KV_WV2_ROW)};
#undef KV_WV2_ROW

}  // namespace

// A const at namespace scope is private to its source file unless declared extern, hence the
// keyword, and hence the place outside the unnamed namespace. As iid runs at build time, the
// constants are ready before any start-up code could read them.
#define KV_WV2_DEFINE(name, text) extern const IID IID_##name = iid(text);
KV_WV2_IIDS(KV_WV2_DEFINE)
#undef KV_WV2_DEFINE

std::span<const IidRow> iid_table() { return kTable; }

// Gives other files access to parse, which is local to this one.
std::optional<IID> parse_iid(std::string_view text) { return parse(text); }

// The name must match exactly, case included. Each row's text was already parsed at build time for
// its constant, so nullopt here means an unknown name, not a malformed row.
std::optional<IID> iid_named(std::string_view name) {
  for (const IidRow& row : kTable) {
    if (name == row.name) return parse(row.text);
  }
  return std::nullopt;
}

}  // namespace kv::shell::win::wv2
