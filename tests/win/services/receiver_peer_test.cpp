// Who may talk to the sign-in receiver on Windows: processes of the user it runs as, found
// through the owner of the peer's TCP socket. Under Wine the host's curl is a Linux program that
// no Windows process owns, so the receiver cannot tell its user and must not answer it; another
// Windows process of ours (callback_client.exe) is heard.
#include "commands/commands.h"
#include "receiver_client.h"
#include "shell/services/loopback.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

const std::string kSignedInMark = "Signed in to Kestrova";

kvtest::Callback start(kvtest::RecordingHost& rec) {
  auto outcome = kv::commands::dispatch(rec.host(), "start_sign_in",
                                        R"({"server":"https://k.example","provider":"google","challenge":")" +
                                            std::string(43, 'C') + "\"}");
  EXPECT_TRUE(outcome && outcome->ok);
  return kvtest::callback_of(rec.opened().back());
}

// Runs callback_client.exe (next to this program) and returns what it printed.
std::string run_client(std::uint16_t port, const std::string& request_line) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::filesystem::path dir = std::filesystem::path(self).parent_path();
  std::filesystem::path out_path = dir / (L"callback_client_" + std::to_wstring(GetCurrentProcessId()) + L".txt");
  std::wstring command = L"\"" + (dir / L"callback_client.exe").wstring() + L"\" " + std::to_wstring(port) + L" \"" +
                         std::wstring(request_line.begin(), request_line.end()) + L"\"";
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out = CreateFileW(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return "<no output file>";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                &process);
  CloseHandle(out);
  if (!started) return "<not started: " + std::to_string(GetLastError()) + ">";
  WaitForSingleObject(process.hProcess, 60000);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  std::ifstream in(out_path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  std::filesystem::remove(out_path);
  return text;
}

TEST(WinReceiverPeer, AProgramWithoutAWindowsOwnerIsRefusedOurClientSignsIn) {
  kvtest::RecordingHost rec;
  kvtest::Callback cb = start(rec);
  ASSERT_NE(cb.port, 0);

  // The host's curl: a well-formed callback from a peer whose user cannot be told.
  const char* host_curl = std::getenv("KESTROVA_CURL");
  if (host_curl && *host_curl) {
    auto run = kvtest::curl({"-sS", "--max-time", "20", cb.url + "?code=stranger"});
    EXPECT_TRUE(run.exit_code == 52 || run.exit_code == 56) << run.exit_code;  // closed, no answer
    EXPECT_EQ(run.output, "");
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(rec.events().empty());
  }

  // Another Windows process of the same user.
  std::string answer = run_client(cb.port, "GET " + cb.path + "?code=windows HTTP/1.1");
  EXPECT_NE(answer.find(kSignedInMark), std::string::npos) << answer;
  auto events = rec.wait_events(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "sign-in-code");
  EXPECT_EQ(events[0].payload, "\"windows\"");
}

// A connection from this very process is ours once it has spoken (before that, Wine's server
// alone holds the client's socket and no process is named); one whose peer is gone before the
// check has no owner left and is not ours. One look at the table answers for several.
TEST(WinReceiverPeer, OwnConnectionsAreOursVanishedOnesAreNot) {
  std::string error;
  auto listener = kv::shell::open_loopback_listener(error);
  ASSERT_TRUE(listener) << error;
  ASSERT_EQ(listener->set_nonblocking(), "");
  using kv::shell::PeerUser;
  struct Case {
    const char* what;
    bool close_first;
    PeerUser user;
  } cases[] = {{"spoken", false, PeerUser::same},
               {"reset before the check", true, PeerUser::unknown},
               {"spoken too", false, PeerUser::same}};
  std::vector<SOCKET> clients;
  std::vector<std::unique_ptr<kv::shell::LoopbackConnection>> accepted;
  std::vector<PeerUser> expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(listener->port());
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    if (c.close_first) {
      LINGER abort{1, 0};  // reset at once: no socket of the peer remains
      setsockopt(client, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
      closesocket(client);
    } else {
      ASSERT_EQ(send(client, "GET", 3, 0), 3);
      clients.push_back(client);
    }
    auto waited = listener->wait({}, true, 5s);
    ASSERT_TRUE(waited.ok) << waited.error;
    ASSERT_TRUE(waited.listener_ready);
    auto next = listener->accept();
    if (c.close_first && next.status == kv::shell::AcceptResult::Status::would_block) continue;
    ASSERT_EQ(next.status, kv::shell::AcceptResult::Status::accepted) << next.error;
    EXPECT_EQ(next.connection->peer_user(), c.user);
    accepted.push_back(std::move(next.connection));
    expected.push_back(c.user);
  }
  std::vector<kv::shell::LoopbackConnection*> all;
  for (auto& a : accepted) all.push_back(a.get());
  EXPECT_EQ(listener->peer_users(all), expected);
  for (SOCKET s : clients) closesocket(s);
}

}  // namespace
