// The /dev/ controls answer only whoever can read the service's secret file: every local user
// can reach a loopback port, only the user who started the service can read that file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "devservice_process.h"

namespace {

using nlohmann::json;

TEST(DevSecret, DevControlsNeedTheSecret) {
  DevService svc;
  ASSERT_EQ(svc.devSecret().size(), 64u);
  struct stat st {};
  ASSERT_EQ(stat(svc.devSecretPath().c_str(), &st), 0) << svc.devSecretPath();
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_uid, geteuid());

  std::string wrong = svc.devSecret();
  wrong.back() = wrong.back() == '0' ? '1' : '0';
  const struct {
    const char* what;
    std::optional<std::string> secret;
    int status;
  } cases[] = {
      {"no secret", std::nullopt, 403},
      {"empty", std::string(), 403},
      {"last character wrong", wrong, 403},
      {"a prefix", svc.devSecret().substr(0, 32), 403},
      {"with more after it", svc.devSecret() + "0", 403},
      {"the secret", svc.devSecret(), 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A client of another user: nothing sent by default.
    httplib::Client other("127.0.0.1", svc.port());
    httplib::Headers headers;
    if (c.secret) headers.emplace("X-Kestrova-Dev-Secret", *c.secret);
    auto session = other.Post("/dev/session", headers, R"({"email":"eve@example.com"})", "application/json");
    ASSERT_TRUE(session);
    EXPECT_EQ(session->status, c.status) << session->body;
    if (c.status == 403) {
      EXPECT_FALSE(jsonOf(session).contains("token")) << session->body;
      EXPECT_EQ(other.Get("/dev/state", headers)->status, 403);
      EXPECT_EQ(other.Get("/dev/requests", headers)->status, 403);
      EXPECT_EQ(other.Get("/dev/probe-report", headers)->status, 403);
    }
  }
  // Only the session asked for with the secret was made.
  json state = jsonOf(svc.get("/dev/state"));
  ASSERT_EQ(state["accounts"].size(), 1u);
  EXPECT_EQ(state["accounts"][0]["activeTokens"], 1);

  // The service's own framed pages report their probes without it; reading them back needs it.
  httplib::Client page("127.0.0.1", svc.port());
  EXPECT_EQ(page.Post("/dev/probe-report", R"({"page":"/app/"})", "application/json")->status, 200);
  EXPECT_EQ(jsonOf(svc.get("/dev/probe-report"))["reports"].size(), 1u);
}

// The secret's folder must be the user's alone: the runtime folder, or without one a folder of
// the service's own. One that someone else could have made or can look into is refused, and the
// service does not start.
TEST(DevSecret, ItsFolderMustBePrivate) {
  namespace fs = std::filesystem;
  const fs::path tmp = fs::path(::testing::TempDir()) / ("devsecret-" + std::to_string(getpid()));
  fs::remove_all(tmp);
  fs::create_directories(tmp);
  const fs::path fallback = tmp / ("kestrova-devservice-" + std::to_string(geteuid()));
  const fs::path runtime = tmp / "runtime";
  const std::string service = std::string(" --port 0 >/dev/null 2>&1");
  const std::string withoutRuntime = "env -u XDG_RUNTIME_DIR TMPDIR=" + tmp.string();
  const std::string withRuntime = "env XDG_RUNTIME_DIR=" + runtime.string();
  const struct {
    const char* what;
    std::string env;
    fs::path folder;
    int mode;  // of the folder made beforehand
  } cases[] = {
      {"fallback open to others", withoutRuntime, fallback, 0755},
      {"fallback the group may read", withoutRuntime, fallback, 0750},
      {"runtime folder open to others", withRuntime, runtime, 0755},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(c.folder);
    ASSERT_EQ(mkdir(c.folder.c_str(), static_cast<mode_t>(c.mode)), 0);
    chmod(c.folder.c_str(), static_cast<mode_t>(c.mode));
    const int status = std::system((c.env + " timeout 5 " + KESTROVA_DEVSERVICE_PATH + service).c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_FALSE(fs::exists(c.folder / "kestrova-devservice.secret"));
  }
  // Made by the service itself: private, and the secret in it too.
  fs::remove_all(fallback);
  const int status = std::system((withoutRuntime + " timeout 1 " + KESTROVA_DEVSERVICE_PATH + service).c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 124);  // ran until stopped
  struct stat st {};
  ASSERT_EQ(stat(fallback.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((fallback / "kestrova-devservice.secret").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  fs::remove_all(tmp);
}

}  // namespace
