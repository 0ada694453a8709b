/*
 * Reads the command line from left to right over the defaults in Options, so a repeated option
 * keeps its last value. Values with a format or range are checked before they are stored, and the
 * first bad argument ends the parse.
 */
#include "options.h"

#include <charconv>
#include <string_view>

namespace {

// The whole text must be a number: "80x" stops at the x and is refused, as are an empty text and a
// leading "+" or space. `out` changes only on success.
bool parseInt(std::string_view text, int64_t min, int64_t max, int64_t& out) {
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max) return false;
  out = value;
  return true;
}

bool looksLikeOrigin(const std::string& origin) {
  auto sep = origin.find("://");
  if (sep == std::string::npos || sep == 0 || sep + 3 >= origin.size()) return false;
  // An origin has no path, query or fragment.
  return origin.find_first_of("/?#", sep + 3) == std::string::npos;
}

}  // namespace

const char* optionsUsage() {
  return "usage: kestrova-devservice [--port N] [--app-origin ORIGIN] [--auto-consent EMAIL]\n"
         "                           [--state FILE] [--code-lifetime-ms N] [--probe-bridge]\n";
}

std::optional<Options> parseOptions(int argc, char** argv, std::string& error) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Moves `i` on to the value, so the loop doesn't take it for an option; a value may itself
    // begin with "--".
    auto value = [&](std::string_view name) -> std::optional<std::string> {
      if (i + 1 >= argc) {
        error = std::string(name) + " needs a value";
        return std::nullopt;
      }
      return std::string(argv[++i]);
    };
    if (arg == "--help" || arg == "-h") {
      error.clear();
      return std::nullopt;
    } else if (arg == "--port") {
      auto v = value(arg);
      int64_t port = 0;
      if (!v) return std::nullopt;
      if (!parseInt(*v, 0, 65535, port)) {
        error = "bad port: " + *v;
        return std::nullopt;
      }
      options.port = static_cast<int>(port);
    } else if (arg == "--app-origin") {
      auto v = value(arg);
      if (!v) return std::nullopt;
      if (!looksLikeOrigin(*v)) {
        error = "bad app origin: " + *v;
        return std::nullopt;
      }
      options.appOrigin = *v;
    } else if (arg == "--auto-consent") {
      auto v = value(arg);
      if (!v) return std::nullopt;
      if (v->find('@') == std::string::npos) {
        error = "bad e-mail for --auto-consent: " + *v;
        return std::nullopt;
      }
      options.autoConsentEmail = *v;
    } else if (arg == "--state") {
      auto v = value(arg);
      if (!v) return std::nullopt;
      options.statePath = *v;
    } else if (arg == "--code-lifetime-ms") {
      auto v = value(arg);
      if (!v) return std::nullopt;
      // At most one day. 0 is accepted and lets codes expire at once, as the exchange refuses an
      // age equal to the lifetime.
      if (!parseInt(*v, 0, int64_t(24) * 3600 * 1000, options.codeLifetimeMs)) {
        error = "bad code lifetime: " + *v;
        return std::nullopt;
      }
    } else if (arg == "--probe-bridge") {
      options.probeBridge = true;
    } else {
      error = "unknown option: " + std::string(arg);
      return std::nullopt;
    }
  }
  return options;
}
