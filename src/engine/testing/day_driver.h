#pragma once

// Drives a HealthService through a scripted day with a fake clock, a fake
// tracker and an in-memory store: one tick every 30 seconds on the test's
// thread, recording every alert the engine issues.

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/time_util.h"
#include "engine/health_service.h"
#include "engine/testing/fakes.h"

namespace lumivane::engine::testing {

struct IssuedAlert {
  std::string at;  // local "HH:MM:SS"
  BreakAlert alert;
};

inline std::string LocalClock(TimePoint t) {
  const std::tm tm = LocalTm(t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

class DayDriver {
 public:
  // The engine is built at start; the store is bound with a session that
  // starts both stints at start.
  explicit DayDriver(TimePoint start) : clock(start) {
    auto t = std::make_unique<FakeTracker>();
    tracker = t.get();
    svc = std::make_unique<HealthService>(clock, std::move(t));
    model::HealthSession s;
    s.LastSittingBreak = s.LastEyeBreak = start;
    store.session = s;
  }
  ~DayDriver() { svc.reset(); }

  void Bind() { svc->LoadFromDB(&store, "local"); }
  // Binds another store instead of the in-memory one (not owned; it must
  // outlive the engine's writes).
  void Bind(HealthStore* other, const std::string& user_id) { svc->LoadFromDB(other, user_id); }

  // One tick now; records a newly issued alert.
  void Tick() {
    svc->TickForTest();
    const HealthStatus st = svc->GetStatus();
    if (st.PendingAlert && st.PendingAlert->Seq != last_seq_) {
      last_seq_ = st.PendingAlert->Seq;
      alerts.push_back({LocalClock(clock.Now()), *st.PendingAlert});
    }
  }

  // Ticks every 30 seconds, advancing first, until the clock reaches end.
  // script (optional) sets the tracker's state for the tick about to run.
  void RunUntil(TimePoint end,
                const std::function<void(TimePoint, FakeTracker::State&)>& script = nullptr) {
    while (clock.Now() + std::chrono::seconds(30) <= end) {
      clock.Advance(std::chrono::seconds(30));
      if (script) script(clock.Now(), tracker->state());
      Tick();
    }
  }

  // "HH:MM:SS type messageKey action durationSec" per alert.
  std::vector<std::string> AlertLines() const {
    std::vector<std::string> out;
    for (const auto& a : alerts)
      out.push_back(a.at + " " + a.alert.Type + " " + a.alert.MessageKey + " " + a.alert.Action +
                    " " + std::to_string(a.alert.DurationSec));
    return out;
  }

  FakeClock clock;
  FakeStore store;  // outlives the engine
  FakeTracker* tracker = nullptr;
  std::unique_ptr<HealthService> svc;
  std::vector<IssuedAlert> alerts;

 private:
  uint64_t last_seq_ = 0;
};

}  // namespace lumivane::engine::testing
