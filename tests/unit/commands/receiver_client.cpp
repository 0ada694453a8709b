#include "receiver_client.h"

#include "shell/url.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kvtest {

RecordingHost::RecordingHost() {
  host_.open_url = [this](const std::string& url) -> std::optional<std::string> {
    std::lock_guard lock(mutex_);
    opened_.push_back(url);
    return opener_failure_;
  };
  host_.emit = [this](const std::string& name, const std::string& payload) {
    std::lock_guard lock(mutex_);
    events_.push_back({name, payload});
    cv_.notify_all();
  };
  host_.show_main_window = [this] {
    std::lock_guard lock(mutex_);
    ++shows_;
    cv_.notify_all();
  };
}

std::vector<Event> RecordingHost::wait_events(std::size_t count, std::chrono::seconds limit) {
  std::unique_lock lock(mutex_);
  cv_.wait_for(lock, limit, [&] { return events_.size() >= count; });
  return events_;
}

int RecordingHost::wait_shows(int count, std::chrono::seconds limit) {
  std::unique_lock lock(mutex_);
  cv_.wait_for(lock, limit, [&] { return shows_ >= count; });
  return shows_;
}

std::vector<Event> RecordingHost::events() {
  std::lock_guard lock(mutex_);
  return events_;
}

int RecordingHost::shows() {
  std::lock_guard lock(mutex_);
  return shows_;
}

std::vector<std::string> RecordingHost::opened() {
  std::lock_guard lock(mutex_);
  return opened_;
}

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

int connect_to(std::uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  timeval limit{30, 0};  // a safety net only
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  return fd;
}

}  // namespace

int connect_silently(std::uint16_t port) { return connect_to(port); }

std::string read_to_end(int fd) {
  std::string answer;
  char buf[4096];
  while (true) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    answer.append(buf, static_cast<std::size_t>(n));
  }
  return answer;
}

std::string exchange(std::uint16_t port, const std::string& request, bool keep_open) {
  int fd = connect_to(port);
  if (fd < 0) return "<refused>";
  std::size_t sent = 0;
  while (sent < request.size()) {
    ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  if (!keep_open) shutdown(fd, SHUT_WR);
  std::string answer = read_to_end(fd);
  close(fd);
  return answer;
}

bool refuses(std::uint16_t port) {
  int fd = connect_to(port);
  if (fd < 0) return true;
  close(fd);
  return false;
}

bool split_answer(const std::string& answer, std::string& head, std::string& body) {
  auto end = answer.find("\r\n\r\n");
  if (end == std::string::npos) return false;
  head = answer.substr(0, end + 4);
  body = answer.substr(end + 4);
  const std::string key = "Content-Length: ";
  auto at = head.find(key);
  if (at == std::string::npos) return false;
  return std::stoul(head.substr(at + key.size())) == body.size();
}

}  // namespace kvtest
