#include "shell/win/toasts/toast_xml.h"

namespace kv::shell::win {
namespace {

bool high_surrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool low_surrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// XML 1.0's characters: tab, line feed, carriage return, and everything from space up, less the
// two non-characters U+FFFE and U+FFFF (surrogates are judged in pairs by the caller).
bool xml_char(wchar_t c) { return c == L'\t' || c == L'\n' || c == L'\r' || (c >= 0x20 && c != 0xFFFE && c != 0xFFFF); }

}  // namespace

std::wstring xml_escaped(std::wstring_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (high_surrogate(c)) {
      if (i + 1 < text.size() && low_surrogate(text[i + 1])) {
        out += c;
        out += text[++i];
      }
      continue;  // a lone half of a pair is no character
    }
    if (low_surrogate(c) || !xml_char(c)) continue;
    switch (c) {
      case L'&': out += L"&amp;"; break;
      case L'<': out += L"&lt;"; break;
      case L'>': out += L"&gt;"; break;
      case L'"': out += L"&quot;"; break;
      case L'\'': out += L"&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

std::wstring toast_xml(std::wstring_view title, std::wstring_view body) {
  return L"<toast launch=\"open\"><visual><binding template=\"ToastGeneric\"><text>" + xml_escaped(title) +
         L"</text><text>" + xml_escaped(body) + L"</text></binding></visual></toast>";
}

}  // namespace kv::shell::win
