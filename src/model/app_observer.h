#pragma once

// The health engine's view of the application classifier: it follows the frontmost
// process tick by tick and knows what kind of work it stands for. Every call
// comes from the engine with the engine's lock held. Without a classifier the
// engine uses the tracker's own category.

#include <functional>
#include <optional>
#include <string>

#include "common/clock.h"
#include "model/records.h"

namespace lumivane::model {

struct Classification {
  std::string Category = "other";
  double Confidence = 0;
  std::string Source;
};

class AppObserver {
 public:
  virtual ~AppObserver() = default;

  // One tick of the frontmost process with the tracker's coarse category,
  // the input rates, idle seconds and the tick's length.
  virtual void Tick(const std::string& process_name, const std::string& title_category,
                    int keys_per_min, int clicks_per_min, int idle_sec, Duration tick) = 0;
  // The classification of the open session; category "other", confidence 0
  // and an empty source when no session is open.
  virtual Classification CurrentClassification() = 0;
  virtual std::optional<AppFeedbackRequest> GetPendingFeedback() = 0;
  virtual void ClearPendingFeedback() = 0;
  virtual void SetFeedback(const std::string& process_name, const std::string& category,
                           bool accepted) = 0;
  // Ends the open session; false when none was open.
  virtual bool ForceFinalizeCurrentSession() = 0;

  // Runs a database write later, in order with the engine's other writes.
  using WritePoster = std::function<void(std::function<void()>)>;
  // The engine hands over its background writer when it installs the
  // classifier, so that saving a session never waits on the database.
  virtual void BindWriter(WritePoster /*post*/) {}
  // The readable name the tracker found for the frontmost process ("" when
  // none); called before Tick.
  virtual void NoteDisplayName(const std::string& /*process_name*/,
                               const std::string& /*display_name*/) {}
};

}  // namespace lumivane::model
