// Reads the resources of a built program as Windows does: run as
//   kv_win_resources_check <program.exe>
// Version information, the icon group 32512 with its six images, and the manifest.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

// Set by main before the tests run; both fixtures open the program through it.
std::wstring g_program;

std::wstring widen(const std::string& text) {
  // MultiByteToWideChar fails on a length of zero, so empty text is answered here.
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

std::string narrow(const wchar_t* text) {
  // With -1 as the length, the size counts the terminator: "abc" gives 4 and a string of 3. Zero
  // means failure and 1 means empty text, and both return an empty string.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string out(static_cast<std::size_t>(size - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

// The program mapped for its resources only; nothing of it runs.
class Resources : public testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryExW(g_program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr) << "cannot load " << narrow(g_program.c_str()) << ": " << GetLastError();
  }
  void TearDown() override {
    // GoogleTest calls TearDown even after a failed assertion in SetUp, so the module may be null
    // here.
    if (module_) FreeLibrary(module_);
  }
  // Copies the raw bytes of one resource. An empty string means it was not found or could not be
  // loaded, which callers check through the size.
  std::string resource(LPCWSTR type, LPCWSTR name) const {
    HRSRC found = FindResourceW(module_, name, type);
    if (!found) return {};
    HGLOBAL loaded = LoadResource(module_, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data) return {};
    // Resource data has no terminator, so the length must come from SizeofResource; zero bytes
    // inside are kept.
    return std::string(static_cast<const char*>(data), SizeofResource(module_, found));
  }
  HMODULE module_ = nullptr;
};

// Holds a copy of the program's version block. VerQueryValueW returns pointers into block_, so
// they are valid only while it is neither resized nor destroyed.
class VersionInfo : public testing::Test {
 protected:
  void SetUp() override {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(g_program.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version information: " << GetLastError();
    block_.resize(size);
    ASSERT_TRUE(GetFileVersionInfoW(g_program.c_str(), 0, size, block_.data()));
  }
  // Looks a name up under the first language and code page the block lists. A missing name returns
  // "<absent>", so the caller's comparison fails with a readable value.
  std::string string_value(const std::string& name) {
    struct Translation {
      WORD language;
      WORD code_page;
    };
    Translation* translations = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block_.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations),
                        &length) ||
        length < sizeof(Translation)) {
      ADD_FAILURE() << "no translation table";
      return {};
    }
    wchar_t path[128];
    // Both numbers are four hex digits: language 0x0409 with code page 0x04b0 gives
    // \StringFileInfo\040904b0\ProductName.
    swprintf(path, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translations[0].language, translations[0].code_page,
             widen(name).c_str());
    wchar_t* value = nullptr;
    if (!VerQueryValueW(block_.data(), path, reinterpret_cast<void**>(&value), &length) || !value) return "<absent>";
    return narrow(value);
  }
  std::vector<unsigned char> block_;
};

TEST_F(VersionInfo, Strings) {
  const std::vector<std::pair<std::string, std::string>> expected = {{"CompanyName", "kestrova"},
                                                                     {"FileDescription", "Kestrova"},
                                                                     {"ProductName", "Kestrova"},
                                                                     {"FileVersion", "0.2.2"},
                                                                     {"ProductVersion", "0.2.2"}};
  for (const auto& [name, value] : expected) EXPECT_EQ(string_value(name), value) << name;
}

TEST_F(VersionInfo, FixedVersionIs0_2_2_0) {
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block_.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // MAKELONG takes the low word first, so 0.2 is MAKELONG(2, 0), or 0x00000002, and the remaining
  // 2.0 is MAKELONG(0, 2), or 0x00020000.
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(2, 0));
  EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(0, 2));
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(2, 0));
  EXPECT_EQ(fixed->dwProductVersionLS, MAKELONG(0, 2));
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

#pragma pack(push, 2)
// Must match the stored layout of 14 bytes. Default packing would pad it to 16, and every entry
// after the first would be read from the wrong offset.
struct GroupIconEntry {
  BYTE width;  // 0 means 256
  BYTE height;
  BYTE colours;
  BYTE reserved;
  WORD planes;
  WORD bit_count;
  DWORD bytes;
  WORD id;
};
struct GroupIconHeader {
  WORD reserved;
  WORD type;  // 1: icon
  WORD count;
};
#pragma pack(pop)

