// Random bytes from ProcessPrng when the system has it, else from BCryptGenRandom. Wine has no
// ProcessPrng, so the fallback is what runs there; a stand-in DLL shows the other path.
#include "shell/services/secure_random.h"
#include "shell/win/secure_random.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using kv::shell::win::RandomSource;
using Block = std::array<unsigned char, 64>;

bool all_zero(const Block& b) {
  return std::all_of(b.begin(), b.end(), [](unsigned char c) { return c == 0; });
}

Block pattern() {
  Block b;
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<unsigned char>(0xA5 ^ i);
  return b;
}

// The stand-in DLL, built next to this test.
std::wstring fake_prng_path() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return (std::filesystem::path(self).parent_path() / L"bcryptprimitives.dll").wstring();
}

bool system_has_process_prng() {
  HMODULE m = LoadLibraryExW(L"bcryptprimitives.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  bool has = m && GetProcAddress(m, "ProcessPrng");
  if (m) FreeLibrary(m);
  return has;
}

TEST(SecureRandom, FallbackWhenProcessPrngIsMissing) {
  struct Case {
    std::wstring library;
    bool fallback;
  } cases[] = {
      {L"no-such-library.dll", true},
      {L"kernel32.dll", true},  // there, but without ProcessPrng
      // The bare name is looked up in System32 only: the stand-in next to the program is never
      // loaded in its place.
      {L"bcryptprimitives.dll", !system_has_process_prng()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.library.begin(), c.library.end()));
    Block a{}, b{};
    RandomSource used_a, used_b;
    ASSERT_TRUE(kv::shell::win::secure_random_with(c.library.c_str(), a.data(), a.size(), used_a));
    ASSERT_TRUE(kv::shell::win::secure_random_with(c.library.c_str(), b.data(), b.size(), used_b));
    EXPECT_EQ(used_a, c.fallback ? RandomSource::bcrypt : RandomSource::process_prng);
    EXPECT_EQ(used_b, used_a);
    EXPECT_NE(a, b);
    EXPECT_FALSE(all_zero(a));
    EXPECT_NE(a, pattern());
  }
}

TEST(SecureRandom, ProcessPrngIsUsedWhenThere) {
  ASSERT_TRUE(std::filesystem::exists(fake_prng_path()));
  Block a{};
  RandomSource used;
  ASSERT_TRUE(kv::shell::win::secure_random_with(fake_prng_path().c_str(), a.data(), a.size(), used));
  EXPECT_EQ(used, RandomSource::process_prng);
  EXPECT_EQ(a, pattern());
}

TEST(SecureRandom, TheProcessSource) {
  EXPECT_EQ(kv::shell::win::secure_random_source(),
            system_has_process_prng() ? RandomSource::process_prng : RandomSource::bcrypt);
  Block a{}, b{};
  ASSERT_TRUE(kv::shell::secure_random(a.data(), a.size()));
  ASSERT_TRUE(kv::shell::secure_random(b.data(), b.size()));
  EXPECT_NE(a, b);
  EXPECT_FALSE(all_zero(a));
  EXPECT_NE(a, pattern());  // not the stand-in next to the program
  EXPECT_TRUE(kv::shell::secure_random(a.data(), 0));
  // Larger than one block of the generator.
  std::string big(1 << 20, '\0');
  ASSERT_TRUE(kv::shell::secure_random(big.data(), big.size()));
  EXPECT_NE(big.find_first_not_of('\0', big.size() - 64), std::string::npos);
}

}  // namespace
