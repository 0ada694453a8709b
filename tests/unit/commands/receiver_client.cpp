/*
 * Gives the sign-in tests a host that records what it is told and clients that talk to a receiver
 * over IPv4 loopback. The host's functions write into one mutex-guarded record, and the waiting
 * methods sleep on its condition variable until enough has arrived. A test takes the opened
 * sign-in URL from that record, has it cut down to port and path, and sends raw requests there.
 * Raw reads run until the peer closes, so an empty answer means the connection was dropped without
 * a reply. The curl runner and the socket layer each have a Windows and a POSIX form.
 */
#include "receiver_client.h"

#include "url/url.h"

#include <cstdlib>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#endif

namespace kvtest {

RecordingHost::RecordingHost() {
  // The URL is recorded even when a failure text is set, so a test can still find the callback of
  // a sign-in whose opener failed.
  host_.open_url = [r = record_](const std::string& url) -> std::optional<std::string> {
    std::lock_guard lock(r->mutex);
    r->opened.push_back(url);
    return r->opener_failure;
  };
  host_.emit = [r = record_](const std::string& name, const std::string& payload) {
    std::lock_guard lock(r->mutex);
    r->events.push_back({name, payload});
    r->cv.notify_all();
  };
  host_.show_main_window = [r = record_] {
    std::lock_guard lock(r->mutex);
    ++r->shows;
    r->cv.notify_all();
  };
}

void RecordingHost::fail_opener(std::string text) {
  std::lock_guard lock(record_->mutex);
  record_->opener_failure = std::move(text);
}

std::vector<Event> RecordingHost::wait_events(std::size_t count, std::chrono::seconds limit) {
  std::unique_lock lock(record_->mutex);
  // `count` is the total since the host was built, not the number of new events, so a test with
  // several sign-ins passes 1, 2, 3 and so on. On timeout the shorter list is returned, and the
  // caller has to check its size.
  record_->cv.wait_for(lock, limit, [&] { return record_->events.size() >= count; });
  return record_->events;
}

int RecordingHost::wait_shows(int count, std::chrono::seconds limit) {
  std::unique_lock lock(record_->mutex);
  record_->cv.wait_for(lock, limit, [&] { return record_->shows >= count; });
  return record_->shows;
}

std::vector<Event> RecordingHost::events() {
  std::lock_guard lock(record_->mutex);
  return record_->events;
}

int RecordingHost::shows() {
  std::lock_guard lock(record_->mutex);
  return record_->shows;
}

std::vector<std::string> RecordingHost::opened() {
  std::lock_guard lock(record_->mutex);
  return record_->opened;
}

// Port 0 marks failure, also when the callback URL names no port; `url` may be filled in even
// then. If the parameter is repeated, the last one wins.
Callback callback_of(const std::string& sign_in_url) {
  Callback cb;
  auto url = kv::url::parse(sign_in_url);
  if (!url || !url->query) return cb;
  for (const auto& [name, value] : kv::url::form_parse(*url->query)) {
    if (name == "callback") cb.url = value;
  }
  auto parsed = kv::url::parse(cb.url);
  if (!parsed || !parsed->port) return cb;
  cb.port = *parsed->port;
  cb.path = parsed->path;
  return cb;
}

namespace {

// The raw client on the platform's sockets (Winsock when built for Windows).
#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket kNoSocket = INVALID_SOCKET;
constexpr int kSendFlags = 0;
constexpr int kShutWrite = SD_SEND;
void close_socket(Socket s) { closesocket(s); }
void set_receive_limit(Socket s) {
  DWORD limit_ms = 30000;  // a safety net only
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit_ms), sizeof limit_ms);
}
bool sockets_ready() {
  // Winsock must be started before the first socket call; the static runs this once, even with
  // several threads connecting.
  static const bool ready = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}
#else
using Socket = int;
constexpr Socket kNoSocket = -1;
// Without this flag, writing to a connection the receiver has already dropped would raise SIGPIPE
// and end the test program.
constexpr int kSendFlags = MSG_NOSIGNAL;
constexpr int kShutWrite = SHUT_WR;
void close_socket(Socket s) { close(s); }
void set_receive_limit(Socket s) {
  timeval limit{30, 0};  // a safety net only
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}
bool sockets_ready() { return true; }
#endif

Socket connect_to(std::uint16_t port) {
  if (!sockets_ready()) return kNoSocket;
  Socket s = socket(AF_INET, SOCK_STREAM, 0);
  if (s == kNoSocket) return kNoSocket;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close_socket(s);
    return kNoSocket;
  }
  // Set after connecting, so it bounds each later read but not the connect itself.
  set_receive_limit(s);
  return s;
}

}  // namespace

namespace {

std::string read_until_closed(Socket s) {
  std::string answer;
  char buf[4096];
  while (true) {
    auto n = recv(s, buf, sizeof buf, 0);
    // Zero is an orderly close, a negative value a reset or the receive timeout; all of them end
    // the loop and keep the bytes read so far.
    if (n <= 0) break;
    answer.append(buf, static_cast<std::size_t>(n));
  }
  return answer;
}

}  // namespace

