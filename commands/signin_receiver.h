// The loopback receiver of a browser sign-in: waits on its own thread for the browser's request
// to "/callback/<nonce>?code=…", answers it with a small page, then sends "sign-in-code" (or
// "sign-in-failed" when its lifetime runs out) and brings the main window forward.
#pragma once

#include "shell/services/loopback.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kv::commands {

inline constexpr std::chrono::seconds kReceiverLifetime{300};
inline constexpr std::size_t kReadChunk = 8192;
// A request's first line must fit in this many bytes, line feed included, and arrive within
// kFirstLineTimeout of the accept; otherwise the connection is dropped without an answer.
inline constexpr std::size_t kMaxFirstLine = 8192;
inline constexpr std::chrono::seconds kFirstLineTimeout{5};
// Connections read at the same time, each against its own deadline, so silent peers cannot keep
// the browser's request waiting. Further peers wait in the listen backlog until one ends.
inline constexpr std::size_t kMaxOpenConnections = 64;
// Of those, connections whose owner the system could not name when they were taken (it is asked
// again once they have sent their request line): a small share of their own, the newest taking
// the oldest one's place, so a flood of them never crowds out the browser's.
inline constexpr std::size_t kMaxUnknownOwnerConnections = 8;

// What the receiver may touch once started; it keeps its own copies.
struct ReceiverHost {
  std::function<void(const std::string& event, const std::string& payload_json)> emit;
  std::function<void()> show_main_window;
};

// The code carried by a request line for `expected_path`, if any (the line is valid UTF-8).
std::optional<std::string> code_from_request_line(std::string_view line, std::string_view expected_path);

// The complete HTTP answer: the "Signed in" page or the "not recognised" page.
std::string receiver_answer(bool signed_in);

// Collects a connection's first line as its bytes arrive: everything up to and including the
// first line feed, or all that arrived when the peer ended the stream. A line that does not fit
// in kMaxFirstLine bytes, or is not valid UTF-8, drops the connection.
class FirstLineReader {
 public:
  enum class State { reading, line, dropped };
  State add(std::string_view bytes);
  State end_of_stream();
  State state() const { return state_; }
  const std::string& line() const { return received_; }  // the line once state() is `line`

 private:
  State finish(std::size_t length);
  std::string received_;
  State state_ = State::reading;
};

// A receiver that has a thread but waits for go() before it serves; if it is dropped without
// go(), the thread closes the listener and ends without an event. The lifetime is counted from
// go() on the monotonic clock.
class PendingReceiver {
 public:
  PendingReceiver(const PendingReceiver&) = delete;
  PendingReceiver& operator=(const PendingReceiver&) = delete;
  PendingReceiver(PendingReceiver&&) noexcept;
  PendingReceiver& operator=(PendingReceiver&&) = delete;
  ~PendingReceiver();
  void go();

  struct Shared;

 private:
  friend std::optional<PendingReceiver> prepare_receiver(std::unique_ptr<shell::LoopbackListener>, std::string,
                                                         ReceiverHost, std::chrono::milliseconds, std::string&);
  explicit PendingReceiver(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

// Starts the (detached) receiver thread for `listener` and the nonce. nullopt with `error` set
// when no thread could be started; the listener is then closed.
std::optional<PendingReceiver> prepare_receiver(std::unique_ptr<shell::LoopbackListener> listener, std::string nonce,
                                                ReceiverHost host, std::chrono::milliseconds lifetime,
                                                std::string& error);

}  // namespace kv::commands
