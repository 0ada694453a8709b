/*
 * Packs a few small bodies with Brotli into an in-memory table, then checks that a request path
 * finds the right entry, that an entry unpacks to its original bytes and that a damaged or
 * missized one is refused. The fixture rebuilds its table before each of its tests, and its
 * entries point into buffers the fixture owns. The last two tests do without it: one needs a table
 * lacking an entry document, the other looks only at key names.
 */
#include "host/bundle.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

// A small table shaped like the real one: entry document, script, stylesheet, icon, plus a
// nested index to exercise the "/index.html" suffix rule.
class BundleFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    add("/index.html", "<!doctype html><title>Kestrova</title>");
    add("/assets/index-abc123.js", "console.log('page')");
    add("/assets/index-def456.css", "body{margin:0}");
    // The explicit length 10 keeps the two trailing NUL bytes; built from the bare literal, the
    // string would end after 8.
    add("/assets/icon-0a1b2c.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10));
    add("/help.html", "<p>help</p>");
    add("/docs/index.html", "<p>docs</p>");
  }

  void add(const std::string& key, const std::string& body) {
    keys_.push_back(key);
    std::vector<unsigned char>& packed = packed_.emplace_back(BrotliEncoderMaxCompressedSize(body.size()) + 16);
    std::size_t size = packed.size();
    // size goes in as the buffer's capacity and comes back as the packed length, which the resize
    // below then applies. A failed assertion leaves only add(), not SetUp(), but gtest then skips
    // the test body.
    ASSERT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, body.size(),
                                      reinterpret_cast<const std::uint8_t*>(body.data()), &size, packed.data()));
    packed.resize(size);
    entries_.push_back({keys_.back(), packed.data(), packed.size(), body.size()});
  }

  std::string served(std::string_view path) {
    const kv::BundleEntry* entry = kv::bundle_lookup(entries_, path);
    if (!entry) return "<none>";
    return std::string(entry->key);
  }

  // Deques, because growing one at the end leaves its elements where they are, so what entries_
  // refers to stays valid through later add() calls.
  std::deque<std::string> keys_;
  std::deque<std::vector<unsigned char>> packed_;
  std::vector<kv::BundleEntry> entries_;
};

TEST_F(BundleFixture, MapsRequestPathsToEntries) {
  struct Case {
    std::string path;
    std::string key;
  };
  // 23 characters of script path, a NUL and ".png" make 28. A lookup that stopped at the NUL would
  // wrongly find the script.
  const std::string nul_path = std::string("/assets/index-abc123.js\0.png", 28);
  const std::vector<Case> cases = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/assets/index-abc123.js", "/assets/index-abc123.js"},
      {"/assets/icon-0a1b2c.png", "/assets/icon-0a1b2c.png"},
      {"/help", "/help.html"},                                     // name + ".html"
      {"/docs", "/docs/index.html"},                               // name + "/index.html"
      {"/assets/index-abc123.js?v=2", "/assets/index-abc123.js"},  // query is not part of the name
      {"/assets/index-abc123.js#top", "/assets/index-abc123.js"},
      {"/missing.js", "/index.html"},  // unknown names show the page
      {"/settings/accounts", "/index.html"},
      {"/..", "/index.html"},
      {"/../etc/passwd", "/index.html"},
      {"/assets/../index.html", "/index.html"},  // never resolved against a file system
      {"/assets/../assets/index-abc123.js", "/index.html"},
      {"//assets/index-abc123.js", "/index.html"},
      {nul_path, "/index.html"},
      {"/" + std::string(5000, 'a'), "/index.html"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(served(c.path), c.key) << "request path: " << c.path.substr(0, 60);
  }
}

TEST_F(BundleFixture, UnpacksTheStoredBytes) {
  const kv::BundleEntry* icon = kv::bundle_lookup(entries_, "/assets/icon-0a1b2c.png");
  ASSERT_NE(icon, nullptr);
  auto bytes = kv::bundle_unpack(*icon);
  ASSERT_TRUE(bytes.has_value());
  // Comparing against the 10-byte string also proves that the NUL bytes survive packing and
  // unpacking.
  EXPECT_EQ(*bytes, std::string("\x89PNG\r\n\x1a\n\0\0", 10));
}

TEST_F(BundleFixture, RejectsCorruptOrMissizedStreams) {
  kv::BundleEntry wrong_size = entries_[0];
  // Only the copy's size changes; the packed bytes stay the fixture's own. For this 38-byte body
  // the claims tried are 37 and then, after adding 2, 39, so the stored size must match exactly in
  // both directions.
  wrong_size.unpacked_size -= 1;
  EXPECT_FALSE(kv::bundle_unpack(wrong_size).has_value());
  wrong_size.unpacked_size += 2;
  EXPECT_FALSE(kv::bundle_unpack(wrong_size).has_value());

  const unsigned char garbage[] = {0xff, 0x00, 0x13, 0x37, 0x42};
  kv::BundleEntry corrupt{"/x.js", garbage, sizeof garbage, 10};
  EXPECT_FALSE(kv::bundle_unpack(corrupt).has_value());
}

TEST(BundleLookup, TableWithoutEntryDocumentServesNothingUnknown) {
  const unsigned char data[] = {0x3b};  // empty Brotli stream
  std::vector<kv::BundleEntry> table = {{"/app.js", data, sizeof data, 0}};
  // The result is a pointer to the caller's own table element, so it is usable only as long as
  // that table is.
  EXPECT_EQ(kv::bundle_lookup(table, "/app.js"), &table[0]);
  EXPECT_EQ(kv::bundle_lookup(table, "/"), nullptr);
  EXPECT_EQ(kv::bundle_lookup(table, "/other"), nullptr);
}

// Only the last extension counts: "file.html.bak" is not served as HTML, and a key with no
// extension gets the generic binary type.
TEST(BundleContentType, FollowsTheExtension) {
  struct Case {
    const char* key;
    const char* type;
  };
  for (const Case& c : std::vector<Case>{{"/index.html", "text/html; charset=utf-8"},
                                         {"/assets/index-1.js", "text/javascript; charset=utf-8"},
                                         {"/assets/index-1.css", "text/css; charset=utf-8"},
                                         {"/assets/icon-1.png", "image/png"},
                                         {"/assets/blob", "application/octet-stream"},
                                         {"/assets/file.html.bak", "application/octet-stream"}}) {
    EXPECT_EQ(kv::content_type_for(c.key), c.type) << c.key;
  }
}

}  // namespace
