// Booking toasts under Wine: our declarations (IIDs and vtable slots), the toast's XML, the toasts
// themselves against the stand-in toast API (registered in the private prefix as Windows registers
// runtime classes), the choice between toasts and balloons, and the activator COM reaches.
//   kv_win_toasts_tests <stand-in DLL>
#include <gtest/gtest.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "shell/win/toasts/activator.h"
#include "shell/win/toasts/desktop_notifier.h"
#include "shell/win/toasts/iids.h"
#include "shell/win/toasts/toast_sender.h"
#include "shell/win/toasts/toast_xml.h"
#include "shell/win/toasts/winrt.h"
#include "shell/win/utf16.h"

namespace win = kv::shell::win;
namespace rt = kv::shell::win::rt;

namespace {

std::wstring g_standin;  // the stand-in DLL, as Windows names it

// Reads the vtable index out of a pointer to member function. In the Itanium C++ ABI on x86-64,
// the first word of such a pointer is the byte offset into the vtable plus one, and the second
// adjusts the object pointer. With 8-byte pointers, slot 6 is stored as 49, and (49 - 1) / 8 gives
// 6 again.
template <class Member>
std::ptrdiff_t slot(Member member) {
  // An ABI that stores member pointers in another size stops the build here, before memcpy could
  // read past the end of one.
  static_assert(sizeof(Member) == 2 * sizeof(std::ptrdiff_t));
  std::ptrdiff_t raw[2];
  std::memcpy(raw, &member, sizeof raw);
  // A non-virtual function stores its plain address instead, so the remainder of 1 is what tells a
  // slot from an address.
  EXPECT_EQ(raw[0] % static_cast<std::ptrdiff_t>(sizeof(void*)), 1) << "not a virtual member";
  return (raw[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

// GetTempPathA ends its path with a backslash, so the name follows directly. The process id keeps
// two runs at the same time from sharing a log.
std::string temp_file(const char* name) {
  char dir[MAX_PATH];
  GetTempPathA(MAX_PATH, dir);
  return std::string(dir) + name + "-" + std::to_string(GetCurrentProcessId()) + ".log";
}

// A file that does not exist gives no lines rather than an error, so a test in which nothing was
// logged simply sees an empty list.
std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Polls every 20 ms and returns as soon as the condition holds. The final check after the loop
// catches a change during the last sleep and gives one try even when ms is 0. Sleep dispatches no
// window messages, so nothing that needs this thread's message loop will arrive while waiting.
bool wait_until(const std::function<bool()>& done, int ms) {
  for (int waited = 0; waited < ms; waited += 20) {
    if (done()) return true;
    Sleep(20);
  }
  return done();
}

// The trailing backslash matters: the class name is appended directly to form the key.
const wchar_t kClassesKey[] = L"Software\\Microsoft\\WindowsRuntime\\ActivatableClassId\\";
// Registering and removing both loop over this list, so a class added here is also cleaned up.
const wchar_t* const kClasses[] = {rt::kToastManagerClass, rt::kToastNotificationClass, rt::kXmlDocumentClass};

// COM on this thread, the stand-in registered (or not), its log and switches, all undone after.
class ToastApi : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("KESTROVA_PRIVATE_REGISTRY"))
      GTEST_SKIP() << "registers runtime classes: only in a private prefix";
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    log_ = temp_file("kv-toasts");
    // The name is the same for all tests of this process, so each one starts by removing what an
    // earlier one may have logged.
    DeleteFileA(log_.c_str());
    SetEnvironmentVariableA("KV_TOAST_LOG", log_.c_str());
  }
  void TearDown() override {
    for (const wchar_t* name : kClasses) RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(kClassesKey) + name).c_str());
    // A null value removes the variable. Without this, a click delay or a forced failure would
    // carry over into the next test.
    for (const char* name : {"KV_TOAST_LOG", "KV_TOAST_CLICK_AFTER_MS", "KV_TOAST_SHOW_FAILS"})
      SetEnvironmentVariableA(name, nullptr);
    DeleteFileA(log_.c_str());
    CoUninitialize();
  }
  // Not part of SetUp, because some tests need the classes to be absent. RegSetKeyValueW creates
  // the missing keys on the way. An ASSERT in here leaves only this helper, so the calling test
  // still goes on after a failure.
  void register_standin() {
    for (const wchar_t* name : kClasses) {
      const std::wstring key = std::wstring(kClassesKey) + name;
      const DWORD zero = 0;
      // The size is in bytes and includes the terminating null: a path of 20 characters is written
      // as 42 bytes.
      ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"DllPath", REG_SZ, g_standin.c_str(),
                                static_cast<DWORD>((g_standin.size() + 1) * sizeof(wchar_t))),
                ERROR_SUCCESS);
      ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"ActivationType", REG_DWORD, &zero, sizeof zero),
                ERROR_SUCCESS);
    }
  }
  // Keeps the log lines that begin with "show " and cuts off those five characters, which leaves
  // the toast's XML. Other lines, such as the "notifier ..." one, are passed over, so the size of
  // the result is the number of toasts shown.
  std::vector<std::string> shown() {
    std::vector<std::string> out;
    for (const std::string& line : lines_of(log_))
      if (line.rfind("show ", 0) == 0) out.push_back(line.substr(5));
    return out;
  }
  std::string log_;
};

}  // namespace

