/*
 * Begin tests and marks a key under one lock, so two threads with the same key cannot both pass.
 * Each successful Begin with a non-empty key needs an End, or that key stays refused.
 */
#include "app/notify_sessions.h"

namespace lumivane::app {

bool NotifySessions::Begin(const std::string& key, Duration gap) {
  if (key.empty()) return true;
  std::lock_guard lock(mu_);
  if (active_.count(key)) return false;
  if (auto it = recent_.find(key); it != recent_.end() && clock_.Now() - it->second < gap)
    return false;
  active_.insert(key);
  return true;
}

void NotifySessions::End(const std::string& key, bool delivered) {
  if (key.empty()) return;
  std::lock_guard lock(mu_);
  active_.erase(key);
  const TimePoint now = clock_.Now();
  if (delivered) recent_[key] = now;
  for (auto it = recent_.begin(); it != recent_.end();) {
    if (now - it->second > minutes(10))
      it = recent_.erase(it);
    else
      ++it;
  }
}

}  // namespace lumivane::app