// The cast keeps platform socket types out of the header. The "no socket" value survives the round
// trip, which connected() relies on.
SilentPeer::SilentPeer(std::uint16_t port) : socket_(static_cast<std::intptr_t>(connect_to(port))) {}

SilentPeer::~SilentPeer() {
  if (connected()) close_socket(static_cast<Socket>(socket_));
}

bool SilentPeer::connected() const { return static_cast<Socket>(socket_) != kNoSocket; }

std::string SilentPeer::read_to_end() {
  return connected() ? read_until_closed(static_cast<Socket>(socket_)) : std::string("<refused>");
}

std::string exchange(std::uint16_t port, const std::string& request, bool keep_open) {
  Socket s = connect_to(port);
  if (s == kNoSocket) return "<refused>";
  std::size_t sent = 0;
  while (sent < request.size()) {
    auto n = send(s, request.data() + sent, static_cast<int>(request.size() - sent), kSendFlags);
    // A failed send is not the end: the receiver may stop reading early, and whatever it answered
    // is still collected below.
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  // The half-close lets the receiver see the end of the stream, which completes a request line
  // that has no line feed. With `keep_open` it has to give up by itself.
  if (!keep_open) shutdown(s, kShutWrite);
  std::string answer = read_until_closed(s);
  close_socket(s);
  return answer;
}

bool refuses(std::uint16_t port) {
  // The probe is a real connection, so a receiver that still listens sees a peer that connects and
  // leaves.
  Socket s = connect_to(port);
  if (s == kNoSocket) return true;
  close_socket(s);
  return false;
}

#ifdef _WIN32

namespace {

// Quotes one argument the way the C runtime splits a command line.
std::wstring quoted(const std::wstring& arg) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are held back until the next character is known. Before a quote, n of them
    // become 2n + 1, so one becomes three; before other characters they stay as they are.
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  // Doubled because the closing quote follows; a single trailing backslash would escape it.
  out.append(2 * backslashes, L'\\');
  out += L'"';
  return out;
}

std::wstring wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

std::string read_file(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// curl's standard output goes to a file. The write-out trailer says curl has finished and how:
// under Wine a host program starts without a process handle to wait on, so the trailer is the
// only sign of its end there.
CurlResult curl(const std::vector<std::string>& args) {
  CurlResult result;
  const char* program = std::getenv("KESTROVA_CURL");
  std::wstring command = quoted(wide(program && *program ? program : "curl.exe"));
  for (const auto& arg : args) command += L" " + quoted(wide(arg));
  const std::string trailer_start = "\n[curl exit ";
  command += L" -w " + quoted(L"\\n[curl exit %{exitcode}]");  // curl expands the \n

  wchar_t dir[MAX_PATH + 1], file[MAX_PATH + 1];
  // GetTempFileNameW creates the file itself when passed 0, hence CREATE_ALWAYS below, which opens
  // and empties it.
  if (!GetTempPathW(MAX_PATH + 1, dir) || !GetTempFileNameW(dir, L"kvc", 0, file)) return result;
  // The handle must be inheritable, and CreateProcessW told to inherit, or curl could not write to
  // it.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out = CreateFileW(file, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return result;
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
  if (started) {
    if (process.hProcess) {
      WaitForSingleObject(process.hProcess, 60000);
      CloseHandle(process.hProcess);
    }
    if (process.hThread) CloseHandle(process.hThread);
    // This limit starts after the process wait, so both together can take up to 120 s.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (true) {
      std::string text = read_file(file);
      auto at = text.rfind(trailer_start);
      // The last match is taken because the body could contain the same text. The closing bracket
      // proves the trailer is whole: exit code 52 half written would otherwise read as 5.
      if (at != std::string::npos && text.back() == ']') {
        result.exit_code = std::atoi(text.c_str() + at + trailer_start.size());
        result.output = text.substr(0, at);
        break;
      }
      if (std::chrono::steady_clock::now() >= until) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  DeleteFileW(file);
  return result;
}

#else

namespace {

std::string shell_quoted(const std::string& arg) {
  std::string out = "'";
  // A single quote cannot be escaped inside single quotes, so it closes them, adds an escaped one
  // and reopens: it's becomes 'it'\''s'. The quoting also keeps & and ? in URLs from the shell.
  for (char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

CurlResult curl(const std::vector<std::string>& args) {
  CurlResult result;
  std::string command = "curl";
  for (const auto& arg : args) command += " " + shell_quoted(arg);
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  char buf[512];
  while (std::size_t n = fread(buf, 1, sizeof buf, pipe)) result.output.append(buf, n);
  int status = pclose(pipe);
  // An exit status exists only after a normal exit; death by a signal gives -1.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

#endif

bool split_answer(const std::string& answer, std::string& head, std::string& body) {
  auto end = answer.find("\r\n\r\n");
  if (end == std::string::npos) return false;
  // The head keeps its blank line, so head and body joined give the answer back.
  head = answer.substr(0, end + 4);
  body = answer.substr(end + 4);
  const std::string key = "Content-Length: ";
  auto at = head.find(key);
  if (at == std::string::npos) return false;
  // stoul stops at the carriage return: "Content-Length: 5" matches a body of exactly five bytes.
  // Both parts are already filled in when this returns false.
  return std::stoul(head.substr(at + key.size())) == body.size();
}

}  // namespace kvtest
