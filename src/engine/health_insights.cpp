/*
 * Turns a day's work minutes and break counts into a scored breakdown with advice texts, and
 * hourly reminder groups into trend sentences, and writes the resulting records as JSON. A
 * breakdown is built component by component, while its total comes separately from
 * totalHealthScore and then selects the summary text. A history entry reuses that breakdown and
 * the label functions for one stored day. Trends first fill the hourly records, then read those
 * same records to choose the sentences. The functions keep no state between calls and take their
 * wording from the text table of the given locale.
 */
#include "engine/health_insights.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/insight_texts.h"
#include "engine/score.h"

namespace lumivane::engine {
namespace {

// ⌊part / whole × 100⌋ in whole numbers (no rounding error at the edges),
// 0 when whole is 0, never above 100 even when the counts disagree.
int RatePercent(int64_t part, int64_t whole) {
  // A negative count on either side also gives 0, so together with the cap below the result stays
  // within 0 to 100.
  if (whole <= 0 || part <= 0) return 0;
  // Multiplying before dividing keeps the fraction: 1 * 100 / 3 is 33, while 1 / 3 * 100 would be
  // 0. The 64-bit parameters leave room for the product of any int count.
  return static_cast<int>(std::min<int64_t>(100, part * 100 / whole));
}

// Gives ListOrNull the same call for strings as for records. It must stand before the template:
// argument-dependent lookup finds the record overloads in this namespace, but for a std::string it
// would search only std.
Json ToJson(const std::string& s) { return Json(s); }

template <typename T>
Json ListOrNull(const std::vector<T>& items) {
  if (items.empty()) return Json(nullptr);
  Json list = Json::array();
  for (const auto& item : items) list.push_back(ToJson(item));
  return list;
}

}  // namespace

// The order of the assignments is the order of the keys in the output, here and in the overloads
// below; the tests compare it.
Json ToJson(const HealthScoreComponent& c) {
  Json j;
  j["id"] = c.ID;
  j["label"] = c.Label;
  j["actual"] = c.Actual;
  j["target"] = c.Target;
  j["score"] = c.Score;
  j["maxScore"] = c.MaxScore;
  j["shortfall"] = c.Shortfall;
  j["status"] = c.Status;
  j["progressRatio"] = c.ProgressRatio;
  j["hint"] = c.Hint;
  return j;
}

Json ToJson(const HealthScoreBreakdown& b) {
  Json j;
  j["totalScore"] = b.TotalScore;
  j["workMinutes"] = b.WorkMinutes;
  Json list = Json::array();
  for (const auto& c : b.Components) list.push_back(ToJson(c));
  j["components"] = std::move(list);
  j["strongestId"] = b.StrongestID;
  j["needsFocusId"] = b.NeedsFocusID;
  j["summaryTitle"] = b.SummaryTitle;
  j["summaryMessage"] = b.SummaryMessage;
  return j;
}

Json ToJson(const HealthInsights& i) {
  Json j;
  j["generatedAt"] = i.GeneratedAt;
  j["status"] = ToJson(i.Status);
  j["breakdown"] = ToJson(i.Breakdown);
  j["focusTitle"] = i.FocusTitle;
  j["focusMessage"] = i.FocusMessage;
  j["suggestedAction"] = i.SuggestedAction;
  j["consistencyLabel"] = i.ConsistencyLabel;
  return j;
}

Json ToJson(const HealthHistoryEntry& e) {
  Json j;
  j["date"] = e.Date;
  j["score"] = e.Score;
  j["activeMinutes"] = e.ActiveMinutes;
  j["completedBreaks"] = e.CompletedBreaks;
  j["movementBreaks"] = e.MovementBreaks;
  j["eyeBreaks"] = e.EyeBreaks;
  j["waterBreaks"] = e.WaterBreaks;
  j["reminderShownCount"] = e.ReminderShownCount;
  j["reminderAcceptCount"] = e.ReminderAcceptCount;
  j["reminderIgnoreCount"] = e.ReminderIgnoreCount;
  j["reminderSuppressedCount"] = e.ReminderSuppressedCount;
  j["reminderSuccessCount"] = e.ReminderSuccessCount;
  j["avgAcceptLatencySec"] = e.AvgAcceptLatencySec;
  j["acceptanceRate"] = e.AcceptanceRate;
  j["successRate"] = e.SuccessRate;
  j["workLabel"] = e.WorkLabel;
  j["scoreLabel"] = e.ScoreLabel;
  j["breakdown"] = ToJson(e.Breakdown);
  return j;
}

Json ToJson(const std::vector<HealthHistoryEntry>& history) { return ListOrNull(history); }

Json ToJson(const HourlyPattern& p) {
  Json j;
  j["hourBucket"] = p.HourBucket;
  j["breakType"] = p.BreakType;
  j["shownCount"] = p.ShownCount;
  j["acceptCount"] = p.AcceptCount;
  j["ignoreCount"] = p.IgnoreCount;
  j["acceptRate"] = p.AcceptRate;
  return j;
}

Json ToJson(const AnalyticsTrends& t) {
  Json j;
  j["generatedAt"] = t.GeneratedAt;
  j["dataDays"] = t.DataDays;
  j["totalEvents"] = t.TotalEvents;
  j["hourly"] = ListOrNull(t.Hourly);
  j["insights"] = ListOrNull(t.Insights);
  return j;
}

// Three of 4 with a maximum of 50 gives ratio 0.75, score floor(37.5) = 37, shortfall 1 and status
// "building".
HealthScoreComponent buildHealthScoreComponent(const std::string& id, const std::string& label,
                                               int actual, int target, int max_score,
                                               const std::string& hint) {
  HealthScoreComponent c;
  c.ID = id;
  c.Label = label;
  c.Actual = actual;
  c.Target = std::max(target, 0);
  c.MaxScore = max_score;
  c.Hint = hint;
  if (target >= 1) {
    c.ProgressRatio = std::min(static_cast<double>(actual) / static_cast<double>(target), 1.0);
    c.Shortfall = actual < target ? target - actual : 0;
    // Rounding down holds back the last point until the target is met: 119 of 120 minutes at 20
    // points is 19.83, stored as 19.
    c.Score = static_cast<int>(std::floor(static_cast<double>(max_score) * c.ProgressRatio));
  } else {
    // With nothing expected yet there is nothing to miss, and the division above is avoided.
    c.ProgressRatio = 1;
    c.Shortfall = 0;
    c.Score = max_score;
  }
  c.Status = c.ProgressRatio < 0.45  ? "needs_attention"
             : c.ProgressRatio < 0.8 ? "building"
                                     : "great";
  return c;
}

HealthScoreBreakdown buildHealthScoreBreakdownFromValuesForLocale(const std::string& locale,
                                                                  int work_minutes,
                                                                  int movement_breaks,
                                                                  int eye_breaks) {
  const InsightTexts& tx = insightTextsFor(locale);
  HealthScoreBreakdown b;
  b.WorkMinutes = work_minutes;
  // The targets are whole divisions, so the first movement break is expected at 45 minutes and the
  // first eye break at 40; 30 minutes gives 0 for both, which counts as complete. Activity has a
  // fixed target of 120 minutes. The maximum points add up to 100.
  b.Components = {
      buildHealthScoreComponent("movement", tx.Labels[0], movement_breaks, work_minutes / 45, 50,
                                tx.Hints[0]),
      buildHealthScoreComponent("eyes", tx.Labels[1], eye_breaks, work_minutes / 40, 30,
                                tx.Hints[1]),
      buildHealthScoreComponent("activity", tx.Labels[2], work_minutes, 120, 20, tx.Hints[2]),
  };
  // Strict comparisons keep the earlier component on equal ratios.
  const HealthScoreComponent* strongest = &b.Components[0];
  // Both pointers refer into b.Components, so the vector must not grow or be replaced until the
  // two ids are copied out. If all ratios are equal, both name the first component.
  const HealthScoreComponent* weakest = &b.Components[0];
  for (const auto& c : b.Components) {
    if (c.ProgressRatio > strongest->ProgressRatio) strongest = &c;
    if (c.ProgressRatio < weakest->ProgressRatio) weakest = &c;
  }
  b.StrongestID = strongest->ID;
  b.NeedsFocusID = weakest->ID;
  // The total is not the sum of the component scores. Ninety minutes with two breaks of each kind
  // gives components of 50, 30 and 15, yet a total of 80. The cast comes before the multiplication
  // so that the seconds are computed in 64 bits.
  b.TotalScore = totalHealthScore(static_cast<int64_t>(work_minutes) * 60, movement_breaks,
                                  eye_breaks, 45, 20);
  // Needs TotalScore, so it must follow the line above.
  std::tie(b.SummaryTitle, b.SummaryMessage) =
      describeHealthBreakdownSummary(locale, b.TotalScore, work_minutes);
  return b;
}

std::pair<std::string, std::string> describeHealthBreakdownSummary(const std::string& locale,
                                                                   int total, int work_minutes) {
  const InsightTexts& tx = insightTextsFor(locale);
  // The minutes are tested first: a total of 95 after 19 minutes still gets the warm-up text.
  // After that, 80 and above is Strong, 60 to 79 Decent and below 60 Gaps.
  const InsightTexts::TitleMessage& tm = work_minutes < 20 ? tx.WarmUp
                                         : total > 79      ? tx.Strong
                                         : total < 60      ? tx.Gaps
                                                           : tx.Decent;
  return {tm.Title, tm.Message};
}

std::tuple<std::string, std::string, std::string> describeHealthFocus(
    const std::string& locale, const HealthScoreBreakdown& breakdown) {
  const InsightTexts& tx = insightTextsFor(locale);
  // Any id other than "eyes" or "activity", an empty one included, gets the movement text.
  const InsightTexts::Focus& f = breakdown.NeedsFocusID == "eyes"       ? tx.FocusEyes
                                 : breakdown.NeedsFocusID == "activity" ? tx.FocusActivity
                                                                        : tx.FocusMovement;
  return {f.Title, f.Message, f.Action};
}

// The bands are 80 and above, 60 to 79, 40 to 59 and below 40; the upper two edges match those of
// the summary text.
std::string describeHealthConsistency(const std::string& locale, int score) {
  const InsightTexts& tx = insightTextsFor(locale);
  if (score > 79) return tx.VerySteady;
  if (score > 59) return tx.DoingWell;
  if (score < 40) return tx.OutOfRhythm;
  return tx.NeedsRecovery;
}

std::string formatHealthWorkLabel(const std::string& locale, int minutes) {
  const InsightTexts& tx = insightTextsFor(locale);
  const int h = minutes / 60;
  const int m = minutes % 60;
  // Below one hour the minutes are printed as they came, so 0 and 59 both use this form. An exact
  // hour such as 120 falls through to the hours-only text at the end.
  if (h <= 0) return FillText(tx.WorkMinutes, {{"m", std::to_string(minutes)}});
  if (m > 0) {
    return FillText(tx.WorkHoursMinutes, {{"h", std::to_string(h)}, {"m", std::to_string(m)}});
  }
  return FillText(tx.WorkHours, {{"h", std::to_string(h)}});
}

std::string hourBucketLabel(bool vietnamese, const std::string& bucket) {
  int a = 0, b = 0;
  char rest = 0;
  // The extra %c catches trailing characters: "08-10" fills two values and passes, "08-10x" fills
  // three and comes back unchanged, as does "night", which fills none. %d reads decimal, so "08"
  // becomes 8 and loses its leading zero.
  if (std::sscanf(bucket.c_str(), "%d-%d%c", &a, &b, &rest) != 2) return bucket;
  char out[48];
  std::snprintf(out, sizeof out, vietnamese ? "%dh\u2013%dh" : "%d:00\u2013%d:00", a, b);
  return out;
}

// Gives up to three sentences in a fixed order: the eye peak, the sitting peak, then the best
// acceptance among eye, sitting and stress. Other break types are ignored.
std::vector<std::string> buildTrendInsights(const std::string& locale,
                                            const std::vector<HourlyPattern>& hourly) {
  const InsightTexts& tx = insightTextsFor(locale);
  // Chooses only the style of the hours; the sentences themselves come from the locale's table.
  const bool vietnamese = locale.empty() || locale == "vi-VN";

  struct typeStats {
    std::string peakBucket;
    int peakCount = 0;
    std::string bestBucket;
    int bestAcceptRate = 0;
  };
  auto stats_of = [&](const std::string& type) {
    typeStats s;
    for (const auto& p : hourly) {
      if (p.BreakType != type) continue;
      // The strict comparison keeps the earlier bucket on equal counts, and a bucket with nothing
      // shown cannot become the peak.
      if (p.ShownCount > s.peakCount) {
        s.peakCount = p.ShownCount;
        s.peakBucket = p.HourBucket;
      }
      // A rate needs at least three reminders behind it, so 2 accepted of 2 does not count as 100
      // %. Since the best rate starts at 0, bestBucket stays empty when nothing was accepted.
      if (p.ShownCount > 2 && p.AcceptRate > s.bestAcceptRate) {
        s.bestAcceptRate = p.AcceptRate;
        s.bestBucket = p.HourBucket;
      }
    }
    return s;
  };
  const typeStats eye = stats_of("eye");
  const typeStats sitting = stats_of("sitting");
  const typeStats stress = stats_of("stress");

  std::vector<std::string> out;
  auto add_peak = [&](const typeStats& s, const char* name) {
    if (s.peakBucket.empty() || s.peakCount <= 2) return;
    out.push_back(FillText(tx.PeaksAt,
                           {{"type", name}, {"time", hourBucketLabel(vietnamese, s.peakBucket)}}));
  };
  add_peak(eye, tx.EyeStrain);
  add_peak(sitting, tx.LongSitting);

  const typeStats* best = nullptr;
  // The list order settles ties: eye before sitting before stress.
  for (const typeStats* s : {&eye, &sitting, &stress}) {
    if (s->bestBucket.empty()) continue;
    if (best == nullptr || s->bestAcceptRate > best->bestAcceptRate) best = s;
  }
  if (best != nullptr && best->bestAcceptRate >= 50) {
    out.push_back(
        FillText(tx.BestAcceptance, {{"time", hourBucketLabel(vietnamese, best->bestBucket)},
                                     {"rate", std::to_string(best->bestAcceptRate)}}));
  }
  return out;
}

HealthHistoryEntry buildHealthHistoryEntry(const std::string& locale,
                                           const model::DailyHealthStat& day) {
  HealthHistoryEntry e;
  e.Date = day.StatDate;
  // Rounds halves up: 79.5 becomes 80 and 79.4 becomes 79. ScoreLabel below is chosen from this
  // rounded value.
  e.Score = static_cast<int>(std::floor(day.WellnessScore + 0.5));
  e.ActiveMinutes = day.ActiveMinutes;
  e.CompletedBreaks = day.CompletedBreakCount;
  e.MovementBreaks = day.MovementBreakCount;
  e.EyeBreaks = day.EyeBreakCount;
  e.WaterBreaks = day.WaterCount;
  e.ReminderShownCount = day.ReminderShownCount;
  e.ReminderAcceptCount = day.ReminderAcceptCount;
  e.ReminderIgnoreCount = day.ReminderIgnoreCount;
  e.ReminderSuppressedCount = day.ReminderSuppressedCount;
  e.ReminderSuccessCount = day.ReminderSuccessCount;
  e.AvgAcceptLatencySec = day.AvgAcceptLatencySec;
  // The larger of the two counts is the base for both rates. With a counter of 0 but 3 response
  // events, 1 accepted gives 33 % instead of 0.
  const int shown = std::max(day.ReminderShownCount, day.ResponseEventCount);
  e.AcceptanceRate = RatePercent(day.ReminderAcceptCount, shown);
  e.SuccessRate = RatePercent(day.ReminderSuccessCount, shown);
  e.WorkLabel = formatHealthWorkLabel(locale, day.ActiveMinutes);
  e.ScoreLabel = describeHealthConsistency(locale, e.Score);
  // Computed anew from the day's counts, so its TotalScore can differ from e.Score, which comes
  // from the stored WellnessScore.
  e.Breakdown = buildHealthScoreBreakdownFromValuesForLocale(
      locale, day.ActiveMinutes, day.MovementBreakCount, day.EyeBreakCount);
  return e;
}

AnalyticsTrends buildAnalyticsTrends(const std::string& locale,
                                     const std::vector<model::HourlyBreakStat>& groups,
                                     int data_days, const std::string& generated_at) {
  AnalyticsTrends t;
  t.GeneratedAt = generated_at;
  t.DataDays = data_days;
  t.Hourly.reserve(groups.size());
  for (const auto& g : groups) {
    HourlyPattern p;
    p.HourBucket = g.HourBucket;
    p.BreakType = g.BreakType;
    p.ShownCount = g.ShownCount;
    p.AcceptCount = g.AcceptCount;
    p.IgnoreCount = g.IgnoreCount;
    p.AcceptRate = RatePercent(g.AcceptCount, g.ShownCount);
    // Sums the reminders shown over all groups, including break types that the insights skip.
    t.TotalEvents += g.ShownCount;
    t.Hourly.push_back(std::move(p));
  }
  // Must follow the loop, because it reads the AcceptRate values filled in there.
  t.Insights = buildTrendInsights(locale, t.Hourly);
  return t;
}

}  // namespace lumivane::engine
