// Who may talk to the sign-in receiver: only processes of the user it runs as. Other users are
// real here: clients and receivers run under other uids through setpriv (needs root).
#include "commands/signin_receiver.h"
#include "receiver_client.h"
#include "shell/gtk/peer_owner.h"
#include "shell/services/loopback.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

namespace {

using kv::shell::linux_peer::Owner;
using kvtest::Callback;
using kvtest::RecordingHost;

constexpr uid_t kNobody = 65534;
// A user with no name and nothing of its own, for a receiver that does not run as root.
constexpr uid_t kOtherUser = 4242;

std::string as_user(uid_t uid) {
  std::string id = std::to_string(uid);
  return "setpriv --reuid=" + id + " --regid=" + id + " --clear-groups ";
}

bool can_switch_users() {
  return geteuid() == 0 && std::system("command -v setpriv >/dev/null && command -v curl >/dev/null") == 0;
}

struct ProgramRun {
  int exit_code = -1;
  std::string output;
};

ProgramRun run(const std::string& command) {
  ProgramRun result;
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return result;
  char buf[512];
  while (std::size_t n = fread(buf, 1, sizeof buf, pipe)) result.output.append(buf, n);
  int status = pclose(pipe);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The receiver closed the connection without answering: curl saw the end of the stream ("empty
// reply from server") or, when its request was still unread, a reset ("failure when receiving").
bool closed_unanswered(const ProgramRun& r) { return (r.exit_code == 52 || r.exit_code == 56) && r.output.empty(); }

ProgramRun curl_as(uid_t uid, const std::string& url) {
  return run(as_user(uid) + "curl -sS --max-time 20 '" + url + "'");
}

const std::string kSignedInMark = "Signed in to Kestrova";

Callback start(RecordingHost& rec) {
  auto outcome = kv::commands::dispatch(rec.host(), "start_sign_in",
                                        R"({"server":"https://k.example","provider":"google","challenge":")" +
                                            std::string(43, 'C') + "\"}");
  EXPECT_TRUE(outcome && outcome->ok);
  return kvtest::callback_of(rec.opened().back());
}

TEST(ReceiverPeer, AnotherUsersCallbackIsIgnoredAndOursStillSignsIn) {
  if (!can_switch_users()) GTEST_SKIP() << "needs root, setpriv and curl to act as another user";
  RecordingHost rec;
  std::string url = start(rec).url;
  // Another user who read the address from the browser's command line, with a well-formed callback.
  ProgramRun stranger = curl_as(kNobody, url + "?code=stolen");
  EXPECT_TRUE(closed_unanswered(stranger)) << stranger.exit_code << " " << stranger.output;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(rec.events().empty());

  ProgramRun ours = run("curl -sS --max-time 20 '" + url + "?code=ours'");
  EXPECT_EQ(ours.exit_code, 0);
  EXPECT_NE(ours.output.find(kSignedInMark), std::string::npos) << ours.output;
  auto events = rec.wait_events(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "sign-in-code");
  EXPECT_EQ(events[0].payload, "\"ours\"");
}

// Another user's silent connections are closed as soon as they are taken, long before the 5 s a
// connection of ours may take, so they cannot fill the receiver's places either: also from an
// IPv6 socket connected to the IPv4-mapped address, which reaches the IPv4 receiver all the same.
TEST(ReceiverPeer, AnotherUsersConnectionsAreClosedAtOnce) {
  if (!can_switch_users()) GTEST_SKIP() << "needs root, setpriv and curl to act as another user";
  for (const char* address : {"127.0.0.1", "::ffff:127.0.0.1"}) {
    SCOPED_TRACE(address);
    RecordingHost rec;
    Callback cb = start(rec);
    const int count = static_cast<int>(kv::commands::kMaxOpenConnections) + 6;
    // Opens the connections, then reports how many the receiver closed within 3 s without a byte.
    std::string script =
        "import socket\n"
        "peers = [socket.create_connection(('" +
        std::string(address) + "', " + std::to_string(cb.port) + ")) for _ in range(" + std::to_string(count) +
        ")]\n"
        "closed = 0\n"
        "for p in peers:\n"
        "    p.settimeout(3)\n"
        "    try:\n"
        "        closed += p.recv(1) == b''\n"
        "    except ConnectionResetError:\n"
        "        closed += 1\n"
        "    except socket.timeout:\n"
        "        pass\n"
        "print(closed)\n";
    ProgramRun stranger = run(as_user(kNobody) + "/usr/bin/python3 -c \"" + script + "\"");
    EXPECT_EQ(stranger.exit_code, 0);
    EXPECT_EQ(stranger.output, std::to_string(count) + "\n");
    EXPECT_TRUE(rec.events().empty());
    std::string answer = kvtest::exchange(cb.port, "GET " + cb.path + "?code=ours HTTP/1.1\r\n");
    EXPECT_NE(answer.find(kSignedInMark), std::string::npos) << answer;
    auto events = rec.wait_events(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload, "\"ours\"");
  }
}

// While another user keeps a flood of connections coming (from IPv4 and IPv4-mapped IPv6
// sockets, each held open), our browser's callback still gets through at once.
TEST(ReceiverPeer, OurCallbackGetsThroughAnotherUsersFlood) {
  if (!can_switch_users()) GTEST_SKIP() << "needs root, setpriv and curl to act as another user";
  RecordingHost rec;
  Callback cb = start(rec);
  // Keeps up to 1000 connections in flight for 8 s, opening new ones as the receiver closes them.
  std::string script =
      "import socket, time\n"
      "end = time.monotonic() + 8\n"
      "held = []\n"
      "while time.monotonic() < end:\n"
      "    held = [p for p in held if p.fileno() >= 0][-1000:]\n"
      "    for address in ('127.0.0.1', '::ffff:127.0.0.1'):\n"
      "        try:\n"
      "            held.append(socket.create_connection((address, " +
      std::to_string(cb.port) +
      "), timeout=1))\n"
      "        except OSError:\n"
      "            time.sleep(0.01)\n"
      "print('done')\n";
  std::thread flood([&] { run(as_user(kNobody) + "/usr/bin/python3 -c \"" + script + "\""); });
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the flood is under way
  ProgramRun ours = run("curl -sS --max-time 20 '" + cb.url + "?code=ours'");
  flood.join();
  EXPECT_EQ(ours.exit_code, 0);
  EXPECT_NE(ours.output.find(kSignedInMark), std::string::npos) << ours.output;
  auto events = rec.wait_events(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload, "\"ours\"");
}

// The receiver runs as an ordinary user: root is a stranger to it too, so the check compares
// with the user the program runs as, not with root.
TEST(ReceiverPeer, AReceiverOfAnOrdinaryUserHearsOnlyThatUser) {
  if (!can_switch_users()) GTEST_SKIP() << "needs root, setpriv and curl to act as another user";
  // A copy every user can run, wherever the build lives.
  char dir_template[] = "/tmp/kv-receiver-peer-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  std::filesystem::path dir = dir_template;
  std::filesystem::path helper = dir / "receiver_peer_helper";
  std::filesystem::copy_file(RECEIVER_PEER_HELPER, helper);
  chmod(dir.c_str(), 0755);
  chmod(helper.c_str(), 0755);

  FILE* out = popen((as_user(kOtherUser) + helper.string()).c_str(), "r");
  ASSERT_NE(out, nullptr);
  char line[256] = {0};
  ASSERT_NE(fgets(line, sizeof line, out), nullptr);
  unsigned port = 0;
  char path[128] = {0};
  ASSERT_EQ(std::sscanf(line, "listening %u %127s", &port, path), 2) << line;
  std::string url = "http://127.0.0.1:" + std::to_string(port) + path;

  // Root and nobody: no answer.
  EXPECT_EQ(kvtest::exchange(static_cast<std::uint16_t>(port), "GET " + std::string(path) + "?code=root HTTP/1.1\r\n"),
            "");
  ProgramRun nobody = curl_as(kNobody, url + "?code=nobody");
  EXPECT_TRUE(closed_unanswered(nobody)) << nobody.exit_code << " " << nobody.output;
  // The receiver's own user.
  ProgramRun own = curl_as(kOtherUser, url + "?code=own");
  EXPECT_EQ(own.exit_code, 0);
  EXPECT_NE(own.output.find(kSignedInMark), std::string::npos) << own.output;

  std::string events;
  while (fgets(line, sizeof line, out)) events += line;
  EXPECT_EQ(pclose(out), 0);
  EXPECT_EQ(events, "event sign-in-code \"own\"\n");
  std::filesystem::remove_all(dir);
}

// Both ways of asking the kernel name the same owner, for a peer of ours and one of nobody's.
TEST(ReceiverPeer, OwnerLookupsAgree) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 8), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &len), 0);
  struct Case {
    const char* who;
    bool other_user;
    bool ipv6 = false;  // an IPv6 socket connected to the IPv4-mapped address
  } cases[] = {{"this process", false}, {"nobody", true}, {"this process, IPv6", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.who);
    if (c.other_user && !can_switch_users()) continue;
    std::thread client;
    int own = -1;
    if (c.other_user) {
      // curl holds the connection open, waiting for an answer that comes only when we close.
      client =
          std::thread([&] { curl_as(kNobody, "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/"); });
    } else if (c.ipv6) {
      own = socket(AF_INET6, SOCK_STREAM, 0);
      sockaddr_in6 mapped{};
      mapped.sin6_family = AF_INET6;
      mapped.sin6_port = address.sin_port;
      ASSERT_EQ(inet_pton(AF_INET6, "::ffff:127.0.0.1", &mapped.sin6_addr), 1);
      ASSERT_EQ(connect(own, reinterpret_cast<sockaddr*>(&mapped), sizeof mapped), 0);
    } else {
      own = socket(AF_INET, SOCK_STREAM, 0);
      ASSERT_EQ(connect(own, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    // The peer's socket: its own address is where the client connected from; its peer is us.
    sockaddr_in theirs{}, ours{};
    len = sizeof theirs;
    int accepted = accept(listener, reinterpret_cast<sockaddr*>(&theirs), &len);
    ASSERT_GE(accepted, 0);
    len = sizeof ours;
    getsockname(accepted, reinterpret_cast<sockaddr*>(&ours), &len);

    uid_t expected = c.other_user ? kNobody : geteuid();
    Owner by_diag = kv::shell::linux_peer::owner_by_sock_diag(theirs, ours);
    Owner by_table = kv::shell::linux_peer::owner_by_proc_net_tcp(theirs, ours);
    EXPECT_EQ(by_diag.status, Owner::Status::found);
    EXPECT_EQ(by_diag.uid, expected);
    EXPECT_EQ(by_table.status, Owner::Status::found);
    EXPECT_EQ(by_table.uid, expected);
    // Our own end of the connection is a different socket, owned by us.
    Owner ours_by_diag = kv::shell::linux_peer::owner_by_sock_diag(ours, theirs);
    EXPECT_EQ(ours_by_diag.status, Owner::Status::found);
    EXPECT_EQ(ours_by_diag.uid, geteuid());

    close(accepted);  // lets curl go
    if (client.joinable()) client.join();
    if (own >= 0) close(own);
  }
  close(listener);
}

// Rows of the table as the kernel writes them: a time-wait or orphaned socket (inode 0) has no
// owner; a port that only matches on one side is another socket.
TEST(ReceiverPeer, ProcTableRows) {
  sockaddr_in local{}, remote{};
  local.sin_family = remote.sin_family = AF_INET;
  local.sin_addr.s_addr = remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  local.sin_port = htons(0xB8A7);
  remote.sin_port = htons(0x9C40);
  const std::string head =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
  auto row = [](const char* local_address, const char* remote_address, const char* uid, const char* inode) {
    return std::string("   7: ") + local_address + " " + remote_address +
           " 01 00000000:00000000 00:00000000 00000000  " + uid + "        0 " + inode +
           " 1 0000000000000000 20 4 30 10 -1\n";
  };
  // An IPv6 socket connected to the IPv4-mapped address, in the tcp6 table.
  auto row6 = [](const char* local_address, const char* remote_address, const char* uid, const char* inode) {
    return std::string("   3: ") + local_address + " " + remote_address +
           " 01 00000000:00000000 00:00000000 00000000  " + uid + "        0 " + inode +
           " 1 0000000000000000 20 4 30 10 -1\n";
  };
  const std::string mapped = "0000000000000000FFFF00000100007F";
  const std::string other6 = "0000000000000000FFFF00000200007F";
  struct Case {
    std::string rows;
    Owner::Status status;
    uid_t uid;
    std::string rows6 = "";
  } cases[] = {
      {row("0100007F:B8A7", "0100007F:9C40", "1000", "48211"), Owner::Status::found, 1000},
      {row("0100007F:B8A7", "0100007F:9C40", "0", "0"), Owner::Status::absent, 0},
      {row("0100007F:9C40", "0100007F:B8A7", "0", "48212"), Owner::Status::absent, 0},  // our own end
      {row("0200007F:B8A7", "0100007F:9C40", "0", "48213"), Owner::Status::absent, 0},
      {row("0100007F:9C40", "0100007F:B8A7", "0", "48212") + row("0100007F:B8A7", "0100007F:9C40", "65534", "48214"),
       Owner::Status::found, 65534},
      {"", Owner::Status::absent, 0},
      {"", Owner::Status::found, 65534, row6((mapped + ":B8A7").c_str(), (mapped + ":9C40").c_str(), "65534", "48215")},
      {"", Owner::Status::absent, 0, row6((mapped + ":B8A7").c_str(), (mapped + ":9C40").c_str(), "65534", "0")},
      {"", Owner::Status::absent, 0, row6((other6 + ":B8A7").c_str(), (mapped + ":9C40").c_str(), "65534", "48216")},
      {row("0100007F:B8A7", "0100007F:9C40", "1000", "48217"), Owner::Status::found, 1000,
       row6((mapped + ":B8A7").c_str(), (mapped + ":9C40").c_str(), "65534", "48218")},
  };
  std::string path = testing::TempDir() + "kv_proc_net_tcp";
  std::string path6 = testing::TempDir() + "kv_proc_net_tcp6";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows + c.rows6);
    std::ofstream(path) << head << c.rows;
    std::ofstream(path6) << head << c.rows6;
    Owner owner = kv::shell::linux_peer::owner_by_proc_net_tcp(local, remote, path.c_str(), path6.c_str());
    EXPECT_EQ(owner.status, c.status);
    if (c.status == Owner::Status::found) {
      EXPECT_EQ(owner.uid, c.uid);
    }
  }
  EXPECT_EQ(kv::shell::linux_peer::owner_by_proc_net_tcp(local, remote, "/nonexistent/tcp").status,
            Owner::Status::unavailable);
  std::remove(path.c_str());
  std::remove(path6.c_str());
}

