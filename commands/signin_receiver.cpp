#include "commands/signin_receiver.h"

#include "commands/session.h"
#include "url/url.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace kv::commands {

namespace {

using Clock = std::chrono::steady_clock;

// Unicode White_Space, which is what the request line is split at.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Splits valid UTF-8 at white space, dropping empty pieces.
std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < len && i + k < text.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    if (is_white_space(cp)) {
      if (start != std::string_view::npos) pieces.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += len;
  }
  if (start != std::string_view::npos) pieces.push_back(text.substr(start));
  return pieces;
}

constexpr std::string_view kPageStart =
    "<!doctype html><meta charset=utf-8><title>Kestrova</title><body style=\"font:16px 'Segoe "
    "UI',system-ui;padding:40px;color:#0f172a\">";
constexpr std::string_view kSignedIn =
    "<h2 style=\"color:#11657E\">Signed in to Kestrova</h2><p>You can close this tab and go back "
    "to the app.</p>";
constexpr std::string_view kNotRecognised =
    "<h2>Sign-in link not recognised</h2><p>Start again from the Kestrova app.</p>";
constexpr std::string_view kPageEnd = "</body>";

}  // namespace

std::optional<std::string> code_from_request_line(std::string_view line, std::string_view expected_path) {
  auto pieces = split_white_space(line);
  std::string_view target = pieces.size() > 1 ? pieces[1] : std::string_view{};
  auto url = url::parse("http://127.0.0.1" + std::string(target));
  if (!url || url->path != expected_path || !url->query) return std::nullopt;
  for (auto& [name, value] : url::form_parse(*url->query)) {
    if (name == "code") return std::move(value);
  }
  return std::nullopt;
}

