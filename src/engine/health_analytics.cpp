// The dashboard's health views of HealthService: insights of the current
// day, the stored day history and the hourly acceptance trends.

#include <algorithm>

#include "common/log.h"
#include "common/time_util.h"
#include "engine/health_service.h"

namespace lumivane::engine {

// Status is what the last tick left, while the breakdown is computed from the counters at the
// moment of the call, so the two can differ slightly between ticks. Work time is cut to whole
// minutes: 3599 seconds count as 59.
HealthInsights HealthService::GetHealthInsights() const {
  ReadLock lock(mu_);
  HealthInsights out;
  out.GeneratedAt = FormatRFC3339(NowLocked());
  out.Status = status_;
  out.Breakdown = buildHealthScoreBreakdownFromValuesForLocale(
      insightLanguage_, static_cast<int>(counters_.TotalWorkSeconds / 60), counters_.StandCount,
      counters_.EyeBreakCount);
  // Needs the finished Breakdown, so it must come after it.
  std::tie(out.FocusTitle, out.FocusMessage, out.SuggestedAction) =
      describeHealthFocus(insightLanguage_, out.Breakdown);
  out.ConsistencyLabel = describeHealthConsistency(insightLanguage_, status_.HealthScore);
  return out;
}

// Queries without the lock, on copies taken under it. Zero or negative days mean 7. A failed load
// is logged and looks to the caller like an empty history.
std::vector<HealthHistoryEntry> HealthService::GetRecentHealthHistory(int days) const {
  HealthStore* store = nullptr;
  std::string user_id, locale;
  {
    ReadLock lock(mu_);
    store = store_;
    user_id = user_id_;
    locale = insightLanguage_;
  }
  if (store == nullptr || user_id.empty()) return {};
  auto rows = store->LoadRecentDailyHealthStats(user_id, days <= 0 ? 7 : days);
  if (!rows) {
    Logf("LoadRecentDailyHealthStats: %s", rows.error().message.c_str());
    return {};
  }
  std::vector<HealthHistoryEntry> out;
  out.reserve(rows->size());
  for (const auto& day : *rows) out.push_back(buildHealthHistoryEntry(locale, day));
  return out;
}

// Unlike the history, zero or negative days give an empty result, not a default span. Each way out
// carries GeneratedAt, a failed load included.
AnalyticsTrends HealthService::GetAnalyticsTrends(int days) const {
  HealthStore* store = nullptr;
  std::string user_id, locale;
  {
    ReadLock lock(mu_);
    store = store_;
    user_id = user_id_;
    locale = insightLanguage_;
  }
  const std::string generated_at = FormatRFC3339(clock_.Now());
  AnalyticsTrends empty;
  empty.GeneratedAt = generated_at;
  if (store == nullptr || user_id.empty() || days <= 0) return empty;
  // The capped value goes to both the query and the builder, so the trends describe the span that
  // was really loaded.
  days = std::min(days, 90);
  auto groups = store->LoadHourlyBreakPatterns(user_id, days);
  if (!groups) {
    Logf("GetAnalyticsTrends: %s", groups.error().message.c_str());
    return empty;
  }
  return buildAnalyticsTrends(locale, *groups, days, generated_at);
}

}  // namespace lumivane::engine
