// UTF-8 <-> UTF-16LE bytes for the Windows backend's stored secrets and wide-character calls.
// Portable C++. Each conversion checks and measures first, then writes into storage the caller
// sized once, so a secret never leaves a stale copy behind in a grown buffer.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace kv::shell::win {

// Number of UTF-16 code units of `utf8`; nullopt when it is not well-formed UTF-8 (overlong
// forms, surrogates, code points past U+10FFFF, truncated sequences).
std::optional<std::size_t> utf16_units(std::string_view utf8);

// Writes the UTF-16 code units of well-formed `utf8` to `out` (2 * utf16_units() bytes),
// little-endian.
void write_utf16le(std::string_view utf8, unsigned char* out);

// Number of UTF-8 bytes of the UTF-16LE text in `data`; nullopt for an odd size or an unpaired
// surrogate.
std::optional<std::size_t> utf8_bytes_of_utf16le(const unsigned char* data, std::size_t size);

// Writes the UTF-8 of well-formed UTF-16LE `data` to `out` (utf8_bytes_of_utf16le() bytes).
void write_utf8(const unsigned char* data, std::size_t size, char* out);

}  // namespace kv::shell::win