TEST(ToastIids, EveryRowIsAUniqueWellFormedGuid) {
  std::set<std::string> names, iids;
  for (const rt::IidRow& row : rt::iid_table()) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(win::wv2::parse_iid(row.text).has_value());
    // Upper case needs a check of its own, and the duplicate check below relies on it: the set
    // compares text, so one IID in two spellings would count as two.
    EXPECT_EQ(std::string(row.text).find_first_of("ABCDEF"), std::string::npos) << "lower case";
    EXPECT_TRUE(names.insert(row.name).second) << "name twice";
    EXPECT_TRUE(iids.insert(row.text).second) << "IID twice";
  }
}

// Counted in the published reference: IUnknown's three, IInspectable's three, then the interface's
// own methods in order (a delegate and the activation callback derive from IUnknown alone).
TEST(ToastVtables, EachMethodSitsInItsPublishedSlot) {
  // Checking a later slot as well as the first one catches a method left out in between:
  // SaveToFileAsync at 8 leaves room for exactly one method, slot 7, after LoadXml.
  EXPECT_EQ(slot(&rt::IXmlDocumentIO::LoadXml), 6);
  EXPECT_EQ(slot(&rt::IXmlDocumentIO::SaveToFileAsync), 8);
  EXPECT_EQ(slot(&rt::IToastNotification::get_Content), 6);
  EXPECT_EQ(slot(&rt::IToastNotification::add_Activated), 11);
  EXPECT_EQ(slot(&rt::IToastNotification::remove_Activated), 12);
  EXPECT_EQ(slot(&rt::IToastNotification::remove_Failed), 14);
  EXPECT_EQ(slot(&rt::IToastNotificationFactory::CreateToastNotification), 6);
  EXPECT_EQ(slot(&rt::IToastNotifier::Show), 6);
  EXPECT_EQ(slot(&rt::IToastNotifier::GetScheduledToastNotifications), 11);
  EXPECT_EQ(slot(&rt::IToastNotificationManagerStatics::CreateToastNotifierWithId), 7);
  EXPECT_EQ(slot(&rt::IToastNotificationManagerStatics::GetTemplateContent), 8);
  EXPECT_EQ(slot(&rt::IToastActivatedHandler::Invoke), 3);
  EXPECT_EQ(slot(&rt::INotificationActivationCallback::Activate), 3);
}

// Text that looks escaped already is escaped again, so a typed "&amp;" is shown as typed and not
// as a bare ampersand. Tabs and line breaks stay, while other control characters and the two
// noncharacters are dropped. A surrogate pair survives whole, but half a pair is removed, which
// leaves the two spaces around it.
TEST(ToastXml, WhatABookerTypedStaysText) {
  const struct {
    std::wstring in, out;
  } cases[] = {
      {L"Ada Lovelace", L"Ada Lovelace"},
      {L"</text><image src=\"x\"/>", L"&lt;/text&gt;&lt;image src=&quot;x&quot;/&gt;"},
      {L"Tom & Jerry's", L"Tom &amp; Jerry&apos;s"},
      {L"&amp;", L"&amp;amp;"},
      {L"bell\x07 null\x01 tab\t line\n", L"bell null tab\t line\n"},  // no control characters in XML
      {L"\xFFFE\xFFFF", L""},
      {L"\U0001F4C5 lone \xD83D high, \xDC05 low", L"\U0001F4C5 lone  high,  low"},
  };
  for (const auto& c : cases) EXPECT_EQ(win::xml_escaped(c.in), c.out) << win::wide_to_utf8(c.in);
  // Title and body are both escaped, while the surrounding markup is not.
  EXPECT_EQ(win::toast_xml(L"New booking: <Demo>", L"Ada & Bob"),
            L"<toast launch=\"open\"><visual><binding template=\"ToastGeneric\"><text>New booking: &lt;Demo&gt;</text>"
            L"<text>Ada &amp; Bob</text></binding></visual></toast>");
}

