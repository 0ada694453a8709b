// A sign-in receiver in a process of its own, so a test can run it as another user than the
// clients. Prints "listening <port> <path>", then each event as "event <name> <payload>", and
// exits after the first event.
#include "commands/signin.h"
#include "commands/signin_receiver.h"
#include "shell/services/loopback.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>

int main() {
  std::string error;
  auto listener = kv::shell::open_loopback_listener(error);
  auto nonce = kv::commands::make_nonce();
  if (!listener || !nonce) {
    std::printf("error %s\n", error.c_str());
    return 1;
  }
  std::uint16_t port = listener->port();
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  kv::commands::ReceiverHost host;
  host.emit = [&](const std::string& name, const std::string& payload) {
    std::lock_guard lock(mutex);
    std::printf("event %s %s\n", name.c_str(), payload.c_str());
    std::fflush(stdout);
    done = true;
    cv.notify_all();
  };
  auto receiver = kv::commands::prepare_receiver(std::move(listener), *nonce, host, std::chrono::seconds(60), error);
  if (!receiver) {
    std::printf("error %s\n", error.c_str());
    return 1;
  }
  std::printf("listening %u /callback/%s\n", static_cast<unsigned>(port), nonce->c_str());
  std::fflush(stdout);
  receiver->go();
  std::unique_lock lock(mutex);
  cv.wait(lock, [&] { return done; });
  return 0;
}
