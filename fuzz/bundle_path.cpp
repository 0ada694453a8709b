// The page bundle's path lookup, on a table shaped like the built page's: every request path
// lands on an entry of the table, and every entry unpacks. With a first byte of 0xFF the rest is
// taken as a stored stream instead, which must unpack to exactly its recorded size or not at all.
#include "fuzz_check.h"
#include "host/bundle.h"

#include <brotli/encode.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

struct Table {
  std::vector<std::string> names;
  std::vector<std::string> contents;
  std::vector<std::vector<std::uint8_t>> streams;
  std::vector<kv::BundleEntry> entries;
};

const Table& table() {
  static const Table t = [] {
    Table t;
    t.names = {"/index.html", "/assets/index-3f2a1c.js", "/assets/index-9b8e7d.css", "/assets/icon-5d4c3b.png",
               "/help.html",  "/docs/index.html"};
    for (const auto& name : t.names) {
      std::string content = "contents of " + name;
      std::vector<std::uint8_t> stream(BrotliEncoderMaxCompressedSize(content.size()));
      std::size_t stored = stream.size();
      BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                            reinterpret_cast<const std::uint8_t*>(content.data()), &stored, stream.data());
      stream.resize(stored);
      t.contents.push_back(content);
      t.streams.push_back(std::move(stream));
    }
    for (std::size_t i = 0; i < t.names.size(); ++i) {
      t.entries.push_back({t.names[i], t.streams[i].data(), t.streams[i].size(), t.contents[i].size()});
    }
    return t;
  }();
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Table& t = table();
  if (size > 0 && data[0] == 0xFF) {
    if (size < 3) return 0;
    std::size_t recorded = std::size_t(data[1]) << 8 | data[2];
    kv::BundleEntry entry{"/x", data + 3, size - 3, recorded};
    auto unpacked = kv::bundle_unpack(entry);
    if (unpacked) FUZZ_CHECK(unpacked->size() == recorded);
    return 0;
  }
  std::string_view path(reinterpret_cast<const char*>(data), size);
  const kv::BundleEntry* entry = kv::bundle_lookup(t.entries, path);
  FUZZ_CHECK(entry != nullptr);
  FUZZ_CHECK(entry >= t.entries.data() && entry < t.entries.data() + t.entries.size());
  std::size_t index = static_cast<std::size_t>(entry - t.entries.data());
  auto unpacked = kv::bundle_unpack(*entry);
  FUZZ_CHECK(unpacked && *unpacked == t.contents[index]);
  FUZZ_CHECK(!kv::content_type_for(entry->key).empty());
  // A name of the table asked for as it is always finds itself.
  for (std::size_t i = 0; i < t.names.size(); ++i) {
    if (path == t.names[i]) FUZZ_CHECK(index == i);
  }
  return 0;
}
