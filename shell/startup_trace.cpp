/*
 * Writes start-up phases to standard error while a flag, read once from the environment, is on;
 * the end call writes its phase and then clears the flag, so later calls write nothing.
 */
#include "shell/startup_trace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kv::shell {

namespace {

bool& tracing() {
  static bool on = std::getenv("KESTROVA_TRACE_STARTUP") != nullptr;
  return on;
}

void write(const char* phase, const std::string& detail) {
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
  std::fprintf(stderr, "kestrova-trace %.3f %s%s%s\n", ms, phase, detail.empty() ? "" : " ", detail.c_str());
  std::fflush(stderr);
}

}  // namespace

void trace_startup(const char* phase) {
  if (tracing()) write(phase, {});
}

void trace_startup(const char* phase, const char* detail) {
  if (!tracing()) return;
  std::string clean;
  // The limit counts kept characters, not read ones: "a-b c" becomes "abc". A null detail gives an
  // empty text.
  for (const char* c = detail; c && *c && clean.size() < 40; ++c)
    if ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '_') clean += *c;
  write(phase, clean);
}

void trace_startup_end(const char* phase) {
  if (!tracing()) return;
  write(phase, {});
  tracing() = false;
}

}  // namespace kv::shell
