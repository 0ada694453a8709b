#pragma once

#include <httplib.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "url/url.h"

// A kestrova-devservice started on a free port for one test, stopped at the end.
class DevService {
 public:
  explicit DevService(std::vector<std::string> extraArgs = {});
  ~DevService();
  DevService(const DevService&) = delete;
  DevService& operator=(const DevService&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Sends the dev controls' secret with every request.
  httplib::Client& http() { return *client_; }
  const std::string& devSecret() const { return devSecret_; }
  const std::string& devSecretPath() const { return secretPath_; }

  // JSON request helpers; `token` adds the bearer header when not empty.
  httplib::Result get(const std::string& path, const std::string& token = "");
  httplib::Result send(const std::string& method, const std::string& path, const nlohmann::json& body,
                       const std::string& token = "");

  // Signs in through the browser pages and the exchange, as the program does.
  nlohmann::json signIn(const std::string& email, const std::string& provider = "google");

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string devSecret_;
  std::string secretPath_;
  std::unique_ptr<httplib::Client> client_;
};

// The RFC 7636 appendix B pair.
inline const std::string kVerifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
inline const std::string kChallenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";

// The value of `name` in the URL's query, empty when absent.
std::string queryValue(const std::string& url, const std::string& name);
nlohmann::json jsonOf(const httplib::Result& result);
// base64url(SHA-256(text)), unpadded.
std::string sha256Base64url(const std::string& text);
