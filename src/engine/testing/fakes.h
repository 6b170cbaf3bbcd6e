#pragma once

// Fakes of the engine's seams for tests: a scripted tracker and an in-memory
// store that records what the engine saved.

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/activity_tracker.h"
#include "engine/health_store.h"

namespace lumivane::engine::testing {

class FakeTracker final : public ActivityTracker {
 public:
  struct State {
    int idle = 0;
    std::string app, category = "other", process;
    bool fullscreen = false;
    int keys = 0, clicks = 0;
    ResumeEvent resume;
  };
  State& state() { return state_; }
  std::atomic<int> starts{0}, stops{0}, idle_reads{0};

  ResumeEvent ConsumePowerResumeEvent() override {
    std::lock_guard l(mu_);
    return std::exchange(state_.resume, ResumeEvent{});
  }
  Result<std::string> GetActiveApp() override {
    std::lock_guard l(mu_);
    return state_.app;
  }
  Result<std::string> GetActiveAppCategory() override {
    std::lock_guard l(mu_);
    return state_.category;
  }
  std::string GetActiveProcessName() override {
    std::lock_guard l(mu_);
    return state_.process;
  }
  std::pair<int, int> GetActivityRate() override {
    std::lock_guard l(mu_);
    return {state_.keys, state_.clicks};
  }
  Result<int> GetIdleTime() override {
    ++idle_reads;
    std::lock_guard l(mu_);
    return state_.idle;
  }
  Result<bool> IsFullscreen() override {
    std::lock_guard l(mu_);
    return state_.fullscreen;
  }
  Status Start() override {
    ++starts;
    return Ok();
  }
  Status Stop() override {
    ++stops;
    return Ok();
  }

 private:
  std::mutex mu_;
  State state_;
};

class FakeStore final : public HealthStore {
 public:
  model::Profile profile;
  model::Settings settings;
  std::optional<model::HealthSession> session;
  model::BehaviorProfile behavior;
  model::BehavioralVector vector;
  std::optional<model::MorningPromptRef> morning;
  std::optional<Error> fail_all;
  std::vector<model::HealthSession> saved_sessions;
  std::vector<model::Profile> saved_profiles;

  Result<model::Profile> LoadProfile(const std::string&) override {
    if (fail_all) return *fail_all;
    return profile;
  }
  Status SaveProfile(const std::string&, const model::Profile& p) override {
    if (fail_all) return *fail_all;
    std::lock_guard l(mu_);
    saved_profiles.push_back(p);
    return Ok();
  }
  Result<model::Settings> LoadSettings(const std::string&) override {
    if (fail_all) return *fail_all;
    return settings;
  }
  Result<model::HealthSession> LoadHealthSession(const std::string&) override {
    if (fail_all) return *fail_all;
    return session.value_or(model::HealthSession{});
  }
  Status SaveHealthSession(const std::string&, const model::HealthSession& s) override {
    if (fail_all) return *fail_all;
    std::lock_guard l(mu_);
    saved_sessions.push_back(s);
    return Ok();
  }
  Result<model::BehaviorProfile> LoadBehaviorProfile(const std::string&) override {
    if (fail_all) return *fail_all;
    return behavior;
  }
  model::BehavioralVector LoadBehavioralVector(const std::string&) override { return vector; }
  Result<std::optional<model::MorningPromptRef>> LatestMorningPromptEvent(
      const std::string&) override {
    if (fail_all) return *fail_all;
    return morning;
  }

 private:
  std::mutex mu_;
};

}  // namespace lumivane::engine::testing
