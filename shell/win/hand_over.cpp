/*
 * Packs a launch's directory and arguments into one string separated by bars, and unpacks such a
 * string from raw bytes. The reader checks tag, presence and size first, then copies the units,
 * then splits them.
 */
#include "shell/win/hand_over.h"

#include <cstring>

namespace kv::shell::win {

std::wstring hand_over_text(const HandOver& hand_over) {
  std::wstring text = hand_over.working_directory;
  for (const auto& arg : hand_over.arguments) {
    text += L'|';
    text += arg;
  }
  return text;
}

std::optional<HandOver> read_hand_over_data(std::uintptr_t tag, const void* data, std::size_t bytes) {
  if (tag != kHandOverTag || !data || bytes == 0) return std::nullopt;
  if (bytes % sizeof(char16_t) != 0 || bytes > kMaxHandOverBytes) return std::nullopt;
  // Copied unit by unit: the sender chose the address, so it may not be aligned.
  const auto* raw = static_cast<const unsigned char*>(data);
  // The size is even and bounded by now, so the division loses nothing and the allocation stays
  // small.
  std::wstring text(bytes / sizeof(char16_t), L'\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t unit;
    std::memcpy(&unit, raw + i * sizeof(char16_t), sizeof unit);
    text[i] = static_cast<wchar_t>(unit);
  }
  if (!text.empty() && text.back() == L'\0') text.pop_back();
  HandOver out;
  std::size_t start = 0;
  bool first = true;
  // "C:\w|a.exe|-x" gives the directory "C:\w", then the arguments "a.exe" and "-x". Empty text
  // still makes one pass, giving an empty directory and no arguments.
  while (true) {
    const std::size_t bar = text.find(L'|', start);
    std::wstring part = text.substr(start, bar == std::wstring::npos ? std::wstring::npos : bar - start);
    if (first) out.working_directory = std::move(part);
    else out.arguments.push_back(std::move(part));
    first = false;
    if (bar == std::wstring::npos) break;
    start = bar + 1;
  }
  return out;
}

}  // namespace kv::shell::win