// A peer of this process is ours, alone or asked with others; one that closed before it was
// looked at has no owner any more, which is not ours either.
TEST(ReceiverPeer, OwnAndVanishedPeers) {
  std::string error;
  auto listener = kv::shell::open_loopback_listener(error);
  ASSERT_TRUE(listener) << error;
  ASSERT_EQ(listener->set_nonblocking(), "");
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(listener->port());
  std::vector<int> clients;
  std::vector<std::unique_ptr<kv::shell::LoopbackConnection>> accepted;
  for (bool close_first : {false, true, false}) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    if (close_first) {
      close(fd);
    } else {
      clients.push_back(fd);
    }
    auto waited = listener->wait({}, true, std::chrono::seconds(5));
    ASSERT_TRUE(waited.listener_ready);
    auto next = listener->accept();
    ASSERT_EQ(next.status, kv::shell::AcceptResult::Status::accepted);
    accepted.push_back(std::move(next.connection));
  }
  using kv::shell::PeerUser;
  const std::vector<PeerUser> expected = {PeerUser::same, PeerUser::unknown, PeerUser::same};
  std::vector<kv::shell::LoopbackConnection*> all;
  for (std::size_t i = 0; i < accepted.size(); ++i) {
    EXPECT_EQ(accepted[i]->peer_user(), expected[i]) << i;
    all.push_back(accepted[i].get());
  }
  EXPECT_EQ(listener->peer_users(all), expected);
  for (int fd : clients) close(fd);
}

}  // namespace
