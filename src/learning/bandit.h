#pragma once

// The message-variant selector: Thompson sampling over Beta posteriors, one
// arm per (message pool, variant, context). A context with too little
// evidence falls back to a coarser one, then to "global", then to a uniform
// pick. Arms live in memory for the whole run and are saved through an
// ArmStore on every reward.
//
// Thread safety: Select, Update and CrossReward may be called from any
// thread; one mutex guards the arms and the generator for each whole call.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "common/result.h"
#include "model/events.h"

namespace lumivane::learning {

using Arm = model::BanditArm;

// Where the arms are kept between runs. SaveArm is called with the
// selector's lock held and must not block on slow work (queue it); its
// failures are the store's business.
class ArmStore {
 public:
  virtual ~ArmStore() = default;
  virtual Result<std::vector<Arm>> LoadArms() = 0;
  virtual void SaveArm(const Arm& arm) = 0;
};

// The selector's random source: a 64-bit Mersenne Twister. Seed it for
// reproducible draws.
using Generator = std::mt19937_64;

// A uniform draw in [0, 1) (never 1).
double UniformDraw(Generator& rng);
// A standard normal draw.
double NormalDraw(Generator& rng);
// A Beta(a, b) draw; a or b of 0 or less counts as 1. Above 80 a normal
// approximation clamped to [0.001, 0.999]; both at most 1: Johnk's method;
// otherwise two gamma draws. Bounded work for every input.
double betaSample(Generator& rng, double a, double b);

// "%02d-%02d" two-hour slot, category ("other" when empty), "deep" or
// "normal", worked hours ("high" at 7 or more, "low" below 4, else
// "medium"), interruption tolerance ("low" below 0.35, "high" above 0.65,
// else "mid"), joined by ":".
std::string ComputeContext(TimePoint t, const std::string& app_category, int hours_worked,
                           bool deep_work, double interruption_tolerance);

struct ParsedArmID {
  std::string pool_key;
  int variant_idx = 0;
  std::string context_key;
};
// "<pool>:v<index>:<context>"; without ":v" the whole text is the pool,
// index 0, context "global".
ParsedArmID parseArmID(const std::string& arm_id);
std::string ArmID(const std::string& pool_key, int variant_idx, const std::string& context_key);
// The context without its last ":" part; "global" and a key without ":"
// stay as they are.
std::string relaxContext(const std::string& context_key);

class Bandit {
 public:
  // store may be null (nothing is loaded or saved). The generator is seeded
  // with seed; New seeds it from the clock.
  Bandit(ArmStore* store, uint64_t seed);
  static std::unique_ptr<Bandit> New(ArmStore* store, const Clock& clock);

  // A variant index in [0, count) and its arm id; count <= 0 gives (0, "").
  std::pair<int, std::string> Select(const std::string& pool_key, const std::string& context_key,
                                     int count);
  // One reward for the arm: TotalShown + 1, Alpha += max(0, r),
  // Beta += max(0, -r); the arm is saved. Nothing for an empty id.
  void Update(const std::string& arm_id, double reward);
  // Spreads a reward to every arm in memory whose pool key begins with
  // target_pool_prefix and whose context equals the arm's; they are saved.
  // TotalShown is unchanged and no arm is created.
  void CrossReward(const std::string& arm_id, const std::string& target_pool_prefix, double reward);

  // Copies for tests and the debug backend.
  std::optional<Arm> GetArm(const std::string& arm_id) const;
  size_t ArmCount() const;

 private:
  struct Choice {
    int index;
    std::string arm_id;
  };
  std::optional<Choice> thompsonSelect(const std::string& pool_key, const std::string& context_key,
                                       int count);
  Arm& ArmLocked(const std::string& arm_id);
  void saveArm(const Arm& arm);

  mutable std::mutex mu_;
  ArmStore* store_;
  std::unordered_map<std::string, Arm> arms_;
  Generator rng_;
};

}  // namespace lumivane::learning
