#pragma once

// What the application classifier needs from storage: one usage pattern and
// one classification per process name. Storage implements it over the
// database; tests use an in-memory fake. The loads run on the engine's tick
// (lock held); the saves run on the engine's background writer, in order.

#include <optional>
#include <string>

#include "common/result.h"
#include "model/events.h"

namespace lumivane::learning {

class AppStore {
 public:
  virtual ~AppStore() = default;
  // The stored pattern; a process without a row gives a pattern holding only
  // its name.
  virtual Result<model::AppPattern> LoadAppPattern(const std::string& process_name) = 0;
  virtual Status SaveAppPattern(const model::AppPattern& pattern) = 0;
  // The stored classification, or nullopt when the process has none.
  virtual Result<std::optional<model::AppClassification>> LoadAppClassification(
      const std::string& process_name) = 0;
  // Inserts or replaces; the stored update time is the time of the write.
  virtual Status SaveAppClassification(const model::AppClassification& c) = 0;
};

}  // namespace lumivane::learning