TEST_F(Resources, IconGroup32512HoldsSixSizes) {
  const std::string group = resource(RT_GROUP_ICON, MAKEINTRESOURCEW(32512));
  ASSERT_GE(group.size(), sizeof(GroupIconHeader)) << "no icon group 32512";
  GroupIconHeader header;
  // Copied out because the string's bytes carry no alignment promise for these structs.
  memcpy(&header, group.data(), sizeof header);
  EXPECT_EQ(header.type, 1);
  ASSERT_EQ(header.count, 6);
  // Six entries need 6 + 6 * 14 = 90 bytes; the loop below relies on this check to stay inside the
  // data.
  ASSERT_GE(group.size(), sizeof header + header.count * sizeof(GroupIconEntry));
  std::set<int> sizes;
  for (int i = 0; i < header.count; ++i) {
    GroupIconEntry entry;
    memcpy(&entry, group.data() + sizeof header + i * sizeof(GroupIconEntry), sizeof entry);
    const int width = entry.width == 0 ? 256 : entry.width;
    const int height = entry.height == 0 ? 256 : entry.height;
    EXPECT_EQ(width, height);
    sizes.insert(width);
    // The group only describes the images; each one is a separate RT_ICON resource found by its
    // id. A missing image comes back empty and fails the size comparison.
    const std::string image = resource(RT_ICON, MAKEINTRESOURCEW(entry.id));
    EXPECT_EQ(image.size(), entry.bytes) << "image " << entry.id << " of size " << width;
  }
  // Since the count is six, matching this set also rules out a duplicate size.
  EXPECT_EQ(sizes, (std::set<int>{16, 24, 32, 48, 64, 256}));
}

TEST_F(Resources, IconLoadsAtEachSize) {
  for (int size : {16, 32, 48, 256}) {
    HANDLE icon = LoadImageW(module_, MAKEINTRESOURCEW(32512), IMAGE_ICON, size, size, 0);
    ASSERT_NE(icon, nullptr) << "size " << size << ": " << GetLastError();
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(static_cast<HICON>(icon), &info));
    BITMAP bitmap{};
    // A black and white icon has no colour bitmap, so its mask is measured; only the width is
    // compared, because such a mask is twice as high.
    GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, size);
    // GetIconInfo creates both bitmaps for the caller, so they are deleted separately from the
    // icon.
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    DestroyIcon(static_cast<HICON>(icon));
  }
}

// Called once per manifest, with the address of the caller's counter. One numbered and one named
// manifest give 1001, so a named one can never pass as the expected 1.
BOOL CALLBACK count_name(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR count) {
  if (IS_INTRESOURCE(name)) ++*reinterpret_cast<int*>(count);
  else *reinterpret_cast<int*>(count) += 1000;  // named manifests are not what Windows reads
  return TRUE;
}

TEST_F(Resources, OneManifestWithOnlyCommonControls6) {
  int manifests = 0;
  EnumResourceNamesW(module_, RT_MANIFEST, count_name, reinterpret_cast<LONG_PTR>(&manifests));
  EXPECT_EQ(manifests, 1);
  const std::string manifest = resource(RT_MANIFEST, MAKEINTRESOURCEW(1));
  ASSERT_FALSE(manifest.empty()) << "no process manifest (id 1)";
  // Counts plain text matches, so the checks depend on the manifest's exact spelling, spacing and
  // double quotes.
  auto count = [&manifest](const std::string& what) {
    std::size_t n = 0;
    for (auto at = manifest.find(what); at != std::string::npos; at = manifest.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("<dependency>"), 1u);
  // Left open because attributes follow the name. A single match means that the dependency's
  // identity is the only one, with none for the program itself.
  EXPECT_EQ(count("<assemblyIdentity"), 1u);
  EXPECT_EQ(count("name=\"Microsoft.Windows.Common-Controls\""), 1u);
  EXPECT_EQ(count("version=\"6.0.0.0\""), 1u);
  EXPECT_EQ(count("publicKeyToken=\"6595b64144ccf1df\""), 1u);
  for (const char* absent : {"dpiAware", "dpiAwareness", "requestedExecutionLevel", "trustInfo"})
    EXPECT_EQ(count(absent), 0u) << absent;
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before the argument check: it removes the GoogleTest flags from argv, so a run with
  // --gtest_filter still leaves argc at 2.
  testing::InitGoogleTest(&argc, argv);
  if (argc != 2) {
    fprintf(stderr, "usage: kv_win_resources_check <program.exe>\n");
    return 2;
  }
  g_program = widen(argv[1]);
  return RUN_ALL_TESTS();
}
