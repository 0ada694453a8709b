// WHATWG basic URL parser, restricted to the special schemes. Works on UTF-8 bytes: every
// percent-encode set includes all non-ASCII code points, so encoding byte by byte is the same as
// encoding code points as UTF-8.
#include "url/url.h"

#include "url/url_host.h"

#include <array>

namespace kv::url {

namespace {

// Turns a URL string, optionally relative to a base URL, into a Url, and writes a Url back out as
// text. parse() cleans the input and hands it to a one-shot Parser, whose run() feeds one byte at
// a time to step(); a byte value of -1 marks the end of input. The current state decides what a
// byte means, and text gathers in a shared buffer until a delimiter shows where it belongs.
// Results build up in a Record, which holds the path as segments so that dot segments and relative
// references can drop the last one. to_url() joins them at the end.
constexpr int kEof = -1;

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

enum class Set { c0, fragment, query, special_query, path, userinfo };

// The sets nest: path and special_query extend query, and userinfo extends path. '%' is in none of
// them, so escapes already in the input pass through unchanged and are not encoded twice.
bool in_set(unsigned char b, Set set) {
  if (b < 0x20 || b > 0x7E) return true;
  switch (set) {
    case Set::c0: return false;
    case Set::fragment: return b == ' ' || b == '"' || b == '<' || b == '>' || b == '`';
    case Set::query: return b == ' ' || b == '"' || b == '#' || b == '<' || b == '>';
    case Set::special_query: return in_set(b, Set::query) || b == '\'';
    case Set::path: return in_set(b, Set::query) || b == '?' || b == '^' || b == '`' || b == '{' || b == '}';
    case Set::userinfo:
      return in_set(b, Set::path) || b == '/' || b == ':' || b == ';' || b == '=' || b == '@' ||
             (b >= '[' && b <= ']') || b == '|';
  }
  return false;
}

// The byte must be unsigned, because its two halves index the digit table: 0xC3 gives digits[12]
// and digits[3], so "%C3".
void encode_into(std::string& out, unsigned char b, Set set) {
  static const char digits[] = "0123456789ABCDEF";
  if (in_set(b, set)) {
    out += '%';
    out += digits[b >> 4];
    out += digits[b & 0x0F];
  } else {
    out += static_cast<char>(b);
  }
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_drive_letter(std::string_view s) { return s.size() == 2 && is_alpha(s[0]) && s[1] == ':'; }
// "Starts with a Windows drive letter" looks at the code points from `pos` on.
bool starts_with_drive_letter(std::string_view s, std::size_t pos) {
  if (s.size() < pos + 2) return false;
  if (!is_windows_drive_letter(s.substr(pos, 2))) return false;
  if (s.size() == pos + 2) return true;
  char c = s[pos + 2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool is_single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
// Dots may arrive percent-encoded, and encoding leaves "%2e" as it is, so these spellings must be
// recognised here or they would end up as ordinary segments.
bool is_double_dot(std::string_view s) {
  if (s.size() == 2) return s == "..";
  std::string l;
  for (char c : s) l += lower(c);
  return l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

struct Record {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  std::vector<std::string> path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  // A file path that consists of just a drive letter is kept, so ".." cannot climb above "C:". An
  // empty path stays empty.
  void shorten_path() {
    if (scheme == "file" && path.size() == 1 && is_normalized_drive_letter(path[0])) return;
    if (!path.empty()) path.pop_back();
  }
};

// Expects an empty string or one that starts with "/", since the first character is dropped
// unseen. "/a/b/" gives "a", "b" and an empty segment, and "/" gives one empty segment; to_url
// puts a "/" before each segment, so both come back unchanged.
std::vector<std::string> split_path(const std::string& serialized) {
  std::vector<std::string> segments;
  if (serialized.empty()) return segments;
  std::size_t start = 1;  // skip the leading "/"
  while (true) {
    std::size_t slash = serialized.find('/', start);
    if (slash == std::string::npos) {
      segments.push_back(serialized.substr(start));
      break;
    }
    segments.push_back(serialized.substr(start, slash - start));
    start = slash + 1;
  }
  return segments;
}

Record from_url(const Url& u) {
  Record r;
  r.scheme = u.scheme;
  r.username = u.username;
  r.password = u.password;
  r.host = u.host;
  r.port = u.port;
  r.path = split_path(u.path);
  r.query = u.query;
  r.fragment = u.fragment;
  return r;
}

Url to_url(Record&& r) {
  Url u;
  u.scheme = std::move(r.scheme);
  u.username = std::move(r.username);
  u.password = std::move(r.password);
  u.host = std::move(r.host);
  u.port = r.port;
  for (const auto& seg : r.path) {
    u.path += '/';
    u.path += seg;
  }
  u.query = std::move(r.query);
  u.fragment = std::move(r.fragment);
  return u;
}

// Leading and trailing C0 controls and spaces go, and every tab and newline.
std::string preprocess(std::string_view input) {
  std::size_t begin = 0, end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  std::string out;
  out.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    char c = input[i];
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  // Sanitizing comes last because removing a tab or newline can bring together bytes that were
  // apart before.
  return utf8_sanitize(out);
}

enum class State {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  query,
  fragment,
};

// Good for one run: the flags are not reset and run() moves the result out.
class Parser {
 public:
  Parser(std::string input, const Url* base) : in_(std::move(input)), base_(base) {}

  // Status starts as failure, so the plain failure exit needs no assignment. A base with a scheme
  // that is not special is refused even when the input is absolute.
  std::optional<Url> run(ParseStatus& status) {
    status = ParseStatus::failure;
    if (base_ && !is_special_scheme(base_->scheme)) {
      status = ParseStatus::unsupported;
      return std::nullopt;
    }
    for (p_ = 0;; ++p_) {
      // Going through unsigned char keeps high bytes positive; a signed 0xFF would equal kEof.
      int c = p_ < in_.size() ? static_cast<unsigned char>(in_[p_]) : kEof;
      Step step = this->step(c);
      if (step == Step::fail) return std::nullopt;
      if (step == Step::unsupported) {
        status = ParseStatus::unsupported;
        return std::nullopt;
      }
      if (step == Step::restart) {
        // The unsigned value wraps, and the loop's ++p_ brings it back to 0. This is handled
        // before the end-of-input test, since the scheme state can ask for a restart at the very
        // end, as with "foo".
        p_ = static_cast<std::size_t>(-1);  // start over from the first character
        continue;
      }
      if (c == kEof && step != Step::again) break;
      if (step == Step::again) --p_;
    }
    status = ParseStatus::ok;
    return to_url(std::move(url_));
  }

 private:
  // next consumes the character, again shows the same one to the new state, and restart goes back
  // to the first character. The other two end the run.
  enum class Step { next, again, restart, fail, unsupported };

  int at(std::size_t i) const { return i < in_.size() ? static_cast<unsigned char>(in_[i]) : kEof; }
  std::string_view remaining() const {
    return p_ + 1 <= in_.size() ? std::string_view(in_).substr(p_ + 1) : std::string_view{};
  }

  // Re-runs the current character in a new state (the "decrease pointer by 1" of the standard).
  Step go(State s) {
    state_ = s;
    return Step::again;
  }

  Step step(int c) {
    switch (state_) {
      case State::scheme_start:
        if (is_alpha(c)) {
          buffer_ += lower(static_cast<char>(c));
          state_ = State::scheme;
          return Step::next;
        }
        return go(State::no_scheme);

      case State::scheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer_ += lower(static_cast<char>(c));
          return Step::next;
        }
        if (c == ':') {
          // Anything shaped like a scheme is taken as one, even with a base, so "C:/x" stops here
          // as unsupported.
          if (!is_special_scheme(buffer_)) return Step::unsupported;
          url_.scheme = buffer_;
          buffer_.clear();
          if (url_.scheme == "file") {
            state_ = State::file;
          } else if (base_ && base_->scheme == url_.scheme) {
            state_ = State::special_relative_or_authority;
          } else {
            state_ = State::special_authority_slashes;
          }
          return Step::next;
        }
        // No colon ended the run of scheme characters, so this is a relative reference such as
        // "foo/bar". The characters already gathered must be read again as path.
        buffer_.clear();
        state_ = State::no_scheme;
        return Step::restart;

      case State::no_scheme:
        if (!base_) return Step::fail;
        if (base_->scheme != "file") return go(State::relative);
        return go(State::file);

      case State::special_relative_or_authority:
        if (c == '/' && at(p_ + 1) == '/') {
          ++p_;
          state_ = State::special_authority_ignore_slashes;
          return Step::next;
        }
        return go(State::relative);

      case State::relative: {
        url_.scheme = base_->scheme;
        if (c == '/' || c == '\\') {
          state_ = State::relative_slash;
          return Step::next;
        }
        // Start from the base and replace what the reference gives. Against "/a/b?q", "#y" keeps
        // path and query, "?x" keeps the path, and "c" drops the query and last segment to give
        // "/a/c". Empty input keeps both but not the base's fragment.
        Record b = from_url(*base_);
        url_.username = b.username;
        url_.password = b.password;
        url_.host = b.host;
        url_.port = b.port;
        url_.path = b.path;
        url_.query = b.query;
        if (c == '?') {
          url_.query = std::string();
          state_ = State::query;
        } else if (c == '#') {
          url_.fragment = std::string();
          state_ = State::fragment;
        } else if (c != kEof) {
          url_.query.reset();
          url_.shorten_path();
          return go(State::path);
        }
        return Step::next;
      }

      // A second slash starts a new authority. After a single one the base's credentials, host and
      // port are kept, and the path starts empty at the root.
      case State::relative_slash:
        if (c == '/' || c == '\\') {
          state_ = State::special_authority_ignore_slashes;
          return Step::next;
        }
        url_.username = base_->username;
        url_.password = base_->password;
        url_.host = base_->host;
        url_.port = base_->port;
        return go(State::path);

      case State::special_authority_slashes:
        if (c == '/' && at(p_ + 1) == '/') {
          ++p_;
          state_ = State::special_authority_ignore_slashes;
          return Step::next;
        }
        return go(State::special_authority_ignore_slashes);

      case State::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') return go(State::authority);
        return Step::next;

      case State::authority:
        if (c == '@') {
          // Only the last '@' ends the credentials; an earlier one becomes part of them. "a@b@h"
          // gives the username "a%40b".
          if (at_seen_) buffer_.insert(0, "%40");
          at_seen_ = true;
          for (unsigned char b : buffer_) {
            // The first colon separates username from password and is dropped. Later ones are
            // encoded as "%3A".
            if (b == ':' && !password_seen_) {
              password_seen_ = true;
              continue;
            }
            encode_into(password_seen_ ? url_.password : url_.username, b, Set::userinfo);
          }
          buffer_.clear();
          return Step::next;
        }
        if (c == kEof || c == '/' || c == '?' || c == '#' || c == '\\') {
          if (at_seen_ && buffer_.empty()) return Step::fail;
          // The buffer holds exactly the bytes since the last '@' or the start of the authority,
          // so stepping back by its size makes the host state read them again as host and port.
          p_ -= buffer_.size();
          buffer_.clear();
          return go(State::host);
        }
        buffer_ += static_cast<char>(c);
        return Step::next;

      case State::host:
        // Colons inside brackets belong to an IPv6 address, as in "[::1]:80".
        if (c == ':' && !inside_brackets_) {
          if (buffer_.empty()) return Step::fail;
          Step s = set_host();
          if (s != Step::next) return s;
          state_ = State::port;
          return Step::next;
        }
        if (c == kEof || c == '/' || c == '?' || c == '#' || c == '\\') {
          if (buffer_.empty()) return Step::fail;
          Step s = set_host();
          if (s != Step::next) return s;
          return go(State::path_start);
        }
        if (c == '[') inside_brackets_ = true;
        if (c == ']') inside_brackets_ = false;
        buffer_ += static_cast<char>(c);
        return Step::next;

      case State::port:
        if (is_digit(c)) {
          buffer_ += static_cast<char>(c);
          return Step::next;
        }
        if (c == kEof || c == '/' || c == '?' || c == '#' || c == '\\') {
          if (!buffer_.empty()) {
            unsigned long value = 0;
            for (char d : buffer_) {
              value = value * 10 + static_cast<unsigned>(d - '0');
              // Checked after each digit, so a long run of digits fails before the value can
              // overflow. Leading zeros are accepted.
              if (value > 65535) return Step::fail;
            }
            if (default_port(url_.scheme) == value) {
              url_.port.reset();
            } else {
              url_.port = static_cast<std::uint16_t>(value);
            }
            buffer_.clear();
          }
          return go(State::path_start);
        }
        return Step::fail;

      case State::file:
        url_.scheme = "file";
        url_.host = std::string();
        if (c == '/' || c == '\\') {
          state_ = State::file_slash;
          return Step::next;
        }
        if (base_ && base_->scheme == "file") {
          Record b = from_url(*base_);
          url_.host = b.host;
          url_.path = b.path;
          url_.query = b.query;
          if (c == '?') {
            url_.query = std::string();
            state_ = State::query;
          } else if (c == '#') {
            url_.fragment = std::string();
            state_ = State::fragment;
          } else if (c != kEof) {
            url_.query.reset();
            // A reference that brings its own drive replaces the whole base path: "file:D:/x"
            // becomes "/D:/x".
            if (!starts_with_drive_letter(in_, p_)) {
              url_.shorten_path();
            } else {
              url_.path.clear();
            }
            return go(State::path);
          }
          return Step::next;
        }
        return go(State::path);

      case State::file_slash:
        if (c == '/' || c == '\\') {
          state_ = State::file_host;
          return Step::next;
        }
        if (base_ && base_->scheme == "file") {
          url_.host = base_->host;
          if (!starts_with_drive_letter(in_, p_)) {
            Record b = from_url(*base_);
            if (!b.path.empty() && is_normalized_drive_letter(b.path[0])) {
              url_.path.push_back(b.path[0]);
            }
          }
        }
        return go(State::path);

      case State::file_host:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          if (is_windows_drive_letter(buffer_)) return go(State::path);
          if (buffer_.empty()) {
            url_.host = std::string();
            return go(State::path_start);
          }
          Step s = set_host();
          if (s != Step::next) return s;
          if (url_.host == "localhost") url_.host = std::string();
          buffer_.clear();
          return go(State::path_start);
        }
        buffer_ += static_cast<char>(c);
        return Step::next;

      case State::path_start:
        state_ = State::path;
        // A character that is not a slash already belongs to the path, or ends it, and must be
        // seen again.
        if (c != '/' && c != '\\') return Step::again;
        return Step::next;

      case State::path:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          bool slash = c == '/' || c == '\\';
          if (is_double_dot(buffer_)) {
            url_.shorten_path();
            // A dot segment at the end leaves an empty segment so that the path keeps its final
            // slash: "/a/b/.." becomes "/a/". Before a slash, the next segment does that job.
            if (!slash) url_.path.emplace_back();
          } else if (is_single_dot(buffer_) && !slash) {
            url_.path.emplace_back();
          } else if (!is_single_dot(buffer_)) {
            // A leading "C|" is stored as "C:", the form that shorten_path looks for.
            if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_)) {
              buffer_[1] = ':';
            }
            url_.path.push_back(buffer_);
          }
          buffer_.clear();
          if (c == '?') {
            url_.query = std::string();
            state_ = State::query;
          } else if (c == '#') {
            url_.fragment = std::string();
            state_ = State::fragment;
          }
          return Step::next;
        }
        encode_into(buffer_, static_cast<unsigned char>(c), Set::path);
        return Step::next;

      case State::query:
        if (c == '#' || c == kEof) {
          if (c == '#') {
            url_.fragment = std::string();
            state_ = State::fragment;
          }
          return Step::next;
        }
        // The query must already hold a string here; each transition into this state assigns an
        // empty one first. The fragment state relies on the same rule.
        encode_into(*url_.query, static_cast<unsigned char>(c), Set::special_query);
        return Step::next;

      case State::fragment:
        if (c != kEof) encode_into(*url_.fragment, static_cast<unsigned char>(c), Set::fragment);
        return Step::next;
    }
    return Step::fail;
  }

