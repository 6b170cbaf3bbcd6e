#pragma once

// The application classifier: follows the frontmost process tick by tick,
// groups the ticks into application sessions, accumulates per-process usage
// patterns, classifies each process (user's answer, built-in catalogue,
// tracker's coarse category, observed behaviour) and, when it is unsure
// about an application the user spends time in, raises one question.
//
// Not thread-safe: every call comes from the health engine with the engine's
// lock held. Caches live for the run (one entry per process seen).

#include <map>
#include <optional>
#include <string>

#include "common/clock.h"
#include "learning/app_classifier.h"
#include "learning/app_store.h"
#include "model/app_observer.h"
#include "model/events.h"
#include "model/records.h"

namespace lumivane::learning {

class Observer final : public model::AppObserver {
 public:
  // store may be null: classification then runs on what this run observed.
  // Not owned; it must outlive the observer and every write it posted.
  Observer(const Clock& clock, AppStore* store, std::string user_id);

  void Tick(const std::string& process_name, const std::string& title_category, int keys_per_min,
            int clicks_per_min, int idle_sec, Duration tick) override;
  Classification CurrentClassification() override;
  std::optional<model::AppFeedbackRequest> GetPendingFeedback() override;
  void ClearPendingFeedback() override;
  // Records the user's answer: the accepted category, or "other" with
  // accepted false when the question was declined (asked again after 30
  // days at the earliest).
  void SetFeedback(const std::string& process_name, const std::string& category,
                   bool accepted) override;
  bool ForceFinalizeCurrentSession() override;
  void BindWriter(WritePoster post) override;
  void NoteDisplayName(const std::string& process_name, const std::string& display_name) override;

  // The classification of process p (normalised) seen under title category t.
  Classification getClassification(const std::string& p, const std::string& t);
  // The readable name of a normalised process: the name the tracker found,
  // else one made from the process name.
  std::string displayName(const std::string& process_name) const;
  // The usage pattern held for a normalised process; nullopt when none.
  std::optional<model::AppPattern> CachedPattern(const std::string& process_name) const;

 private:
  struct currentSession {
    std::string processName;
    std::string titleCategory;
    Duration sessionDur{};
    int64_t totalKeys = 0;
    int64_t totalClicks = 0;
    int tickCount = 0;
  };

  void endCurrentSession();
  model::AppPattern& getOrCreatePattern(const std::string& p);
  // Runs a database write on the bound writer, or at once without one.
  void PostWrite(std::function<void()> job);

  const Clock& clock_;
  AppStore* db_;
  std::string userID_;
  std::optional<currentSession> current_;
  std::optional<model::AppFeedbackRequest> pendingFeedback_;
  std::map<std::string, Classification> classCache_;
  std::map<std::string, model::AppPattern> patternCache_;
  std::map<std::string, TimePoint> feedbackSnoozeUntil_;
  std::map<std::string, TimePoint> feedbackCooldownUntil_;
  std::map<std::string, std::string> displayNames_;
  WritePoster post_;
};

}  // namespace lumivane::learning