TEST_F(ToastApi, EachNotificationIsItsOwnToastUnderTheProgramsId) {
  register_standin();
  std::string why;
  auto sender = win::ToastSender::create(
      L"io.kestrova.test", [] {}, &why);
  ASSERT_TRUE(sender) << why;
  // show() returns an empty string on success and the reason otherwise, so comparing with "" also
  // prints the reason on a failure.
  EXPECT_EQ(sender->show(L"New booking: Intro call", L"<b>Ada</b> & \"Bob\" booked"), "");
  EXPECT_EQ(sender->show(L"New booking: Demo", L"Eve booked"), "");
  const auto lines = lines_of(log_);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "notifier io.kestrova.test");
  const auto toasts = shown();
  // This has to be an ASSERT, as the next check indexes into the list.
  ASSERT_EQ(toasts.size(), 2u) << "one toast per notification";
  EXPECT_NE(toasts[0].find("<text>&lt;b&gt;Ada&lt;/b&gt; &amp; &quot;Bob&quot; booked</text>"), std::string::npos)
      << toasts[0];
  // Nothing that would have one toast replace another.
  for (const auto& xml : toasts) EXPECT_EQ(xml.find("tag="), std::string::npos);
}

TEST_F(ToastApi, AClickOnAToastIsHeardFromTheThreadWindowsCallsOn) {
  register_standin();
  SetEnvironmentVariableA("KV_TOAST_CLICK_AFTER_MS", "100");
  // The callback writes these from another thread, hence the atomics. They are declared before the
  // sender so that they outlive it.
  std::atomic<int> clicks{0};
  std::atomic<DWORD> thread{0};
  std::string why;
  auto sender = win::ToastSender::create(
      L"io.kestrova.test",
      [&] {
    // Stored before the count goes up: once the waiting thread sees clicks at 1, the thread id is
    // already there.
    thread = GetCurrentThreadId();
    ++clicks;
      },
      &why);
  ASSERT_TRUE(sender) << why;
  ASSERT_EQ(sender->show(L"New booking", L"Ada booked"), "");
  EXPECT_TRUE(wait_until([&] { return clicks == 1; }, 5000));
  // The click is not brought back to the creating thread, so a handler has to cope with being
  // called on a different one.
  EXPECT_NE(thread.load(), GetCurrentThreadId());
}

TEST_F(ToastApi, WhatKeepsAToastFromShowingIsSaid) {
  std::string why;
  // Nothing is registered yet at this point, so create() must return null and fill in the reason.
  EXPECT_FALSE(win::ToastSender::create(
      L"io.kestrova.test", [] {}, &why))
      << "no toast classes registered";
  EXPECT_NE(why.find("the toast notification manager cannot be had (error 0x80040154"), std::string::npos) << why;

  register_standin();
  auto sender = win::ToastSender::create(
      L"io.kestrova.test", [] {}, &why);
  ASSERT_TRUE(sender) << why;
  // Set only after create() has succeeded, so the failure comes from showing the toast and not
  // from setting up. The search text ends at the error code, which leaves open what follows it.
  SetEnvironmentVariableA("KV_TOAST_SHOW_FAILS", "0x80070490");
  EXPECT_NE(sender->show(L"New booking", L"Ada").find("Windows did not show the toast (error 0x80070490"),
            std::string::npos);
  EXPECT_TRUE(shown().empty());
}