  // Clears the buffer on success, so the port digits or first path segment start from nothing.
  Step set_host() {
    HostResult h = parse_host(buffer_);
    if (h.status == HostStatus::failure) return Step::fail;
    if (h.status == HostStatus::unsupported) return Step::unsupported;
    url_.host = std::move(h.host);
    buffer_.clear();
    return Step::next;
  }

  std::string in_;
  // May be null. Not owned, so it must stay alive until run() returns.
  const Url* base_;
  std::size_t p_ = 0;
  State state_ = State::scheme_start;
  Record url_;
  // Text of the part being read: scheme, credentials, host, port digits or path segment. Query and
  // fragment bytes go straight into url_.
  std::string buffer_;
  bool at_seen_ = false;
  bool inside_brackets_ = false;
  bool password_seen_ = false;
};

}  // namespace

// Compares case-sensitively; the parser lowers the scheme before asking.
bool is_special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

std::string Url::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += *host;
    if (port) out += ":" + std::to_string(*port);
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

// Leaves out credentials, and shows a port only when it is not the scheme's default.
std::string Url::origin() const {
  if (scheme == "file" || !host) return "null";
  std::string out = scheme + "://" + *host;
  if (port) out += ":" + std::to_string(*port);
  return out;
}

std::optional<Url> parse(std::string_view input, const Url* base, ParseStatus& status) {
  Parser parser(preprocess(input), base);
  return parser.run(status);
}

std::optional<Url> parse(std::string_view input, const Url* base) {
  ParseStatus status;
  return parse(input, base, status);
}

}  // namespace kv::url
