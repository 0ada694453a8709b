// The Winsock listener and connections behind the sign-in receiver, on their own: what the
// receiver's table cannot show from outside.
#include "shell/services/loopback.h"
#include "shell/win/error_text.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using kv::shell::AcceptResult;
using kv::shell::RecvResult;

// A raw client socket connected to the port.
struct Client {
  SOCKET s = INVALID_SOCKET;
  explicit Client(std::uint16_t port) {
    s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      closesocket(s);
      s = INVALID_SOCKET;
    }
  }
  ~Client() {
    if (s != INVALID_SOCKET) closesocket(s);
  }
};

std::unique_ptr<kv::shell::LoopbackListener> listen() {
  std::string error;
  auto listener = kv::shell::open_loopback_listener(error);
  EXPECT_TRUE(listener) << error;
  EXPECT_TRUE(error.empty());
  return listener;
}

// Accepts the next connection, waiting a little for it to arrive.
std::unique_ptr<kv::shell::LoopbackConnection> accept_one(kv::shell::LoopbackListener& listener) {
  for (int i = 0; i < 100; ++i) {
    AcceptResult r = listener.accept();
    if (r.status == AcceptResult::Status::accepted) return std::move(r.connection);
    EXPECT_EQ(r.status, AcceptResult::Status::would_block) << r.error;
    std::this_thread::sleep_for(20ms);
  }
  return nullptr;
}

class Loopback : public ::testing::Test {
 protected:
  void SetUp() override {
    listener = listen();
    ASSERT_TRUE(listener);
    ASSERT_EQ(listener->set_nonblocking(), "");
  }
  std::unique_ptr<kv::shell::LoopbackListener> listener;
};

TEST_F(Loopback, NothingWaitingWouldBlock) {
  EXPECT_NE(listener->port(), 0);
  auto r = listener->accept();
  EXPECT_EQ(r.status, AcceptResult::Status::would_block);
  EXPECT_FALSE(r.connection);
}

TEST_F(Loopback, RecvDataTimeoutAndClosed) {
  Client client(listener->port());
  ASSERT_NE(client.s, INVALID_SOCKET);
  auto connection = accept_one(*listener);
  ASSERT_TRUE(connection);
  char buf[16];

  auto start = std::chrono::steady_clock::now();
  RecvResult r = connection->recv(buf, sizeof buf, 300ms);
  EXPECT_EQ(r.status, RecvResult::Status::timeout);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);

  ASSERT_EQ(send(client.s, "hello", 5, 0), 5);
  r = connection->recv(buf, sizeof buf, 5s);
  ASSERT_EQ(r.status, RecvResult::Status::data);
  EXPECT_EQ(std::string(buf, r.size), "hello");

  // A read never returns more than it was given room for.
  ASSERT_EQ(send(client.s, "abcdef", 6, 0), 6);
  r = connection->recv(buf, 4, 5s);
  ASSERT_EQ(r.status, RecvResult::Status::data);
  EXPECT_EQ(std::string(buf, r.size), std::string("abcdef").substr(0, r.size));

  EXPECT_TRUE(connection->send_all(std::string(100000, 'x')));
  shutdown(client.s, SD_SEND);
  std::string rest;
  while (true) {
    r = connection->recv(buf, sizeof buf, 5s);
    if (r.status != RecvResult::Status::data) break;
    rest.append(buf, r.size);
  }
  EXPECT_EQ(r.status, RecvResult::Status::closed);
}

TEST_F(Loopback, SendToAPeerThatLeftFails) {
  auto client = std::make_unique<Client>(listener->port());
  auto connection = accept_one(*listener);
  ASSERT_TRUE(connection);
  linger abort_close{1, 0};  // reset, not an orderly close
  setsockopt(client->s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort_close), sizeof abort_close);
  client.reset();
  std::this_thread::sleep_for(100ms);
  bool sent = true;
  for (int i = 0; i < 20 && sent; ++i) sent = connection->send_all(std::string(65536, 'x'));
  EXPECT_FALSE(sent);
  char buf[16];
  auto r = connection->recv(buf, sizeof buf, 1s);
  EXPECT_NE(r.status, RecvResult::Status::data);
  EXPECT_NE(r.status, RecvResult::Status::timeout);
}

// Another program cannot take over our port, whatever options it sets.
TEST_F(Loopback, PortCannotBeTakenOver) {
  for (BOOL reuse : {FALSE, TRUE}) {
    SCOPED_TRACE(reuse);
    SOCKET other = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    setsockopt(other, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse), sizeof reuse);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(listener->port());
    EXPECT_NE(bind(other, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    closesocket(other);
  }
}

TEST(LoopbackListeners, EachHasItsOwnPortAndClosingFreesIt) {
  auto a = listen();
  auto b = listen();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->port(), b->port());
  std::uint16_t port = a->port();
  a.reset();
  Client client(port);
  EXPECT_EQ(client.s, INVALID_SOCKET);
}

// A program started while we listen (the browser, say) does not inherit the listener: once we
// close it, the port is gone.
TEST(LoopbackListeners, ChildProcessesDoNotKeepThePort) {
  auto listener = listen();
  ASSERT_TRUE(listener);
  std::uint16_t port = listener->port();
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command = L"\"" + (std::filesystem::path(self).parent_path() / L"sleeper.exe").wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child))
      << GetLastError();
  listener.reset();
  Client client(port);
  EXPECT_EQ(client.s, INVALID_SOCKET);
  TerminateProcess(child.hProcess, 0);
  WaitForSingleObject(child.hProcess, 5000);
  CloseHandle(child.hProcess);
  CloseHandle(child.hThread);
}

// The system's texts: UTF-8, no line break or full stop at the end; unknown codes by number.
TEST(SystemErrorText, Texts) {
  std::string text = kv::shell::win::system_error_text(WSAECONNREFUSED);
  EXPECT_NE(text, "Windows error code 10061");  // Wine and Windows both have a text for it
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
  EXPECT_NE(text.back(), '.');
  EXPECT_NE(text.back(), ' ');
  EXPECT_EQ(kv::shell::win::system_error_text(0x2A000001ul), "Windows error code 704643073");
}

}  // namespace