namespace {

// KF_FLAG_CREATE makes the folder if the prefix does not have it yet. The returned buffer belongs
// to the caller and is freed with CoTaskMemFree, which accepts null, so the failing path needs no
// branch and gives an empty string.
std::wstring programs_folder() {
  PWSTR programs = nullptr;
  SHGetKnownFolderPath(FOLDERID_Programs, KF_FLAG_CREATE, nullptr, &programs);
  std::wstring out = programs ? programs : L"";
  CoTaskMemFree(programs);
  return out;
}

// The target is set through IShellLinkW and saved through IPersistFile, two interfaces of one
// object, so both references are released. COM must already be initialized on this thread, which
// the fixture's SetUp does.
void make_shortcut(const std::wstring& path, const std::wstring& target) {
  IShellLinkW* link = nullptr;
  IPersistFile* file = nullptr;
  ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                            reinterpret_cast<void**>(&link)));
  link->SetPath(target.c_str());
  link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
  EXPECT_HRESULT_SUCCEEDED(file->Save(path.c_str(), TRUE));
  file->Release();
  link->Release();
}

// The null value name reads the key's default value. A missing key, a value that is not REG_SZ and
// one too long for the buffer all come back as an empty string, which the tests take as not
// registered.
std::wstring registered_server(const std::wstring& clsid) {
  wchar_t value[MAX_PATH * 2] = {};
  DWORD size = sizeof value;
  const std::wstring key = L"Software\\Classes\\CLSID\\" + clsid + L"\\LocalServer32";
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
    return {};
  return value;
}

const wchar_t kTestActivator[] = L"{0B7D3C1E-5A2F-4E60-9D84-3F1C2B6A7E90}";

// The notifier as the shell sets it up, with the balloons it falls back to counted.
class Notifier : public ToastApi {
 protected:
  void SetUp() override {
    ToastApi::SetUp();
    // A skip in the base SetUp returns only from that function, so it has to be looked at again
    // here.
    if (IsSkipped()) return;
    // The process id keeps the shortcut apart from those of other runs: process 1234 uses
    // KvToastTest1234.lnk.
    product_ = L"KvToastTest" + std::to_wstring(GetCurrentProcessId());
    link_ = programs_folder() + L"\\" + product_ + L".lnk";
  }
  void TearDown() override {
    // TearDown also runs after a skip, when link_ was never filled in.
    if (!IsSkipped()) {
      DeleteFileW(link_.c_str());
      RegDeleteTreeW(HKEY_CURRENT_USER, (std::wstring(L"Software\\Classes\\CLSID\\") + kTestActivator).c_str());
    }
    ToastApi::TearDown();
  }
  std::unique_ptr<win::DesktopNotifier> make() {
    win::NotifierSetup setup;
    setup.app_id = L"io.kestrova.test";
    setup.product_name = product_;
    setup.activator_clsid = kTestActivator;
    // The empty string reports success, which notify() is expected to hand on. The lambda holds
    // the fixture's this pointer, which is fine because the tests keep the notifier as a local
    // that ends before the fixture does.
    setup.balloon = [this](const std::wstring& title, const std::wstring&) {
      balloons_.push_back(title);
      return std::string();
    };
    setup.on_click = [] {};
    return std::make_unique<win::DesktopNotifier>(std::move(setup));
  }
  std::wstring product_, link_;
  std::vector<std::wstring> balloons_;
};

}  // namespace

TEST_F(Notifier, TheInstalledCopyShowsToastsAndRegistersItsActivatorForTheUser) {
  register_standin();
  // The shortcut has to start this very program and carry the product name given to the notifier;
  // the cases below show that a shortcut to another program does not count.
  make_shortcut(link_, win::own_program_path());
  auto notifier = make();
  EXPECT_EQ(notifier->notify(L"New booking: Intro call", L"Ada booked"), "");
  EXPECT_EQ(shown().size(), 1u);
  EXPECT_TRUE(balloons_.empty());
  // The path is registered in quotes, so one with spaces is still read as a single program name.
  EXPECT_EQ(registered_server(kTestActivator), L"\"" + win::own_program_path() + L"\"");
}

