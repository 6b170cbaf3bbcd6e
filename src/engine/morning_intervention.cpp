/*
 * Turns recent activity and the outcomes of earlier prompts into a morning prompt. One half judges
 * the time window, how quiet the input is and the mood. The other converts stored events into
 * weighted signals, which settle the intervention type and score the templates. The pick merges a
 * weekday pack with a mood pack, builds the combinations of their texts and takes the highest
 * score, with a hash of the day's inputs breaking ties. These functions keep no state between
 * calls: history, time and mostly the bank come from the caller. History must arrive newest first,
 * activity snapshots oldest first.
 */
#include "engine/morning_intervention.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "common/time_util.h"

namespace lumivane::engine {
namespace {

bool IsScatterCategory(std::string_view c) {
  return c == "other" || c == "browser" || c == "unknown" || c == "communication";
}

// The picker combines one entry from each of these five lists, so a single empty list would leave
// it without candidates. Job, tone, clusters and values may be empty and are not checked.
bool Complete(const morningContentPack& p) {
  return !p.Titles.empty() && !p.Leads.empty() && !p.Closers.empty() && !p.PrimaryLabels.empty() &&
         !p.SecondaryLabels.empty();
}

// Today's pack of the type, Monday's when today's is incomplete, or null.
const morningContentPack* WeekdayPack(const morningLocaleBank& bank, std::string_view type,
                                      int weekday) {
  // Any type other than focus reads the tiny start bank here; the callers reduce the type to one
  // of the two first.
  const auto& packs = type == kMorningFocus ? bank.focusBank : bank.tinyStartBank;
  // Keys follow tm_wday, where Sunday is 0 and Monday 1. A Wednesday pack (3) without closers
  // fails the test and key 1 is tried next; on a Monday the same key is simply tried twice.
  for (int day : {weekday, 1}) {
    auto it = packs.find(day);
    // The pointer leads into the bank's own map, so it is good only while the bank lives and that
    // entry stays.
    if (it != packs.end() && Complete(it->second)) return &it->second;
  }
  return nullptr;
}

// Unlike the weekday pack, a mood pack is not tested for completeness: it is only appended to a
// complete base, so it may fill just some lists. Null for a mood without a pack, and callers then
// use the base alone.
const morningContentPack* MoodPack(const morningLocaleBank& bank, std::string_view type,
                                   std::string_view mood) {
  const auto& packs = type == kMorningFocus ? bank.focusMoods : bank.tinyStartMoods;
  auto it = packs.find(std::string(mood));
  return it == packs.end() ? nullptr : &it->second;
}

constexpr uint32_t kFnvOffset = 2166136261u;
constexpr uint32_t kFnvPrime = 16777619u;

uint32_t FnvAdd(uint32_t h, std::string_view s) {
  // Reading the bytes as unsigned matters for UTF-8 text: a negative char would be sign-extended
  // and flip the upper 24 bits of the hash too. The multiplication wraps modulo 2^32, which
  // unsigned arithmetic defines.
  for (unsigned char c : s) {
    h ^= c;
    h *= kFnvPrime;
  }
  // The closing separator keeps part boundaries in the hash, so "ab", "c" and "a", "bc" feed in
  // different bytes.
  h ^= static_cast<unsigned char>('|');
  h *= kFnvPrime;
  return h;
}

bool Contains(const std::vector<std::string>& list, std::string_view v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

}  // namespace

// The comparison is exact, including case. An empty mood that is not in the list also ends up as
// the default.
std::string normalizeMorningMood(std::string_view mood) {
  for (const std::string& m : MorningMoods())
    if (mood == m) return m;
  return std::string(kMoodGentleReentry);
}

bool isMorningWindow(TimePoint t, int work_start_hour, int work_end_hour) {
  // The end hour serves only to recognise the unset pair 0/0; otherwise it has no effect on the
  // window.
  const int start = (work_start_hour == 0 && work_end_hour == 0) ? 8 : work_start_hour;
  const std::tm tm = LocalTm(t);
  const int second_of_day = tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
  // Counting in seconds makes the end exact. For a start at 9 the range is 31500 to 35100, so
  // 9:45:00 is inside and 9:45:01 is not.
  return second_of_day >= start * 3600 - 15 * 60 && second_of_day <= start * 3600 + 45 * 60;
}

bool isMorningFocusCategory(std::string_view c) {
  return c == "coding" || c == "design" || c == "office" || c == "writing" || c == "development" ||
         c == "master_data";
}

// The exact opposite of isMorningWorkTick for every snapshot. The limits are written out in both,
// so a change to one has to be made in the other or a tick could count as both or neither.
bool morningInputQuietEnough(const morningSignalSnapshot& s) {
  // Idle time is tested before the rates, so 90 idle seconds count as quiet even with 50 keys per
  // minute.
  if (s.IdleSec >= 90) return true;
  if (s.KeysPerMin > 24 || s.ClicksPerMin > 9) return false;
  if (isMorningFocusCategory(s.AppCategory) &&
      (s.KeysPerMin > 7 || s.ClicksPerMin > 3 || s.IdleSec < 45))
    return false;
  return true;
}

bool isMorningWorkTick(const morningSignalSnapshot& s) {
  if (s.IdleSec >= 90) return false;
  if (s.KeysPerMin > 24 || s.ClicksPerMin > 9) return true;
  return isMorningFocusCategory(s.AppCategory) &&
         (s.KeysPerMin > 7 || s.ClicksPerMin > 3 || s.IdleSec < 45);
}

morningMoodDecision detectMorningMoodDecision(const std::vector<morningSignalSnapshot>& snaps) {
  morningMoodDecision d;
  // Gives every known mood an entry, so Scores is fully populated even when there are no
  // snapshots.
  for (const std::string& m : MorningMoods()) d.Scores[m] = 0;
  if (snaps.empty()) {
    d.Mood = std::string(kMoodGentleReentry);
    return d;
  }
  // References into a std::map stay valid when other keys are inserted, so these four can be held
  // while the rules below add points.
  int& low = d.Scores[std::string(kMoodLowEnergy)];
  int& scattered = d.Scores[std::string(kMoodScattered)];
  int& heavy = d.Scores[std::string(kMoodHeavyStart)];
  int& gentle = d.Scores[std::string(kMoodGentleReentry)];

  const int n = static_cast<int>(snaps.size());
  int idle_count = 0, scatter_apps = 0, active_count = 0, low_input_count = 0;
  int sum_idle = 0, sum_keys = 0, sum_clicks = 0;
  for (const morningSignalSnapshot& s : snaps) {
    // The counters overlap on purpose of the rules below: a snapshot without keys or clicks counts
    // as idle and as low input, whatever its idle time.
    if (s.IdleSec >= 120 || (s.KeysPerMin == 0 && s.ClicksPerMin == 0)) ++idle_count;
    if (IsScatterCategory(s.AppCategory)) ++scatter_apps;
    if (s.IdleSec < 90 && (s.KeysPerMin > 7 || s.ClicksPerMin > 3)) ++active_count;
    if (s.KeysPerMin <= 3 && s.ClicksPerMin <= 3) ++low_input_count;
    sum_idle += s.IdleSec;
    sum_keys += s.KeysPerMin;
    sum_clicks += s.ClicksPerMin;
  }
  // The early return for an empty list keeps n above 0. The division drops the remainder: 17
  // clicks over 3 snapshots average 5 and miss the limit of 6.
  const int avg_idle = sum_idle / n, avg_keys = sum_keys / n, avg_clicks = sum_clicks / n;
  const morningSignalSnapshot& last = snaps.back();

  // These steps exclude each other, and 31 to 89 idle seconds score nothing. The rules after them
  // are independent and add up.
  if (last.IdleSec >= 150) {
    low += 7;
  } else if (last.IdleSec >= 90) {
    low += 4;
    heavy += 1;
  } else if (last.IdleSec <= 30) {
    gentle += 2;
  }
  if (avg_idle >= 120) low += 4;
  if (idle_count >= 2) low += 3;
  if (last.KeysPerMin == 0 && last.ClicksPerMin == 0) low += 5;

  if (last.KeysPerMin <= 3 && last.ClicksPerMin <= 3) heavy += 4;
  if (low_input_count >= 2) heavy += 3;

  if (last.KeysPerMin >= 12 || last.ClicksPerMin >= 8) gentle += 4;
  if (avg_keys >= 10 || avg_clicks >= 6) gentle += 2;
  if (last.KeysPerMin >= 20) gentle += 2;

  const std::string_view cat = last.AppCategory;
  // A narrower list than isMorningFocusCategory: "coding" earns no point here.
  if (cat == "design" || cat == "office" || cat == "writing" || cat == "development" ||
      cat == "master_data")
    gentle += 1;
  // A scatter category brings 3 points, and 6 when input is also light, so the foreground
  // application alone can outweigh several small rules.
  if (IsScatterCategory(cat)) {
    scattered += 3;
    if (last.KeysPerMin <= 8 && last.ClicksPerMin <= 6) scattered += 3;
  }
  if (scatter_apps >= 2) scattered += 2;
  if (last.KeysPerMin < last.ClicksPerMin && last.ClicksPerMin >= 4) scattered += 2;

  if (active_count >= 2) gentle += 2;
  if (last.KeysPerMin >= 6 && last.ClicksPerMin >= 3 && last.IdleSec < 90) gentle += 1;

  std::string best;
  int best_score = 0, runner_up = 0;
  bool first = true;
  // Finds the best and second-best score in one pass. Only a strictly higher score replaces the
  // best, so on a tie the mood listed first in MorningMoods() wins; the equal score then becomes
  // the runner-up and the margin is 0.
  for (const std::string& m : MorningMoods()) {
    const int s = d.Scores[m];
    if (first || s > best_score) {
      // The displaced leader is at least as high as the old runner-up, so it can take that place
      // without a comparison.
      if (!first) runner_up = best_score;
      best = m;
      best_score = s;
      first = false;
    } else if (s > runner_up) {
      runner_up = s;
    }
  }
  // Scores never go below 0, so the runner-up starting at 0 is safe.
  d.Mood = best_score <= 0 ? std::string(kMoodGentleReentry) : best;
  d.Margin = std::max(0, best_score - runner_up);
  return d;
}

bool shouldSkipMorningPromptFromHistory(const std::vector<model::MorningPromptEvent>& events) {
  // The size test guards both index accesses and means that a single dismissal never skips the
  // prompt.
  return events.size() >= 2 && events[0].ActionTaken == "dismiss" &&
         events[1].ActionTaken == "dismiss";
}

morningTemplateMetadata resolveMorningTemplateMetadata(const morningLocaleBank& bank,
                                                       std::string_view type, std::string_view mood,
                                                       TimePoint shown_at, TimePoint now) {
  // The weekday comes from the day the prompt was shown, so one shown on a Tuesday is described by
  // Tuesday's pack even when read on a Wednesday.
  const TimePoint at = IsZero(shown_at) ? now : shown_at;
  const std::string_view t = type == kMorningFocus ? kMorningFocus : kMorningTinyStart;
  morningTemplateMetadata out;
  const morningContentPack* base = WeekdayPack(bank, t, LocalTm(at).tm_wday);
  // Without a complete pack the job, tone and clusters stay empty, and the picker's repetition
  // penalties then find nothing to match.
  if (!base) return out;
  const morningContentPack* overlay = MoodPack(bank, t, mood);
  const morningContentPack merged = overlay ? mergeMorningContentPack(*base, *overlay) : *base;
  out.JobToBeDone = merged.JobToBeDone;
  out.ToneFamily = merged.ToneFamily;
  out.ContentClusters = merged.ContentClusters;
  return out;
}

std::vector<morningPromptHistorySignal> morningHistorySignalsFromEvents(
    const morningLocaleBank& bank, const std::vector<model::MorningPromptEvent>& events,
    size_t limit, TimePoint now) {
  std::vector<morningPromptHistorySignal> out;
  for (const model::MorningPromptEvent& e : events) {
    // Tested before anything is added, so a limit of 0 gives an empty list.
    if (out.size() >= limit) break;
    morningPromptHistorySignal s;
    s.TemplateID = e.TemplateID;
    // The type is kept as stored, even an unknown one. Such a signal is skipped in the type
    // decision but still takes up a position, which lowers the weight of the signals after it.
    s.InterventionType = e.PromptType;
    // Normalised before the lookup, so an unknown stored mood is described with the default mood's
    // pack instead of the bare weekday pack.
    s.Mood = normalizeMorningMood(e.PromptMood);
    morningTemplateMetadata meta =
        resolveMorningTemplateMetadata(bank, e.PromptType, s.Mood, e.ShownAt, now);
    s.JobToBeDone = std::move(meta.JobToBeDone);
    s.ToneFamily = std::move(meta.ToneFamily);
    s.ContentClusters = std::move(meta.ContentClusters);
    s.ActionTaken = e.ActionTaken;
    s.ActionValue = e.ActionValue;
    s.ActivationSuccess = e.ActivationSuccess;
    s.ShownAt = e.ShownAt;
    out.push_back(std::move(s));
  }
  return out;
}

int morningHistorySignalWeight(size_t i, TimePoint shown_at, TimePoint now) {
  // Positions 0 to 4 give 6 down to 2, later ones 1, and a recent date adds up to 4, so weights
  // run from 1 to 10. Position 1 shown exactly 48 hours ago gives 5 + 4 = 9.
  int w = i < 5 ? 6 - static_cast<int>(i) : 1;
  if (!IsZero(shown_at) && !IsZero(now)) {
    const Duration age = now - shown_at;
    if (age <= hours(48))
      w += 4;
    else if (age <= hours(24 * 5))
      w += 2;
    else if (age <= hours(24 * 10))
      w += 1;
  }
  return w;
}

morningTypeDecision chooseMorningInterventionTypeDecision(
    std::string_view profession, const std::vector<morningPromptHistorySignal>& signals,
    TimePoint now) {
  morningTypeDecision d;
  d.DefaultType = (profession == "developer" || profession == "analyst" || profession == "trader")
                      ? std::string(kMorningFocus)
                      : std::string(kMorningTinyStart);
  for (size_t i = 0; i < signals.size(); ++i) {
    const morningPromptHistorySignal& s = signals[i];
    // Points at the total this signal counts towards; null for a type that is neither of the two.
    int* score = s.InterventionType == kMorningFocus       ? &d.FocusScore
                 : s.InterventionType == kMorningTinyStart ? &d.TinyStartScore
                                                           : nullptr;
    if (!score) continue;
    const int w = morningHistorySignalWeight(i, s.ShownAt, now);
    *score += w;
    // Acceptance and success add up. With weight 10 an accepted, successful prompt brings 10 + 30
    // + 40 = 80, while a dismissed one brings 10 - 40 = -30 and so speaks for the other type.
    if (s.ActionTaken == "accept") *score += 3 * w;
    if (s.ActionTaken == "dismiss") *score -= 4 * w;
    if (s.ActivationSuccess) *score += 4 * w;
  }
  // Equal totals fall back to the profession's default with a margin of 0, also when they come
  // from real history.
  if (signals.empty() || d.FocusScore == d.TinyStartScore) {
    d.Type = d.DefaultType;
  } else {
    d.Type = d.FocusScore > d.TinyStartScore ? std::string(kMorningFocus)
                                             : std::string(kMorningTinyStart);
    d.Margin = std::abs(d.FocusScore - d.TinyStartScore);
  }
  if (d.Type != kMorningFocus) d.Type = std::string(kMorningTinyStart);
  return d;
}

// Single values come from the overlay unless it leaves them empty; lists hold the base entries
// first, then the overlay's. Template IDs contain positions in these lists, so reordering entries
// makes stored IDs point at other texts.
morningContentPack mergeMorningContentPack(const morningContentPack& base,
                                           const morningContentPack& overlay) {
  morningContentPack m;
  m.JobToBeDone = overlay.JobToBeDone.empty() ? base.JobToBeDone : overlay.JobToBeDone;
  m.ToneFamily = overlay.ToneFamily.empty() ? base.ToneFamily : overlay.ToneFamily;
  // Each cluster is kept once, because the picker subtracts the weight for every cluster that
  // matches a recent signal and a duplicate would count twice.
  for (const auto* list : {&base.ContentClusters, &overlay.ContentClusters})
    for (const std::string& c : *list)
      if (!c.empty() && !Contains(m.ContentClusters, c)) m.ContentClusters.push_back(c);
  auto join = [](const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<std::string> out(a);
    out.insert(out.end(), b.begin(), b.end());
    return out;
  };
  m.Titles = join(base.Titles, overlay.Titles);
  m.Leads = join(base.Leads, overlay.Leads);
  m.Closers = join(base.Closers, overlay.Closers);
  m.PrimaryLabels = join(base.PrimaryLabels, overlay.PrimaryLabels);
  m.SecondaryLabels = join(base.SecondaryLabels, overlay.SecondaryLabels);
  m.PrimaryValue = overlay.PrimaryValue.empty() ? base.PrimaryValue : overlay.PrimaryValue;
  m.SecondaryValue = overlay.SecondaryValue.empty() ? base.SecondaryValue : overlay.SecondaryValue;
  return m;
}

// Gives the same value as the picker's two steps, a seed over the shared parts and then the ID, as
// long as the parts come in the same order.
uint32_t morningTieHash(const std::vector<std::string_view>& parts) {
  uint32_t h = kFnvOffset;
  for (std::string_view p : parts) h = FnvAdd(h, p);
  return h;
}

morningMessageTemplate pickMorningTemplateWithSignals(const morningLocaleBank& bank,
                                                      const morningPickInput& in) {
  const std::string_view type = in.Type == kMorningFocus ? kMorningFocus : kMorningTinyStart;
  const std::tm local = LocalTm(in.Now);
  const morningContentPack* base = WeekdayPack(bank, type, local.tm_wday);
  if (!base) return {};
  const morningContentPack* overlay = MoodPack(bank, type, in.Mood);
  const morningContentPack pack = overlay ? mergeMorningContentPack(*base, *overlay) : *base;
  // The name of the actual day, even when Monday's pack stands in for it, so IDs on such a day
  // still carry that day's name.
  const std::string_view weekday = WeekdayName(local.tm_wday);

  // Every combination of title, lead, closer and the two labels, in ID order.
  struct Candidate {
    std::string id;
    // Positions in titles, leads, closers, primary and secondary labels, in that order. One byte
    // each holds positions up to 255.
    std::array<uint8_t, 5> idx;
  };
  std::vector<Candidate> candidates;
  const size_t nt = pack.Titles.size(), nl = pack.Leads.size(), nc = pack.Closers.size(),
               np = pack.PrimaryLabels.size(), ns = pack.SecondaryLabels.size();
  candidates.reserve(nt * nl * nc * np * ns);
  char buf[160];
  for (size_t i = 0; i < nt; ++i)
    for (size_t k = 0; k < nl; ++k)
      for (size_t l = 0; l < nc; ++l)
        for (size_t m = 0; m < np; ++m)
          for (size_t f = 0; f < ns; ++f) {
            const int len =
                std::snprintf(buf, sizeof buf, "%s_%.*s_%zu_%zu_%zu_%zu_%zu", in.Prefix.c_str(),
                              static_cast<int>(weekday.size()), weekday.data(), i, k, l, m, f);
            candidates.push_back(
                {std::string(buf, static_cast<size_t>(std::max(0, len))),
                 {static_cast<uint8_t>(i), static_cast<uint8_t>(k), static_cast<uint8_t>(l),
                  static_cast<uint8_t>(m), static_cast<uint8_t>(f)}});
          }
  // The order is textual, not numeric: position 10 sorts before 2. It decides between candidates
  // equal in both score and tie value.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.id < b.id; });

  // Every candidate shares the pack's job, tone, clusters and values, so the
  // part of the score that depends on them is the same for all of them; only
  // the recent ids and a signal naming the very template tell them apart.
  std::vector<int> weights(in.Signals.size());
  int shared = 0;
  for (size_t i = 0; i < in.Signals.size(); ++i) {
    const morningPromptHistorySignal& s = in.Signals[i];
    const int w = morningHistorySignalWeight(i, s.ShownAt, in.Now);
    weights[i] = w;
    // Repetition counts only against the three newest signals. With weight 10, the same job, the
    // same tone and two common clusters cost 40 + 20 + 20 = 80.
    if (i < 3) {
      if (!pack.JobToBeDone.empty() && pack.JobToBeDone == s.JobToBeDone) shared -= 4 * w;
      if (!pack.ToneFamily.empty() && pack.ToneFamily == s.ToneFamily) shared -= 2 * w;
      for (const std::string& c : pack.ContentClusters)
        if (Contains(s.ContentClusters, c)) shared -= w;
    }
    if (s.ActionTaken == "accept" || s.ActivationSuccess) {
      if (s.ActionValue == pack.PrimaryValue) shared += 3 * w;
      if (s.ActionValue == pack.SecondaryValue) shared += 2 * w;
    }
    if (s.ActionTaken == "dismiss") {
      if (s.ActionValue == pack.PrimaryValue) shared -= 3 * w;
      if (s.ActionValue == pack.SecondaryValue) shared -= 2 * w;
    }
  }

  char date[40];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday);
  // Hashes the parts common to all candidates once; each ID is added to this seed later. The date
  // is the only part taken from the clock, so ties fall differently from day to day but not within
  // a day.
  uint32_t seed = kFnvOffset;
  for (std::string_view p :
       {std::string_view(in.Prefix), std::string_view(in.Type), std::string_view(in.Profession),
        std::string_view(in.Mood), std::string_view(date)})
    seed = FnvAdd(seed, p);

