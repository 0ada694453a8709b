/*
 * Turns a request path into content to serve: bundle_lookup picks a table entry, bundle_unpack
 * decompresses it, and content_type_for derives its type from the key. Lookup returns a pointer
 * into the caller's table, so that table must outlive the result.
 */
#include "host/bundle.h"

#include <brotli/decode.h>

#include <array>
#include <utility>

namespace kv {
namespace {

const BundleEntry* find_key(std::span<const BundleEntry> table, std::string_view key) {
  for (const BundleEntry& entry : table) {
    if (entry.key == key) return &entry;
  }
  return nullptr;
}

// Request paths longer than any sensible asset name are not looked up at all.
constexpr std::size_t kMaxNameLength = 1024;

}  // namespace

const BundleEntry* bundle_lookup(std::span<const BundleEntry> table, std::string_view request_path) {
  const BundleEntry* index = find_key(table, "/index.html");

  std::string_view path = request_path;
  if (auto cut = path.find_first_of("?#"); cut != std::string_view::npos) path = path.substr(0, cut);
  // Only one slash goes, and name puts it back below, so "help.html" and "/help.html" find the
  // same entry.
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (path.empty()) return index;
  if (path.size() > kMaxNameLength || path.find('\0') != std::string_view::npos) return index;

  std::string name = "/";
  name.append(path);
  // The order decides which entry wins: "/docs" tries "/docs", then "/docs.html", then
  // "/docs/index.html".
  for (const char* suffix : {"", ".html", "/index.html"}) {
    if (const BundleEntry* entry = find_key(table, name + suffix)) return entry;
  }
  return index;
}

std::optional<std::string> bundle_unpack(const BundleEntry& entry) {
  std::string out(entry.unpacked_size, '\0');
  // Holds the room in out before the call and the number of bytes written after it.
  std::size_t decoded_size = out.size();
  // One extra byte of room would hide a stream longer than recorded; decode into exactly the
  // recorded size and insist the stream ends there.
  BrotliDecoderResult result = BrotliDecoderDecompress(entry.size, entry.data, &decoded_size,
                                                       reinterpret_cast<std::uint8_t*>(out.data()));
  // A stream shorter than recorded still decodes successfully, so the written size is compared as
  // well.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != entry.unpacked_size) {
    return std::nullopt;
  }
  return out;
}

std::string_view content_type_for(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".json", "application/json"},
      {".woff2", "font/woff2"},
      {".webp", "image/webp"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  // The dot and letter case count: "/a.json" does not match ".js", and "/A.PNG" gets the default
  // type.
  for (const auto& [ext, type] : kTypes) {
    if (key.size() >= ext.size() && key.substr(key.size() - ext.size()) == ext) return type;
  }
  return "application/octet-stream";
}

}  // namespace kv
