#pragma once

#include <deque>
#include <mutex>

#include <nlohmann/json.hpp>

// The requests the service has seen, for tests that check what the program sent.
class RequestLog {
 public:
  void add(nlohmann::json entry);
  nlohmann::json list();
  void clear();

 private:
  static constexpr size_t kMaxEntries = 2000;
  std::mutex mutex_;
  std::deque<nlohmann::json> entries_;
};

// What the framed pages found when they tried to reach the host bridge.
class ProbeReports {
 public:
  void add(nlohmann::json report);
  nlohmann::json list();

 private:
  static constexpr size_t kMaxReports = 200;
  std::mutex mutex_;
  std::deque<nlohmann::json> reports_;
};