std::string receiver_answer(bool signed_in) {
  std::string body;
  body += kPageStart;
  body += signed_in ? kSignedIn : kNotRecognised;
  body += kPageEnd;
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

FirstLineReader::State FirstLineReader::add(std::string_view bytes) {
  if (state_ != State::reading) return state_;
  std::size_t old_size = received_.size();
  // Never hold more than the limit, whatever one read brought.
  received_.append(bytes.substr(0, kMaxFirstLine - old_size));
  std::size_t lf = received_.find('\n', old_size);
  if (lf != std::string::npos) return finish(lf + 1);
  if (received_.size() >= kMaxFirstLine) {
    received_.clear();
    return state_ = State::dropped;
  }
  return state_;
}

FirstLineReader::State FirstLineReader::end_of_stream() {
  if (state_ != State::reading) return state_;
  return finish(received_.size());
}

FirstLineReader::State FirstLineReader::finish(std::size_t length) {
  received_.resize(length);
  state_ = url::is_valid_utf8(received_) ? State::line : State::dropped;
  if (state_ == State::dropped) received_.clear();
  return state_;
}

struct PendingReceiver::Shared {
  std::mutex mutex;
  std::condition_variable cv;
  enum class Start { waiting, go, cancel } start = Start::waiting;
};

namespace {

struct OpenConnection {
  std::unique_ptr<shell::LoopbackConnection> connection;
  Clock::time_point until;
  shell::PeerUser user;  // as found at the accept
  FirstLineReader reader;
};

// Runs until a code arrives or the lifetime ends. Every connection is read as its bytes come, up
// to its own deadline, so no peer holds up another. The listener is closed before the event goes
// out, so once the page hears of the outcome the port no longer answers.
void serve(std::unique_ptr<shell::LoopbackListener> listener, const std::string& expected_path,
           const ReceiverHost& host, std::chrono::milliseconds lifetime) {
  auto send = [&](const char* event, const std::string& payload) {
    if (host.emit) host.emit(event, payload);
  };
  std::vector<OpenConnection> open;
  auto fail = [&] {
    open.clear();
    listener.reset();
    send("sign-in-failed", "null");
  };
  if (!listener->set_nonblocking().empty()) return fail();
  const auto deadline = Clock::now() + lifetime;
  std::vector<char> chunk(kReadChunk);
  std::vector<shell::LoopbackConnection*> watched;
  while (true) {
    auto now = Clock::now();
    if (now >= deadline) return fail();
    std::erase_if(open, [&](const OpenConnection& c) { return now >= c.until; });  // dropped unanswered

    auto wake = deadline;
    watched.clear();
    for (const auto& c : open) {
      wake = std::min(wake, c.until);
      watched.push_back(c.connection.get());
    }
    bool room = open.size() < kMaxOpenConnections;
    auto waited = listener->wait(watched, room, std::chrono::ceil<std::chrono::milliseconds>(wake - now));
    if (!waited.ok) return fail();

    for (std::size_t i = 0; i < open.size(); ++i) {
      if (!waited.readable[i]) continue;
      OpenConnection& c = open[i];
      shell::RecvResult r = c.connection->recv(chunk.data(), chunk.size(), std::chrono::milliseconds(0));
      FirstLineReader::State state = FirstLineReader::State::dropped;
      switch (r.status) {
        case shell::RecvResult::Status::data: state = c.reader.add(std::string_view(chunk.data(), r.size)); break;
        case shell::RecvResult::Status::closed: state = c.reader.end_of_stream(); break;
        case shell::RecvResult::Status::timeout: continue;
        case shell::RecvResult::Status::error: break;
      }
      if (state == FirstLineReader::State::reading) continue;
      // Every local user can reach the port and may have read the callback address from the
      // browser's command line: only our own user's request is answered. An owner the system
      // could not name at the accept is asked again now that the peer has spoken.
      if (state == FirstLineReader::State::line && c.user != shell::PeerUser::same) {
        c.user = c.connection->peer_user();
      }
      if (state == FirstLineReader::State::line && c.user == shell::PeerUser::same) {
        auto code = code_from_request_line(c.reader.line(), expected_path);
        c.connection->send_all(receiver_answer(code.has_value()));
        if (code) {
          open.clear();
          listener.reset();
          send("sign-in-code", json_string(*code));
          if (host.show_main_window) host.show_main_window();
          return;
        }
      }
      c.connection.reset();  // answered, or closed without an answer
    }
    std::erase_if(open, [](const OpenConnection& c) { return !c.connection; });

    if (!waited.listener_ready) continue;
    std::vector<std::unique_ptr<shell::LoopbackConnection>> fresh;
    while (open.size() + fresh.size() < kMaxOpenConnections) {
      shell::AcceptResult accepted = listener->accept();
      if (accepted.status == shell::AcceptResult::Status::would_block) break;
      if (accepted.status == shell::AcceptResult::Status::error) return fail();
      fresh.push_back(std::move(accepted.connection));
    }
    // Another user's connections are closed at once, so they cannot take the places of ours.
    watched.clear();
    for (const auto& c : fresh) watched.push_back(c.get());
    std::vector<shell::PeerUser> users = listener->peer_users(watched);
    const auto until = Clock::now() + kFirstLineTimeout;
    const auto unknown = [](const OpenConnection& c) { return c.user != shell::PeerUser::same; };
    for (std::size_t i = 0; i < fresh.size(); ++i) {
      shell::PeerUser user = i < users.size() ? users[i] : shell::PeerUser::unknown;
      if (user == shell::PeerUser::other) continue;
      // Connections whose owner is not known yet share a few places: the newest takes the
      // oldest one's, so a flood of them only ever replaces itself, and one of ours that the
      // system names only once it has spoken still gets its turn.
      if (user != shell::PeerUser::same &&
          static_cast<std::size_t>(std::count_if(open.begin(), open.end(), unknown)) >= kMaxUnknownOwnerConnections)
        open.erase(std::find_if(open.begin(), open.end(), unknown));
      open.push_back({std::move(fresh[i]), until, user, {}});
    }
  }
}

}  // namespace

std::optional<PendingReceiver> prepare_receiver(std::unique_ptr<shell::LoopbackListener> listener, std::string nonce,
                                                ReceiverHost host, std::chrono::milliseconds lifetime,
                                                std::string& error) {
  auto shared = std::make_shared<PendingReceiver::Shared>();
  // The thread owns everything it uses: the listener, its copies of the callbacks and path, and
  // a share of the start flag.
  auto body = [shared, listener = std::move(listener), path = "/callback/" + nonce, host = std::move(host),
               lifetime]() mutable {
    {
      std::unique_lock lock(shared->mutex);
      shared->cv.wait(lock, [&] { return shared->start != PendingReceiver::Shared::Start::waiting; });
      if (shared->start == PendingReceiver::Shared::Start::cancel) return;
    }
    serve(std::move(listener), path, host, lifetime);
  };
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error& e) {
    error = e.what();
    return std::nullopt;
  }
  return PendingReceiver(shared);
}

PendingReceiver::PendingReceiver(PendingReceiver&&) noexcept = default;

void PendingReceiver::go() {
  if (!shared_) return;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->start = Shared::Start::go;
  }
  shared_->cv.notify_one();
  shared_.reset();
}

PendingReceiver::~PendingReceiver() {
  if (!shared_) return;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->start = Shared::Start::cancel;
  }
  shared_->cv.notify_one();
}

}  // namespace kv::commands
