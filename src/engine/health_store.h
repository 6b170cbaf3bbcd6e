#pragma once

// What the health engine needs from storage. Storage implements it over the
// database; tests use an in-memory fake. Every call may fail; the engine logs
// the failure and goes on with what it holds in memory.

#include <optional>
#include <string>

#include "common/result.h"
#include "model/records.h"

namespace lumivane::engine {

class HealthStore {
 public:
  virtual ~HealthStore() = default;

  virtual Result<model::Profile> LoadProfile(const std::string& user_id) = 0;
  virtual Status SaveProfile(const std::string& user_id, const model::Profile& p) = 0;
  virtual Result<model::Settings> LoadSettings(const std::string& user_id) = 0;
  virtual Result<model::HealthSession> LoadHealthSession(const std::string& user_id) = 0;
  virtual Status SaveHealthSession(const std::string& user_id, const model::HealthSession& s) = 0;
  virtual Result<model::BehaviorProfile> LoadBehaviorProfile(const std::string& user_id) = 0;
  // Never fails: a missing or unreadable row gives the starting vector.
  virtual model::BehavioralVector LoadBehavioralVector(const std::string& user_id) = 0;
  // The newest morning prompt event, or nullopt when there is none.
  virtual Result<std::optional<model::MorningPromptRef>> LatestMorningPromptEvent(
      const std::string& user_id) = 0;
};

}  // namespace lumivane::engine
