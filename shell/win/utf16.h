// UTF-8 <-> UTF-16: the one place the Windows backend converts text. Portable C++ (no Win32
// calls), so the fuzz targets run it on Linux.
//  - For Win32 calls: `utf8_to_wide` and `wide_to_utf8` never fail; ill-formed input becomes
//    U+FFFD (one per maximal ill-formed subpart, as the Encoding Standard decodes), so a text
//    from the page always reaches the system as something readable. `widen` refuses it instead,
//    for names that must be exact (a credential's target).
//  - For stored secrets: the measured conversions check and measure first, then write into
//    storage the caller sized once, so a secret never leaves a stale copy in a grown buffer.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kv::shell::win {

// UTF-8 to UTF-16; each ill-formed UTF-8 sequence becomes U+FFFD.
std::wstring utf8_to_wide(std::string_view utf8);

// UTF-8 to UTF-16; nullopt when `utf8` is not well-formed.
std::optional<std::wstring> widen(std::string_view utf8);

// UTF-16 to UTF-8; each unpaired surrogate becomes U+FFFD.
std::string wide_to_utf8(std::wstring_view wide);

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
