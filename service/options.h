#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct Options {
  int port = 47615;
  std::string appOrigin = "kestrova://app";
  std::string autoConsentEmail;  // empty: sign-in and consent pages wait for the user
  std::string statePath;         // empty: accounts live in memory only
  int64_t codeLifetimeMs = 5 * 60 * 1000;
  bool probeBridge = false;
};

// Parses the command line. On failure returns nothing and puts the reason in `error`;
// `--help` also returns nothing, with an empty error.
std::optional<Options> parseOptions(int argc, char** argv, std::string& error);

const char* optionsUsage();
