/*
 * Turns numeric error codes into short UTF-8 fragments that callers can put into a sentence. The
 * two public functions look a code up with FormatMessageW, trim the text's ending and convert it
 * from UTF-16. They differ in where they look and in how they end: WinHTTP codes go through a
 * chain of sources and carry the number as a suffix, while system codes have one source and show
 * the number only when no text was found. Neither returns an empty string.
 */
#include "shell/win/error_text.h"

#include <windows.h>

#include "shell/win/system_library.h"
#include "shell/win/utf16.h"

namespace kv::shell::win {

namespace {

// Returns an empty string when the lookup fails, because FormatMessageW then reports 0 characters;
// a message too long for the buffer counts as a failure too. winhttp_error_text relies on this to
// move on to its next source. Ignoring inserts matters because no arguments are passed: a
// placeholder such as %1 stays in the text as it is.
std::string format_message(DWORD flags, HMODULE module, DWORD code) {
  wchar_t buffer[512];
  const DWORD n = FormatMessageW(flags | FORMAT_MESSAGE_IGNORE_INSERTS, module, code, 0, buffer,
                                 sizeof buffer / sizeof buffer[0], nullptr);
  std::wstring text(buffer, n);
  // System texts end in ".\r\n"; ours are fragments the callers put into sentences.
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' || text.back() == L'.'))
    text.pop_back();
  return wide_to_utf8(text);
}

// The codes a request meets in practice, for systems whose winhttp.dll carries no texts.
const char* winhttp_fallback(DWORD code) {
  // A null result means the table has no wording for the code, so the caller can keep looking.
  switch (code) {
    case 12001: return "No more handles could be generated";
    case 12002: return "The operation timed out";
    case 12004: return "An internal error occurred in the HTTP client";
    case 12005: return "The URL is invalid";
    case 12006: return "The URL scheme is not supported";
    case 12007: return "The server name could not be resolved";
    case 12009: return "The HTTP client option is not supported";
    case 12017: return "The operation was cancelled";
    case 12029: return "A connection with the server could not be established";
    case 12030: return "The connection with the server was terminated abnormally";
    case 12037: return "The server's certificate has expired or is not yet valid";
    case 12038: return "The server's certificate does not match its name";
    case 12044: return "The server requested a client certificate";
    case 12045: return "The server's certificate was issued by an unknown authority";
    case 12057: return "The server's certificate could not be checked for revocation";
    case 12152: return "The server returned an invalid or unrecognized response";
    case 12156: return "The redirect failed";
    case 12157: return "An error occurred in the secure channel";
    case 12169: return "The server's certificate is invalid";
    case 12175: return "A security error occurred";
    case 12178: return "No proxy could be found for the URL";
    case 12180: return "Automatic proxy detection failed";
    default: return nullptr;
  }
}

}  // namespace

std::string winhttp_error_text(unsigned long code) {
  // WinHTTP's texts live in winhttp.dll, from System32 as every call of it.
  static const HMODULE winhttp = system_library(L"winhttp.dll");
  // An unloaded module is treated like a missing message, so both cases reach the table below. If
  // that supplies the text, code 12002 gives "The operation timed out (error 12002)".
  std::string text = winhttp ? format_message(FORMAT_MESSAGE_FROM_HMODULE, winhttp, code) : std::string();
  if (text.empty()) {
    if (const char* fallback = winhttp_fallback(code)) text = fallback;
  }
  // Codes that are not WinHTTP's own can arrive here as well, since callers pass on whatever
  // GetLastError gave them; the system's table may know those.
  if (text.empty()) text = format_message(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code);
  if (text.empty()) return "HTTP client error " + std::to_string(code);
  return text + " (error " + std::to_string(code) + ")";
}

// Here FormatMessageW allocates the buffer itself, so the text has no fixed length limit. The
// width mask drops the message's own line breaks, which keeps a long text on one line.
std::string system_error_text(unsigned long code) {
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                               FORMAT_MESSAGE_MAX_WIDTH_MASK,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // After a failed call the buffer is still null, and the view is then empty instead of reading
  // through it.
  std::wstring_view text(buffer ? buffer : L"", buffer ? n : 0);
  while (!text.empty() &&
         (text.back() == L' ' || text.back() == L'\r' || text.back() == L'\n' || text.back() == L'.')) {
    text.remove_suffix(1);
  }
  // The view points into the system's buffer, so the conversion has to come before LocalFree.
  std::string out = wide_to_utf8(text);
  if (buffer) LocalFree(buffer);
  if (out.empty()) out = "Windows error code " + std::to_string(code);
  return out;
}

}  // namespace kv::shell::win
