#pragma once

// The rule engine: rules read a RuleContext and propose a Candidate or stay
// silent; suppress rules veto candidates; the survivors are ordered by
// priority. Pure: it knows nothing of timers or storage. The tick fills the
// context; alert building turns the first candidate into a BreakAlert.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"

namespace lumivane::engine {

// Everything a rule may read. How each field is filled is up to the tick.
struct RuleContext {
  TimePoint Now{};
  int SittingMins = 0;
  int ScreenMins = 0;
  int PreReturnSittingMins = 0;
  int EngagementStreakMins = 0;
  std::string SittingRisk = "none";
  std::string EyeStrainLevel = "none";
  bool SittingThresholdMet = false;
  bool EyeThresholdMet = false;
  bool SittingCooldownReady = false;
  bool EyeCooldownReady = false;
  bool StressCooldownReady = false;
  bool EngagementBreakReady = false;
  bool SuppressBreaks = false;
  bool SuppressStress = false;
  bool SittingGraceActive = false;
  bool EyeGraceActive = false;
  bool ExtremelyOverdue = false;
  bool SittingExtremelyOverdue = false;
  bool EyeExtremelyOverdue = false;
  bool SittingBusy = false;
  bool EyeBusy = false;
  bool StressBusy = false;
  bool WaterBusy = false;
  bool SittingEnabled = false;
  bool EyeEnabled = false;
  bool WaterEnabled = false;
  int WaterMinutes = 0;
  bool WaterThresholdMet = false;
  bool WaterCooldownReady = false;
  bool WaterFirstToday = false;
  bool DeepWork = false;
  bool InMeeting = false;
  bool DndActive = false;
  bool AfterHours = false;
  bool AwayFromDesk = false;
  bool Fullscreen = false;
  std::string AppCategory;
  std::string Profession;
  std::string AgeGroup;
  int IdleSec = 0;
  double KeysPerMin = 0;
  int AppSwitchCount10m = 0;
  int MeetingMinutes = 0;
  bool MeetingJustEnded = false;
  int MeetingJustEndedDurationMins = 0;
  bool LunchReturn = false;
  int PromptsLastHour = 0;
  int WorkHoursToday = 0;
  int EyeBreaksSinceSitting = 0;
  int IgnoreCountEye = 0;
  int IgnoreCountSitting = 0;
  int IgnoreCountStress = 0;
  int IgnoreCountWater = 0;
};

// A rule's proposal. Kind is the break type; Priority decides (higher wins).
struct Candidate {
  std::string RuleID;
  std::string Kind;
  std::string Type;
  std::string Severity;
  int Priority = 0;
};

class Rule {
 public:
  virtual ~Rule() = default;
  virtual const std::string& ID() const = 0;
  // Must not change anything; the same context always gives the same answer.
  virtual std::optional<Candidate> Evaluate(const RuleContext& ctx) const = 0;
};

class SuppressRule {
 public:
  virtual ~SuppressRule() = default;
  virtual const std::string& ID() const = 0;
  virtual bool ShouldSuppress(const RuleContext& ctx, const Candidate& c) const = 0;
};

// A rule made of an id and a plain function.
class ruleFunc final : public Rule {
 public:
  using Fn = std::optional<Candidate> (*)(const RuleContext&);
  ruleFunc(std::string id, Fn fn) : id_(std::move(id)), fn_(fn) {}
  const std::string& ID() const override { return id_; }
  std::optional<Candidate> Evaluate(const RuleContext& ctx) const override { return fn_(ctx); }

 private:
  std::string id_;
  Fn fn_;
};

class suppressFunc final : public SuppressRule {
 public:
  using Fn = bool (*)(const RuleContext&, const Candidate&);
  suppressFunc(std::string id, Fn fn) : id_(std::move(id)), fn_(fn) {}
  const std::string& ID() const override { return id_; }
  bool ShouldSuppress(const RuleContext& ctx, const Candidate& c) const override {
    return fn_(ctx, c);
  }

 private:
  std::string id_;
  Fn fn_;
};

using RuleList = std::vector<std::shared_ptr<const Rule>>;
using SuppressRuleList = std::vector<std::shared_ptr<const SuppressRule>>;

class Engine {
 public:
  // Appends rules in the given order.
  void Register(const RuleList& rules);
  void RegisterSuppressRules(const SuppressRuleList& rules);

  // Candidates of every rule in registration order, minus those a suppress
  // rule drops, sorted by priority, highest first; equal priorities keep
  // registration order.
  std::vector<Candidate> Evaluate(const RuleContext& ctx) const;

  const RuleList& Rules() const { return rules_; }

 private:
  RuleList rules_;
  SuppressRuleList suppress_;
};

// The rule sets, each in its fixed order, built once.
const RuleList& SittingRules();
const RuleList& EyeRules();
const RuleList& StressRules();
const RuleList& WaterRules();
const SuppressRuleList& SuppressRules();

// The engine the health service uses: sitting, eye, stress, water, then the
// suppress rules.
Engine NewDefaultRuleEngine();

}  // namespace lumivane::engine
