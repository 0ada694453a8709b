// The page bundle: the built page's files, Brotli-compressed, compiled into the executable.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kv {

struct BundleEntry {
  std::string_view key;       // absolute path, e.g. "/index.html"
  const unsigned char* data;  // Brotli stream
  std::size_t size;           // stored bytes
  std::size_t unpacked_size;  // bytes after decompression
};

// The table of the built page (generated at build time; target kv_page_bundle).
std::span<const BundleEntry> page_bundle();

// Maps a request path to an entry: "" and "/" mean index.html; then the name, the name + ".html",
// the name + "/index.html"; anything else falls back to "/index.html". Only table entries are ever
// returned; the query string and fragment are not part of the name. nullptr only when the table
// has no "/index.html" at all.
const BundleEntry* bundle_lookup(std::span<const BundleEntry> table, std::string_view request_path);

// Decompresses an entry; nullopt when the stream is corrupt or its size is not the recorded one.
std::optional<std::string> bundle_unpack(const BundleEntry& entry);

// Content type by the key's extension ("application/octet-stream" for unknown ones).
std::string_view content_type_for(std::string_view key);

}  // namespace kv
