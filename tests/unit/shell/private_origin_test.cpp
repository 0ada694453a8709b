// The private origin's request paths, read from the URI text, also where a strict parser gives up.
#include <gtest/gtest.h>

#include "shell/private_origin.h"

namespace {

struct Case {
  const char* uri;
  const char* path;  // nullptr: not the private origin
};

// The scheme and host have to match in full, so "ap", "application", a port or a user name are
// refused. The path ends at the first "?" or "#", and an absent one becomes "/".
TEST(PrivateOriginPath, ReadFromTheText) {
  const Case cases[] = {
      {"kestrova://app/index.html", "/index.html"},
      {"kestrova://app/assets/index-7Jf-M-gV.js", "/assets/index-7Jf-M-gV.js"},
      {"kestrova://app", "/"},
      {"kestrova://app/", "/"},
      {"kestrova://app?x=1", "/"},
      {"kestrova://app#top", "/"},
      {"kestrova://app/%zz", "/%zz"},
      {"kestrova://app/page?x=%zz", "/page"},
      {"kestrova://app/index.html?%", "/index.html"},
      {"kestrova://app/a%2/b%", "/a%2/b%"},
      {"kestrova://app/a%20b.js?q=%zz#f", "/a b.js"},
      {"kestrova://app/%41%4a%4A", "/AJJ"},
      {"kestrova://app/x%", "/x%"},
      {"kestrova://app/x%4", "/x%4"},
      {"kestrova://app:80/", nullptr},
      {"kestrova://user@app/", nullptr},
      {"kestrova://other/index.html", nullptr},
      {"kestrova://application/", nullptr},
      {"kestrova://ap/", nullptr},
      {"kestrova:/app/", nullptr},
      {"http://app/index.html", nullptr},
      {"", nullptr},
  };
  // For "/a%20b.js?q=%zz#f" the query is cut off first, so its bad escape plays no part, and %20
  // becomes a space: "/a b.js". An escape without two hex digits stays as written, as in
  // "/a%2/b%".
  for (const auto& c : cases) {
    const auto path = kv::shell::private_origin_path(c.uri, "kestrova", "app");
    if (c.path) {
      ASSERT_TRUE(path) << c.uri;
      EXPECT_EQ(*path, c.path) << c.uri;
    } else {
      EXPECT_FALSE(path) << c.uri;
    }
  }
}

}  // namespace