TEST_F(Notifier, BalloonsWhereToastsCannotBeShownOncePerBooking) {
  const struct {
    const char* name;
    bool standin, shortcut, own_target;
    const char* show_fails;
  } cases[] = {
      {"no Start menu shortcut (a copy run from a folder)", true, false, false, nullptr},
      {"the shortcut starts another copy", true, true, false, nullptr},
      {"no toast classes on the system", false, true, true, nullptr},
      {"the system refuses the toast", true, true, true, "0x80070490"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    balloons_.clear();
    // TearDown runs once after the whole loop, so each case first removes the shortcut, the
    // classes and the activator key that the one before it may have left.
    DeleteFileW(link_.c_str());
    for (const wchar_t* name : kClasses) RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(kClassesKey) + name).c_str());
    RegDeleteTreeW(HKEY_CURRENT_USER, (std::wstring(L"Software\\Classes\\CLSID\\") + kTestActivator).c_str());
    if (c.standin) register_standin();
    if (c.shortcut) make_shortcut(link_, c.own_target ? win::own_program_path() : L"C:\\Elsewhere\\kestrova.exe");
    // A null here removes the variable, so only the last case makes showing fail.
    SetEnvironmentVariableA("KV_TOAST_SHOW_FAILS", c.show_fails);
    auto notifier = make();
    EXPECT_EQ(notifier->notify(L"New booking: one", L"Ada"), "");
    EXPECT_EQ(notifier->notify(L"New booking: two", L"Bob"), "");
    // Two notifications give two balloons in order: a toast that fails neither loses the booking
    // nor announces it twice.
    EXPECT_EQ(balloons_, (std::vector<std::wstring>{L"New booking: one", L"New booking: two"}));
    EXPECT_TRUE(shown().empty());
    // A copy the Start menu does not start leaves the installed copy's activator alone.
    if (!c.own_target) {
      EXPECT_EQ(registered_server(kTestActivator), L"");
    }
  }
}

TEST(ToastActivator, ComHandsAnActivationToTheRunningProgram) {
  // This test uses no fixture, so it starts and ends COM itself.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  int activations = 0;
  std::string error;
  {
    // The activator lives only in this inner block, so leaving the block ends the serving and the
    // checks after it see the class gone.
    auto activator = win::ToastActivator::serve(
        kTestActivator, [&] { ++activations; }, &error);
    ASSERT_TRUE(activator) << error;
    CLSID clsid{};
    ASSERT_HRESULT_SUCCEEDED(CLSIDFromString(kTestActivator, &clsid));
    rt::INotificationActivationCallback* callback = nullptr;
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER,
                                              rt::iid_of("INotificationActivationCallback"),
                                              reinterpret_cast<void**>(&callback)));
    // The call returns only when the callback has run, so the count can be checked without
    // waiting.
    EXPECT_HRESULT_SUCCEEDED(callback->Activate(L"io.kestrova.test", L"open", nullptr, 0));
    callback->Release();
    EXPECT_EQ(activations, 1);
  }
  // Gone with the activator: nothing serves the class any more.
  CLSID clsid{};
  CLSIDFromString(kTestActivator, &clsid);
  IUnknown* none = nullptr;
  // Any result other than S_OK will do, as the test does not depend on which error COM reports for
  // a class nobody serves.
  EXPECT_EQ(CoGetClassObject(clsid, CLSCTX_LOCAL_SERVER | CLSCTX_NO_CODE_DOWNLOAD, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&none)) == S_OK,
            false);
  EXPECT_FALSE(win::ToastActivator::serve(
      L"not a guid", [] {}, &error));
  CoUninitialize();
}

// Either "-" or "/" may introduce the argument, but it must match as a whole, so a doubled dash or
// a longer word does not count. The first entry is the program's own name and is never taken as an
// argument.
TEST(ToastActivator, OnlyComsOwnArgumentMeansStartedByCom) {
  const struct {
    std::vector<std::string> argv;
    bool by_com;
  } cases[] = {
      {{"kestrova.exe", "-Embedding"}, true},
      {{"kestrova.exe", "/Embedding"}, true},
      {{"kestrova.exe"}, false},
      {{"-Embedding"}, false},  // the program's own name
      {{"kestrova.exe", "--Embedding"}, false},
      {{"kestrova.exe", "-embedding-x"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(win::started_by_com(c.argv), c.by_com) << c.argv.back();
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // InitGoogleTest has already removed its own flags from argv, so argv[1] is the DLL even when a
  // test filter is given.
  if (argc < 2) {
    std::fprintf(stderr, "usage: kv_win_toasts_tests <stand-in DLL>\n");
    return 2;
  }
  g_standin = win::utf8_to_wide(argv[1]);
  return RUN_ALL_TESTS();
}
