// Test helpers: the host side of a sign-in (events recorded, opener captured) and a raw TCP client.
#pragma once

#include "commands/commands.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kvtest {

struct Event {
  std::string name, payload;
};

// Records what the commands hand to the host; safe to use from the receiver threads.
class RecordingHost {
 public:
  RecordingHost();
  kv::commands::CommandHost& host() { return host_; }

  // Waits (up to `limit`, to keep a broken build from hanging) for at least `count` events.
  std::vector<Event> wait_events(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(60));
  std::vector<Event> events();
  int shows();
  // Waits (bounded, like wait_events) until the window was brought forward `count` times.
  int wait_shows(int count, std::chrono::seconds limit = std::chrono::seconds(60));
  std::vector<std::string> opened();
  void fail_opener(std::string text);

 private:
  // Shared with the host's functions: a receiver's thread may still call them after the test
  // that started it has ended.
  struct Record {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Event> events;
    std::vector<std::string> opened;
    std::optional<std::string> opener_failure;
    int shows = 0;
  };
  std::shared_ptr<Record> record_ = std::make_shared<Record>();
  kv::commands::CommandHost host_;
};

struct Callback {
  std::uint16_t port = 0;
  std::string path;  // "/callback/<nonce>"
  std::string url;
};

// Pulls the callback URL out of a sign-in URL.
Callback callback_of(const std::string& sign_in_url);

// Sends `request` (then shuts down writing unless `keep_open`), reads until the peer closes.
// Returns everything received; empty when the peer closed without an answer.
std::string exchange(std::uint16_t port, const std::string& request, bool keep_open = false);

// Runs the curl program with `args`; its exit code (-1 when it could not be run) and output.
// On Windows the program is KESTROVA_CURL when set (a host program under Wine), else curl.exe.
struct CurlResult {
  int exit_code = -1;
  std::string output;
};
CurlResult curl(const std::vector<std::string>& args);

// A connection that sends nothing; closed when dropped.
class SilentPeer {
 public:
  explicit SilentPeer(std::uint16_t port);
  ~SilentPeer();
  SilentPeer(const SilentPeer&) = delete;
  SilentPeer& operator=(const SilentPeer&) = delete;
  bool connected() const;
  // Reads until the other end closes; what arrived ("" when closed without an answer).
  std::string read_to_end();

 private:
  std::intptr_t socket_;  // the platform's socket
};

// True when nothing listens at the port any more.
bool refuses(std::uint16_t port);

// Splits an HTTP answer; false when the head is malformed or Content-Length is not the body's size.
bool split_answer(const std::string& answer, std::string& head, std::string& body);

}  // namespace kvtest
