/*
 * Keeps two mutex-guarded lists of JSON records, where adding past the limit drops the oldest
 * entry and listing returns a copy that the caller can use without the lock.
 */
#include "request_log.h"

void RequestLog::add(nlohmann::json entry) {
  std::lock_guard lock(mutex_);
  entries_.push_back(std::move(entry));
  if (entries_.size() > kMaxEntries) entries_.pop_front();
}

nlohmann::json RequestLog::list() {
  std::lock_guard lock(mutex_);
  return nlohmann::json(entries_);
}

void RequestLog::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

void ProbeReports::add(nlohmann::json report) {
  std::lock_guard lock(mutex_);
  reports_.push_back(std::move(report));
  if (reports_.size() > kMaxReports) reports_.pop_front();
}

nlohmann::json ProbeReports::list() {
  std::lock_guard lock(mutex_);
  return nlohmann::json(reports_);
}
