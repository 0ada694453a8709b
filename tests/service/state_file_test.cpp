// The --state file holds live bearer tokens: it is written as a new file of mode 0600 that only
// the service's user can read, never through a file or link that was already there, and a file
// or folder that other users could read or change is refused at start. Its numbers are checked.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "devservice_process.h"
#include "state_fixture.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A folder of its own per test, removed at the end.
class Folder {
 public:
  explicit Folder(mode_t mode) {
    static int count = 0;
    path_ = fs::path(::testing::TempDir()) /
            ("devservice-state-" + std::to_string(getpid()) + "-" + std::to_string(++count));
    fs::remove_all(path_);
    if (mkdir(path_.c_str(), 0700) != 0 || chmod(path_.c_str(), mode) != 0) throw std::runtime_error("mkdir");
  }
  ~Folder() {
    chmod(path_.c_str(), 0700);
    fs::remove_all(path_);
  }
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeText(const fs::path& path, const std::string& text, mode_t mode) {
  std::ofstream(path, std::ios::binary) << text;
  chmod(path.c_str(), mode);
}

std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

struct Exit {
  int code;  // 124: still running when stopped
  std::string stderrText;
};

// Runs the service with `--state path` for at most `seconds`, with what it wrote to stderr.
Exit runWithState(const fs::path& path, int seconds = 5) {
  const std::string command = "timeout " + std::to_string(seconds) + " " + KESTROVA_DEVSERVICE_PATH +
                              " --port 0 --state '" + path.string() + "' 2>&1 >/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("popen");
  std::string text;
  char buffer[512];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

TEST(DevServiceStateFile, WrittenAsANewPrivateFileNeverThroughAPlantedOne) {
  enum class Planted { Symlink, HardLink };
  for (Planted planted : {Planted::Symlink, Planted::HardLink}) {
    SCOPED_TRACE(planted == Planted::Symlink ? "symbolic links planted" : "hard links planted");
    Folder dir(0700);
    const fs::path state = dir / "state.json";
    // The service must not take its file's mode from the umask of whoever starts it.
    const mode_t umaskBefore = umask(0);
    DevService svc({"--state", state});
    umask(umaskBefore);
    // Files of someone else's at the names a temporary file could have: the fixed one of
    // earlier versions and this process's own.
    const fs::path victim = dir / "victim";
    writeText(victim, "untouched\n", 0644);
    const std::string pidName = "state.json." + std::to_string(svc.pid()) + ".tmp";
    for (const std::string& name : {std::string("state.json.tmp"), pidName}) {
      if (planted == Planted::Symlink) fs::create_symlink(victim, dir / name);
      else fs::create_hard_link(victim, dir / name);
    }

    const std::string token = svc.signIn("ada@example.com")["token"];
    EXPECT_EQ(readText(victim), "untouched\n");
    struct stat st {};
    ASSERT_EQ(lstat(state.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_NE(readText(state).find(token), std::string::npos);
    // What was at this process's own name was removed, not written through; nothing is left over.
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"state.json", "state.json.tmp", "victim"}));

    // Later writes replace the file the same way.
    ASSERT_EQ(svc.send("PUT", "/api/blockers/server", {{"enabled", true}}, token)->status, 200);
    ASSERT_EQ(lstat(state.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(readText(victim), "untouched\n");
    EXPECT_EQ(json::parse(readText(state))["accounts"][0]["blockingEnabled"], true);
  }
}

// Refused at start: a file another user could read or change, or one in a folder another user
// could write to; the service says why on stderr and exits with 1, leaving the file as it was.
TEST(DevServiceStateFile, RefusedWhenOthersCouldReadOrChangeIt) {
  enum class Kind { File, NoFile, Symlink, Fifo, NoFolder };
  const struct {
    const char* what;
    mode_t folderMode;
    Kind kind;
    mode_t fileMode;
    const char* message;  // nothing: the service starts
  } cases[] = {
      {"private folder and file", 0700, Kind::File, 0600, nullptr},
      {"a folder others may read", 0755, Kind::File, 0600, nullptr},
      {"a file only its owner may read", 0700, Kind::File, 0400, nullptr},
      {"no file yet", 0700, Kind::NoFile, 0, nullptr},
      {"a file others may read", 0700, Kind::File, 0644, "must be a file of this user's"},
      {"a file the group may read", 0700, Kind::File, 0640, "(mode 0600)"},
      {"a file others may write", 0700, Kind::File, 0602, "(mode 0600)"},
      {"a file the group may write", 0700, Kind::File, 0620, "(mode 0600)"},
      {"a folder others may write", 0777, Kind::File, 0600, "no other user may write to it"},
      {"a folder the group may write", 0770, Kind::File, 0600, "no other user may write to it"},
      {"a shared folder like /tmp", 01777, Kind::File, 0600, "no other user may write to it"},
      {"a shared folder, no file yet", 01777, Kind::NoFile, 0, "no other user may write to it"},
      {"a link to a private file", 0700, Kind::Symlink, 0600, "is a symbolic link"},
      {"a FIFO", 0700, Kind::Fifo, 0600, "must be a file of this user's"},
      {"a folder that does not exist", 0700, Kind::NoFolder, 0, "cannot open the state file's folder"},
  };
  const std::string text = stateWith();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Folder dir(0700);
    fs::path state = dir / "state.json";
    if (c.kind == Kind::File) writeText(state, text, c.fileMode);
    if (c.kind == Kind::Symlink) {
      writeText(dir / "real.json", text, c.fileMode);
      fs::create_symlink("real.json", state);
    }
    if (c.kind == Kind::Fifo) {
      ASSERT_EQ(mkfifo(state.c_str(), c.fileMode), 0);
    }
    if (c.kind == Kind::NoFolder) state = dir / "missing" / "state.json";
    ASSERT_EQ(chmod(dir.path().c_str(), c.folderMode), 0);
    const std::set<std::string> before = namesIn(dir.path());

    const Exit exit = runWithState(state, c.message ? 5 : 1);
    if (!c.message) {
      EXPECT_EQ(exit.code, 124) << exit.stderrText;  // ran until stopped
      continue;
    }
    EXPECT_EQ(exit.code, 1);
    EXPECT_NE(exit.stderrText.find(c.message), std::string::npos) << exit.stderrText;
    EXPECT_EQ(exit.stderrText.rfind("kestrova-devservice: ", 0), 0u) << exit.stderrText;
    EXPECT_EQ(namesIn(dir.path()), before);
    if (c.kind == Kind::File) {
      EXPECT_EQ(readText(state), text);
    }
  }
}

TEST(DevServiceStateFile, RefusedWhenAnotherUserOwnsItOrItsFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user (chown) needs root";
  const uid_t nobody = 65534;
  const std::string text = stateWith();
  for (bool folderOfAnother : {false, true}) {
    SCOPED_TRACE(folderOfAnother ? "the folder is another user's" : "the file is another user's");
    Folder dir(0755);
    const fs::path state = dir / "state.json";
    writeText(state, text, 0600);
    ASSERT_EQ(chown(folderOfAnother ? dir.path().c_str() : state.c_str(), nobody, nobody), 0);
    const Exit exit = runWithState(state);
    EXPECT_EQ(exit.code, 1);
    EXPECT_NE(exit.stderrText.find(folderOfAnother ? "must be this user's" : "must be a file of this user's"),
              std::string::npos)
        << exit.stderrText;
    EXPECT_EQ(readText(state), text);
  }
}

// Numbers past their field's range refuse the whole file at start, naming the field; none is
// loaded as some other number.
TEST(DevServiceStateFile, RefusedWithANumberOutOfRange) {
  const struct {
    const char* field;
    const char* value;
    const char* message;
  } cases[] = {
      {"eventDuration", "4294967296", "accounts[0].identities[0].eventTypes[0].durationMin must be a whole number"},
      {"bookingDuration", "1e300", "accounts[0].bookings[0].durationMin must be a whole number"},
      {"bookingDuration", "-1", "accounts[0].bookings[0].durationMin must be a whole number"},
      {"bookingDuration", "1.5", "accounts[0].bookings[0].durationMin must be a whole number"},
      {"createdAtMs", "9223372036854775807", "accounts[0].bookings[0].createdAtMs must be a time"},
      {"startMs", "-9223372036854775808", "accounts[0].bookings[0].startMs must be a time"},
      {"consentCount", "4294967296", "accounts[0].consentCount must be a whole number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " = " + c.value);
    Folder dir(0700);
    const fs::path state = dir / "state.json";
    writeText(state, stateWith(c.field, c.value), 0600);
    const Exit exit = runWithState(state);
    EXPECT_EQ(exit.code, 1);
    EXPECT_NE(exit.stderrText.find("cannot read the state file " + state.string()), std::string::npos)
        << exit.stderrText;
    EXPECT_NE(exit.stderrText.find(c.message), std::string::npos) << exit.stderrText;
  }
}

TEST(DevServiceStateFile, LoadsItsNumbersAsWritten) {
  Folder dir(0700);
  const fs::path state = dir / "state.json";
  writeText(state, stateWith(), 0600);
  DevService svc({"--state", state});
  json bookings = jsonOf(svc.get("/api/bookings", "ada-token"))["bookings"];
  ASSERT_EQ(bookings.size(), 1u);
  EXPECT_EQ(bookings[0]["durationMin"], 45);
  EXPECT_EQ(bookings[0]["createdAt"], "2023-11-14T22:13:20.000Z");
  json types = jsonOf(svc.get("/api/event-types", "ada-token"))["eventTypes"];
  ASSERT_EQ(types.size(), 1u);
  EXPECT_EQ(types[0]["durationMin"], 30);
}

// At the last time the service keeps, no later booking can be stamped: it is refused, and the
// file stays one the service can read.
TEST(DevServiceStateFile, NoBookingStampedPastTheLastTime) {
  Folder dir(0700);
  const fs::path state = dir / "state.json";
  writeText(state, stateWith("createdAtMs", "253402300799999"), 0600);
  {
    DevService svc({"--state", state});
    auto refused = svc.send("POST", "/dev/bookings", {{"email", "ada@example.com"}});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 409) << refused->body;
    EXPECT_EQ(jsonOf(svc.get("/api/bookings", "ada-token"))["bookings"].size(), 1u);
    ASSERT_EQ(svc.send("PUT", "/api/blockers/server", {{"enabled", false}}, "ada-token")->status, 200);
  }
  DevService again({"--state", state});
  json bookings = jsonOf(again.get("/api/bookings", "ada-token"))["bookings"];
  ASSERT_EQ(bookings.size(), 1u);
  EXPECT_EQ(bookings[0]["createdAt"], "9999-12-31T23:59:59.999Z");
}

// Form fields carry any bytes: a name that is not UTF-8 is written with U+FFFD rather than
// failing the write (and the request).
TEST(DevServiceStateFile, WrittenWithTextsThatAreNotUtf8) {
  Folder dir(0700);
  const fs::path state = dir / "state.json";
  writeText(state, stateWith(), 0600);
  DevService svc({"--state", state});
  auto booked = svc.http().Post("/book/0123456789/meeting",
                                "name=Gr%FCnther&email=g%40example.com&start=2030-01-01T09%3A00%3A00.000Z",
                                "application/x-www-form-urlencoded");
  ASSERT_TRUE(booked);
  EXPECT_EQ(booked->status, 200) << booked->body;
  json saved = json::parse(readText(state));
  ASSERT_EQ(saved["accounts"][0]["bookings"].size(), 2u);
  EXPECT_EQ(saved["accounts"][0]["bookings"][1]["inviteeName"], "Gr\uFFFDnther");
}

// --auto-consent numbers the made-up addresses with the account's count, which comes from the
// file: at the end of int's range the consent is refused instead of overflowing.
TEST(DevServiceStateFile, ConsentCountNeverOverflows) {
  const struct {
    const char* count;
    int status;
    const char* email;  // the calendar's address afterwards
  } cases[] = {
      {"2147483645", 200, "2147483647+new@example.com"},
      {"2147483646", 409, "pending-0a1b2c3d"},
      {"2147483647", 409, "pending-0a1b2c3d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    Folder dir(0700);
    const fs::path state = dir / "state.json";
    writeText(state, stateWith("consentCount", c.count), 0600);
    DevService svc({"--state", state, "--auto-consent", "new@example.com"});
    auto page = svc.get("/api/gmail/oauth/start?identity=work&state=consent-state&p=google");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, c.status) << page->body;
    json identities = jsonOf(svc.get("/api/identities", "ada-token"))["identities"];
    ASSERT_EQ(identities.size(), 2u);
    EXPECT_EQ(identities[1]["email"], c.email);
  }
}

}  // namespace