  const Candidate* best = nullptr;
  int best_score = 0;
  uint32_t best_tie = 0;
  for (const Candidate& c : candidates) {
    // A recent ID is penalised, not excluded. An accepted, successful signal of weight 10 for the
    // same ID adds 180 + 100 and still leaves it 160 ahead.
    int score = Contains(in.RecentIDs, c.id) ? -120 : 0;
    score += shared;
    // Every signal naming this ID counts, so several showings of one template add up.
    for (size_t i = 0; i < in.Signals.size(); ++i) {
      const morningPromptHistorySignal& s = in.Signals[i];
      if (s.TemplateID != c.id) continue;
      const int w = weights[i];
      if (s.ActivationSuccess) score += 18 * w;
      if (s.ActionTaken == "accept") score += 10 * w;
      if (s.ActionTaken == "dismiss") score -= 16 * w;
    }
    // Only ten tie values exist, so many candidates share one, and the first in ID order among
    // them wins because the comparison below is strict.
    const uint32_t tie = FnvAdd(seed, c.id) % 10;
    if (!best || score > best_score || (score == best_score && tie > best_tie)) {
      // Points into candidates, which is no longer changed from here on.
      best = &c;
      best_score = score;
      best_tie = tie;
    }
  }
  if (!best) return {};

  morningMessageTemplate t;
  t.ID = best->id;
  t.JobToBeDone = pack.JobToBeDone;
  t.ToneFamily = pack.ToneFamily;
  t.ContentClusters = pack.ContentClusters;
  t.Title = pack.Titles[best->idx[0]];
  t.Message = pack.Leads[best->idx[1]] + " " + pack.Closers[best->idx[2]];
  t.PrimaryLabel = pack.PrimaryLabels[best->idx[3]];
  t.PrimaryValue = pack.PrimaryValue;
  t.SecondaryLabel = pack.SecondaryLabels[best->idx[4]];
  t.SecondaryValue = pack.SecondaryValue;
  return t;
}

MorningText PickMorningText(std::string_view locale, std::string_view type, std::string_view mood,
                            TimePoint t) {
  const morningLocaleBank* bank = FindMorningBank(locale);
  std::string code(locale);
  if (!bank) {
    // The code is replaced along with the bank, since it becomes part of the ID prefix and thus of
    // the tie hash. A language without a bank therefore gets exactly the vi-VN pick.
    code = "vi-VN";
    bank = FindMorningBank(code);
  }
  if (!bank) return {};
  morningPickInput in;
  in.Prefix = std::string(type == kMorningFocus ? "focus_" : "tiny_") + code;
  // Passed on unchanged into the tie hash, although the picker treats any type other than focus as
  // tiny start.
  in.Type = std::string(type);
  // The picker uses the mood as given, so without this an unknown mood would get no mood pack.
  in.Mood = normalizeMorningMood(mood);
  // Profession, recent IDs and signals stay empty, so all candidates score 0 and the tie value
  // alone decides.
  in.Now = t;
  const morningMessageTemplate tpl = pickMorningTemplateWithSignals(*bank, in);
  if (tpl.ID.empty()) return {};
  return {tpl.Title, tpl.Message, tpl.PrimaryLabel, tpl.SecondaryLabel};
}

}  // namespace lumivane::engine
