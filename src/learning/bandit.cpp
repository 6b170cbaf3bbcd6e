/*
 * Picks a message variant by drawing one Beta sample per arm and taking the highest, and moves the
 * arms' Alpha and Beta as rewards come in. Select tries the full context, one coarser key, then
 * "global", and returns an arm id; handing that id to Update credits the level the choice came
 * from. The sampling helpers take their randomness from the generator passed in, so the same seed
 * and call order repeat the picks. ArmLocked, thompsonSelect and saveArm rely on the caller
 * holding the mutex.
 */
#include "learning/bandit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/time_util.h"

namespace lumivane::learning {

namespace {

// Enough evidence in a context before its arms are trusted.
constexpr int kMinContextRewards = 5;
// Above this a Beta posterior is close enough to a normal one.
constexpr double kNormalAbove = 80;
// Rejection loops below accept with probability at least 1/2 per round;
// this many rounds failing in a row means the parameters are degenerate.
constexpr int kMaxRounds = 1000;

double GammaDraw(Generator& rng, double shape) {
  if (shape < 1) {
    // Gamma(k) = Gamma(k + 1) * U^(1/k).
    double u = UniformDraw(rng);
    while (u == 0) u = UniformDraw(rng);
    // The raised shape is at least 1, so the recursion is one level deep.
    return GammaDraw(rng, shape + 1) * std::pow(u, 1 / shape);
  }
  // Marsaglia and Tsang.
  const double d = shape - 1.0 / 3;
  const double c = 1 / std::sqrt(9 * d);
  for (int round = 0; round < kMaxRounds; ++round) {
    const double x = NormalDraw(rng);
    double v = 1 + c * x;
    if (v <= 0) continue;
    v = v * v * v;
    const double u = UniformDraw(rng);
    if (u < 1 - 0.0331 * x * x * x * x) return d * v;
    if (u > 0 && std::log(u) < 0.5 * x * x + d * (1 - v + std::log(v))) return d * v;
  }
  return shape;  // the mean
}

double Johnk(Generator& rng, double a, double b) {
  for (int round = 0; round < kMaxRounds; ++round) {
    const double x = std::pow(UniformDraw(rng), 1 / a);
    const double y = std::pow(UniformDraw(rng), 1 / b);
    // Tiny parameters can take both powers to 0; the sum test prevents 0/0, and after the last
    // round the mean is returned.
    if (x + y > 0 && x + y <= 1) return x / (x + y);
  }
  return a / (a + b);
}

}  // namespace

double UniformDraw(Generator& rng) {
  // The top 53 bits: an exact double in [0, 1).
  return static_cast<double>(rng() >> 11) * 0x1.0p-53;
}

double NormalDraw(Generator& rng) {
  // Marsaglia's polar method; accepts with probability pi/4 per round.
  while (true) {
    const double u = 2 * UniformDraw(rng) - 1;
    const double v = 2 * UniformDraw(rng) - 1;
    const double s = u * u + v * v;
    // An s of 0 would break the logarithm and the division. The method's second normal value is
    // dropped, so no state remains between calls.
    if (s > 0 && s < 1) return u * std::sqrt(-2 * std::log(s) / s);
  }
}

double betaSample(Generator& rng, double a, double b) {
  // Stored values may be anything: what is not a positive number counts as 1.
  if (!(a > 0) || !std::isfinite(a)) a = 1;
  if (!(b > 0) || !std::isfinite(b)) b = 1;
  if (a > kNormalAbove || b > kNormalAbove) {
    const double sum = a + b;
    // Standard deviation of Beta(a, b): for (500, 2) about 0.0028 around a mean of 0.996, so the
    // clamp at 0.999 lies roughly one deviation above.
    const double sd = std::sqrt(a * b / (sum * sum * (sum + 1)));
    return std::clamp(NormalDraw(rng) * sd + a / sum, 0.001, 0.999);
  }
  // Johnk's method accepts with probability a!b!/(a+b)!: fine when both are
  // at most 1, hopeless for parameters in the tens.
  if (a <= 1 && b <= 1) return Johnk(rng, a, b);
  const double x = GammaDraw(rng, a);
  const double y = GammaDraw(rng, b);
  // True when both draws underflow to 0; the mean avoids dividing by zero.
  if (!(x + y > 0)) return a / (a + b);
  return x / (x + y);
}

std::string ComputeContext(TimePoint t, const std::string& app_category, int hours_worked,
                           bool deep_work, double interruption_tolerance) {
  // Integer division rounds down to an even hour: 15 gives 14, and 23 gives the slot "22-24".
  const int slot = LocalHour(t) / 2 * 2;
  const char* worked = hours_worked >= 7 ? "high" : hours_worked < 4 ? "low" : "medium";
  const char* tolerance = interruption_tolerance < 0.35   ? "low"
                          : interruption_tolerance > 0.65 ? "high"
                                                          : "mid";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d-%02d", slot, slot + 2);
  std::string key = buf;
  key += ':';
  key += app_category.empty() ? "other" : app_category;
  key += deep_work ? ":deep:" : ":normal:";
  key += worked;
  key += ':';
  key += tolerance;
  return key;
}

// parseArmID undoes this only while the pool key has no ":v" of its own, as it splits at the first
// one.
std::string ArmID(const std::string& pool_key, int variant_idx, const std::string& context_key) {
  std::string id = pool_key;
  id += ":v";
  id += std::to_string(variant_idx);
  id += ':';
  id += context_key;
  return id;
}

ParsedArmID parseArmID(const std::string& arm_id) {
  const size_t v = arm_id.find(":v");
  if (v == std::string::npos) return {arm_id, 0, "global"};
  ParsedArmID p;
  p.pool_key = arm_id.substr(0, v);
  const std::string rest = arm_id.substr(v + 2);
  const size_t colon = rest.find(':');
  const std::string number = colon == std::string::npos ? rest : rest.substr(0, colon);
  p.context_key = colon == std::string::npos ? "global" : rest.substr(colon + 1);
  // Leading digits only; 0 when there are none.
  size_t digits = 0;
  // Nine digits at most keep the value within a 32-bit int, so atoi can't overflow.
  while (digits < number.size() && digits < 9 && number[digits] >= '0' && number[digits] <= '9')
    ++digits;
  p.variant_idx = digits == 0 ? 0 : std::atoi(number.substr(0, digits).c_str());
  return p;
}

std::string relaxContext(const std::string& context_key) {
  if (context_key == "global") return context_key;
  const size_t last = context_key.rfind(':');
  if (last == std::string::npos) return context_key;
  return context_key.substr(0, last);
}

Bandit::Bandit(ArmStore* store, uint64_t seed) : store_(store), rng_(seed) {
  if (!store_) return;
  // A failed load starts without arms.
  if (auto loaded = store_->LoadArms()) {
    for (Arm& arm : *loaded) {
      // Copied first because the arm itself is moved in the next statement; of two rows with one
      // id the later stays.
      std::string id = arm.ArmID;
      arms_.insert_or_assign(std::move(id), std::move(arm));
    }
  }
}

std::unique_ptr<Bandit> Bandit::New(ArmStore* store, const Clock& clock) {
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(clock.Now().time_since_epoch()).count();
  return std::make_unique<Bandit>(store, static_cast<uint64_t>(ns));
}

// The reference survives later insertions, since unordered_map does not move its elements. Alpha
// and Beta of 1 make a new arm uniform, and it isn't saved until a reward arrives.
Arm& Bandit::ArmLocked(const std::string& arm_id) {
  auto it = arms_.find(arm_id);
  if (it != arms_.end()) return it->second;
  const ParsedArmID p = parseArmID(arm_id);
  Arm arm;
  arm.ArmID = arm_id;
  arm.PoolKey = p.pool_key;
  arm.VariantIdx = p.variant_idx;
  arm.ContextKey = p.context_key;
  arm.Alpha = arm.Beta = 1;
  arm.TotalShown = 0;
  return arms_.emplace(arm_id, std::move(arm)).first->second;
}

// Expects count above 0. Adds up TotalShown over the pool's variants in this context: a total of
// four gives nullopt, five starts sampling. The early return creates no arms and draws nothing, so
// a failed attempt leaves the state untouched.
std::optional<Bandit::Choice> Bandit::thompsonSelect(const std::string& pool_key,
                                                     const std::string& context_key, int count) {
  std::vector<std::string> ids;
  ids.reserve(static_cast<size_t>(count));
  int64_t evidence = 0;
  for (int i = 0; i < count; ++i) {
    ids.push_back(ArmID(pool_key, i, context_key));
    if (auto it = arms_.find(ids.back()); it != arms_.end()) evidence += it->second.TotalShown;
  }
  if (evidence < kMinContextRewards) return std::nullopt;
  int best = 0;
  double best_sample = -1;
  for (int i = 0; i < count; ++i) {
    // A variant without rewards enters here as Beta(1, 1), so it can still win and be explored.
    const Arm& arm = ArmLocked(ids[static_cast<size_t>(i)]);
    const double s = betaSample(rng_, arm.Alpha, arm.Beta);
    if (s > best_sample) {
      best = i;
      best_sample = s;
    }
  }
  return Choice{best, std::move(ids[static_cast<size_t>(best)])};
}

std::pair<int, std::string> Bandit::Select(const std::string& pool_key,
                                           const std::string& context_key, int count) {
  if (count <= 0) return {0, ""};
  std::lock_guard lock(mu_);
  // The id carries the context whose arms were sampled, so the reward goes back to that level.
  if (auto c = thompsonSelect(pool_key, context_key, count)) return {c->index, c->arm_id};
  const std::string relaxed = relaxContext(context_key);
  if (relaxed != context_key) {
    if (auto c = thompsonSelect(pool_key, relaxed, count)) return {c->index, c->arm_id};
  }
  if (auto c = thompsonSelect(pool_key, "global", count)) return {c->index, c->arm_id};
  const int index =
      std::min(count - 1, static_cast<int>(UniformDraw(rng_) * static_cast<double>(count)));
  // Carries the full context, so the rewards of uniform picks build the evidence that sampling
  // needs.
  return {index, ArmID(pool_key, index, context_key)};
}

void Bandit::Update(const std::string& arm_id, double reward) {
  if (arm_id.empty()) return;
  std::lock_guard lock(mu_);
  Arm& arm = ArmLocked(arm_id);
  // Counts a reward of 0 too; -0.8 on a new arm leaves Alpha at 1 and Beta at 1.8.
  ++arm.TotalShown;
  arm.Alpha += std::max(0.0, reward);
  arm.Beta += std::max(0.0, -reward);
  saveArm(arm);
}

void Bandit::CrossReward(const std::string& arm_id, const std::string& target_pool_prefix,
                         double reward) {
  if (arm_id.empty() || target_pool_prefix.empty() || reward == 0) return;
  const std::string context = parseArmID(arm_id).context_key;
  std::lock_guard lock(mu_);
  for (auto& [id, arm] : arms_) {
    // A plain prefix match: "eye" takes in "eye:care:look_far". The source arm moves too if its
    // own pool matches.
    if (arm.ContextKey != context || arm.PoolKey.rfind(target_pool_prefix, 0) != 0) continue;
    arm.Alpha += std::max(0.0, reward);
    arm.Beta += std::max(0.0, -reward);
    saveArm(arm);
  }
}

void Bandit::saveArm(const Arm& arm) {
  if (store_) store_->SaveArm(arm);
}

std::optional<Arm> Bandit::GetArm(const std::string& arm_id) const {
  std::lock_guard lock(mu_);
  auto it = arms_.find(arm_id);
  if (it == arms_.end()) return std::nullopt;
  return it->second;
}

size_t Bandit::ArmCount() const {
  std::lock_guard lock(mu_);
  return arms_.size();
}

}  // namespace lumivane::learning
