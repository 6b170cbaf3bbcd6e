#pragma once

// The learned break policies: each decision starts from the situation's
// default and, with learning on, replays the break type's response events of
// the last 21 local days (learned_policy.h).
//
// The history is read from storage once when the policies are bound and then
// kept equal to storage in memory: the engine tells every change it queues
// (OnBreakResponse*), and the 21-day window moves at local midnight. A
// decision is remembered per situation until the history changes, the day
// changes, or an event's age crosses a weight step (2, 7 or 14 days), so a
// remembered decision is always the one a fresh replay would give.
//
// Not thread-safe on its own: the engine calls it with its lock held.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/policy.h"

namespace lumivane::engine {

class LearnedBreakPolicies final : public BreakPolicies {
 public:
  static constexpr int kHistoryDays = 21;

  breakPolicyDecision chooseSittingPolicyDecision(const std::optional<sitting::Recommendation>& rec,
                                                  const PolicySituation& s) override;
  breakPolicyDecision chooseEyePolicyDecision(const std::optional<eyecare::Recommendation>& rec,
                                              const PolicySituation& s) override;
  eyeTimingDecision chooseEyeTimingDecision(const PolicySituation& s) override;
  stressPolicyDecision chooseStressPolicyDecision(const std::string& action,
                                                  int default_duration_sec, int base_threshold_min,
                                                  const PolicySituation& s) override;

  void Bind(HealthStore* store, const std::string& user_id, TimePoint now) override;
  PolicySnapshots Snapshots() const override { return snapshots_; }
  void OnBreakResponseCreated(const model::BreakResponseEvent& e) override;
  void OnBreakResponseAction(const std::string& break_type, const std::string& event_id,
                             const std::string& action, double latency_sec) override;
  void OnBreakResponseOutcome(const std::string& break_type, const std::string& event_id,
                              bool success) override;
  void OnBreakHistoryUncertain() override;

  // The events a replay of the type sees at now (newest shown first). For
  // tests and the debug backend.
  const std::vector<model::BreakResponseEvent>& HistoryFor(const std::string& break_type,
                                                           TimePoint now);
  // How many times storage was read (tests: the history is not re-read on
  // every decision).
  int StorageReads() const { return storage_reads_; }

 private:
  struct History {
    bool loaded = false;
    std::vector<model::BreakResponseEvent> events;  // newest shown first
    TimePoint day_start{}, day_end{};               // the local day of the window
    std::string since;                              // oldest prompt date kept
    uint64_t version = 0;
  };
  template <typename D>
  struct Cached {
    uint64_t version = 0;
    TimePoint computed_at{}, valid_until{};
    D decision;
  };
  template <typename D>
  using Cache = std::map<std::string, Cached<D>>;

  History& HistoryRef(const std::string& break_type);
  void Load(const std::string& break_type, History& h, TimePoint now);
  // Moves the window to now's day (reading storage again when time went
  // back before the window's day).
  void Refresh(const std::string& break_type, History& h, TimePoint now);
  template <typename D, typename F>
  D Decide(Cache<D>& cache, const std::string& break_type, const std::string& key, TimePoint now,
           F replay);

  HealthStore* store_ = nullptr;
  std::string user_id_;
  std::map<std::string, History, std::less<>> histories_;
  uint64_t next_version_ = 1;
  int storage_reads_ = 0;
  Cache<breakPolicyDecision> sitting_cache_, eye_cache_;
  Cache<eyeTimingDecision> eye_timing_cache_;
  Cache<stressPolicyDecision> stress_cache_;
  PolicySnapshots snapshots_;
};

}  // namespace lumivane::engine
