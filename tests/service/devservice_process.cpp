/*
 * Runs the service as a child process and talks to it over HTTP, so tests see what a real client
 * sees. The constructor starts the child, reads its first two output lines for the port and the
 * secret's file, and then builds the client that the request helpers share; the destructor stops
 * the child and waits for it. Signing in uses that client for both the page and the exchange. The
 * free functions take values out of URLs and answers.
 */
#include "devservice_process.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

DevService::DevService(std::vector<std::string> extraArgs) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> args = {KESTROVA_DEVSERVICE_PATH, "--port", "0"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which must stay unchanged until execv; the list
    // has to end with a null pointer.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only if execv failed. _exit skips the exit handlers and stream buffers copied from
    // the test process.
    _exit(127);
  }
  // While the parent holds a write end the pipe never reports its end, so a child that died
  // without printing would leave fgets waiting forever.
  close(out[1]);
  // The first line names the port it listens on, the second where the dev controls' secret is.
  FILE* stream = fdopen(out[0], "r");
  char line[256] = {0};
  char secretLine[512] = {0};
  bool got = stream && std::fgets(line, sizeof line, stream);
  if (got && !std::fgets(secretLine, sizeof secretLine, stream)) secretLine[0] = 0;
  if (stream) std::fclose(stream);
  const std::string prefix = "kestrova-devservice listening on http://127.0.0.1:";
  std::string text = got ? line : "";
  if (text.rfind(prefix, 0) != 0) {
    // A constructor that throws gets no destructor call, so the child is stopped and reaped here.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    throw std::runtime_error("devservice did not start: '" + text + "'");
  }
  port_ = std::stoi(text.substr(prefix.size()));
  const std::string secretPrefix = "dev controls take the secret in ";
  std::string secretText = secretLine;
  if (secretText.rfind(secretPrefix, 0) == 0) {
    secretPath_ = secretText.substr(secretPrefix.size(), secretText.find(" (header") - secretPrefix.size());
    std::ifstream file(secretPath_);
    std::getline(file, devSecret_);
  }
  client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
  client_->set_read_timeout(10, 0);
  // As scripts/run.sh and the end-to-end harness do: the user who started the service has the secret.
  client_->set_default_headers({{"X-Kestrova-Dev-Secret", devSecret_}});
}

DevService::~DevService() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

httplib::Result DevService::get(const std::string& path, const std::string& token) {
  httplib::Headers headers;
  if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
  return client_->Get(path, headers);
}

httplib::Result DevService::send(const std::string& method, const std::string& path, const nlohmann::json& body,
                                 const std::string& token) {
  httplib::Headers headers;
  if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
  // A discarded JSON value stands for "no body" and is sent as empty text.
  std::string text = body.is_discarded() ? "" : body.dump();
  if (method == "POST") return client_->Post(path, headers, text, "application/json");
  if (method == "PUT") return client_->Put(path, headers, text, "application/json");
  if (method == "DELETE") return client_->Delete(path, headers, text, "application/json");
  throw std::runtime_error("method not handled: " + method);
}

nlohmann::json DevService::signIn(const std::string& email, const std::string& provider) {
  // Nothing needs to listen at this address: the client does not follow redirects by default, and
  // the code is read from the Location header.
  std::string callback = "http://127.0.0.1:1/callback/0123456789abcdef0123456789abcdef";
  std::string form = "callback=" + kv::url::form_urlencode(callback) + "&challenge=" + kChallenge +
                     "&provider=" + provider + "&email=" + kv::url::form_urlencode(email);
  auto submitted = client_->Post("/auth/signin/submit", form, "application/x-www-form-urlencoded");
  if (!submitted || submitted->status != 303) throw std::runtime_error("sign-in page did not redirect");
  std::string code = queryValue(submitted->get_header_value("Location"), "code");
  // The verifier must be the one whose challenge went into the form above.
  auto exchanged = send("POST", "/auth/signin/exchange", {{"code", code}, {"verifier", kVerifier}});
  if (!exchanged || exchanged->status != 200) throw std::runtime_error("exchange refused");
  return nlohmann::json::parse(exchanged->body);
}

std::string queryValue(const std::string& url, const std::string& name) {
  auto query = url.find('?');
  if (query == std::string::npos) return "";
  // Cuts the fragment off. For "/a?x=1&state=b%20c#top" the rest is "x=1&state=b%20c", and asking
  // for state gives "b c".
  std::string rest = url.substr(query + 1,
                                url.find('#') == std::string::npos ? std::string::npos : url.find('#') - query - 1);
  size_t at = 0;
  while (at <= rest.size()) {
    size_t end = rest.find('&', at);
    std::string pair = rest.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (pair.rfind(name + "=", 0) == 0) return httplib::detail::decode_url(pair.substr(name.size() + 1), true);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return "";
}

nlohmann::json jsonOf(const httplib::Result& result) {
  if (!result) return nlohmann::json::value_t::discarded;
  // The last argument turns off exceptions, so a body that is not JSON gives a discarded value.
  return nlohmann::json::parse(result->body, nullptr, false);
}

std::string sha256Base64url(const std::string& text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  unsigned bits = 0, value = 0;
  for (unsigned char byte : digest) {
    // Older bits may fall off the top; fewer than 6 are pending before each byte, and those stay
    // in the low end.
    value = (value << 8) | byte;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += alphabet[(value >> bits) & 63];
    }
  }
  // 32 bytes are 256 bits: 42 characters use 252, and the last 4 bits are shifted left by 2 for a
  // 43rd.
  if (bits > 0) out += alphabet[(value << (6 - bits)) & 63];
  return out;
}
