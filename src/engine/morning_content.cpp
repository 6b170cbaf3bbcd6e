/*
 * Joins each language's translated texts with structure tables that are the same for every
 * language, giving one bank per locale. ParseMorningBank first fills a pack from the tables, then
 * lets ReadPack add the lists found in the JSON; a pack or list of the wrong type fails the parse,
 * while an absent one only leaves a gap. CheckMorningBank finds such gaps by comparing list sizes
 * with the declared shapes. MorningBanks parses the embedded texts on first use and keeps the
 * results in a static map, into which FindMorningBank returns pointers.
 */
#include "engine/morning_content.h"

#include <array>
#include <nlohmann/json.hpp>

#include "common/log.h"

namespace lumivane::engine {
namespace {

// The language-independent part of a pack, held as pointers to literals so that the tables can be
// constexpr; Structured copies it into strings.
struct PackStructure {
  const char* job;
  const char* tone;
  std::array<const char*, 2> clusters;
};

// WeekdayName returns views of these literals, so its results stay valid for the whole run.
constexpr std::array<const char*, 7> kWeekdayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                      "Thursday", "Friday", "Saturday"};
// JSON keys of the weekday packs.
constexpr std::array<const char*, 7> kWeekdayKeys = {"sunday",   "monday", "tuesday", "wednesday",
                                                     "thursday", "friday", "saturday"};

// Indexed by weekday, Sunday = 0.
constexpr std::array<PackStructure, 7> kFocusWeekdays = {{
    {"soft_landing", "soft", {"soft_landing", "start_small"}},
    {"choose_one_task", "warm", {"choose_one_task", "return_to_rhythm"}},
    {"choose_one_task", "steady", {"choose_one_task", "reduce_scatter"}},
    {"reduce_pressure", "soft", {"reduce_pressure", "soft_landing"}},
    {"choose_one_task", "steady", {"choose_one_task", "return_to_rhythm"}},
    {"return_to_rhythm", "warm", {"return_to_rhythm", "choose_one_task"}},
    {"soft_landing", "soft", {"soft_landing", "start_small"}},
}};
// Same Sunday-first order as the focus table. ParseMorningBank reads both with one index, so a
// moved row would give a day another day's structure: index 5, Friday, yields soft_landing with a
// warm tone.
constexpr std::array<PackStructure, 7> kTinyWeekdays = {{
    {"start_small", "soft", {"start_small", "soft_landing"}},
    {"start_small", "warm", {"start_small", "soft_landing"}},
    {"return_to_rhythm", "warm", {"return_to_rhythm", "start_small"}},
    {"start_small", "soft", {"start_small", "reduce_pressure"}},
    {"return_to_rhythm", "steady", {"return_to_rhythm", "start_small"}},
    {"soft_landing", "warm", {"soft_landing", "return_to_rhythm"}},
    {"start_small", "soft", {"start_small", "soft_landing"}},
}};

// The mood string is both the JSON key of the texts and the key in the bank's mood maps.
struct MoodStructure {
  std::string_view mood;
  PackStructure focus, tiny;
};
// Row order does not affect the bank, whose maps are keyed by mood. The moods must match
// MorningMoods, though: CheckMorningBank reports one that is listed there but absent here as
// missing.
constexpr std::array<MoodStructure, 4> kMoodPacks = {{
    {kMoodHeavyStart,
     {"reduce_pressure", "soft", {"reduce_pressure", "choose_one_task"}},
     {"start_small", "soft", {"reduce_pressure", "start_small"}}},
    {kMoodScattered,
     {"choose_one_task", "steady", {"reduce_scatter", "choose_one_task"}},
     {"choose_one_task", "steady", {"reduce_scatter", "choose_one_task"}}},
    {kMoodLowEnergy,
     {"start_small", "soft", {"reassure_low_energy", "start_small"}},
     {"start_small", "soft", {"reassure_low_energy", "start_small"}}},
    {kMoodGentleReentry,
     {"return_to_rhythm", "warm", {"return_to_rhythm", "soft_landing"}},
     {"soft_landing", "warm", {"soft_landing", "return_to_rhythm"}}},
}};

using Json = nlohmann::json;

// An absent key gives an empty list, but a value of the wrong type is an error, so gaps and
// malformed texts stay apart. The place only serves the message, as in "focus.monday.titles: not a
// list".
Result<std::vector<std::string>> ReadList(const Json& pack, const char* key,
                                          const std::string& where) {
  std::vector<std::string> out;
  auto it = pack.find(key);
  if (it == pack.end()) return out;
  if (!it->is_array()) return Error{where + "." + key + ": not a list"};
  for (const Json& v : *it) {
    if (!v.is_string()) return Error{where + "." + key + ": not a text"};
    out.push_back(v.get<std::string>());
  }
  return out;
}

// Fills the texts of one pack from its JSON object (absent: stays empty).
Status ReadPack(const Json& section, const char* key, const std::string& where, bool with_titles,
                morningContentPack& pack) {
  auto it = section.find(key);
  if (it == section.end()) return Ok();
  // A JSON null counts as present, so "monday": null is an error and not a gap.
  if (!it->is_object()) return Error{where + ": not an object"};
  struct Field {
    const char* key;
    std::vector<std::string>* list;
  };
  std::vector<Field> fields = {{"leads", &pack.Leads},
                               {"closers", &pack.Closers},
                               {"primaryLabels", &pack.PrimaryLabels},
                               {"secondaryLabels", &pack.SecondaryLabels}};
  // For mood packs a "titles" key in the JSON is never looked at, so their Titles stay empty, as
  // kMoodPackShape expects.
  if (with_titles) fields.insert(fields.begin(), Field{"titles", &pack.Titles});
  for (const Field& f : fields) {
    auto list = ReadList(*it, f.key, where);
    // Lists read earlier are already stored in the pack at this point; ParseMorningBank drops the
    // whole bank on error, so no half-filled pack gets out.
    if (!list) return list.error();
    *f.list = std::move(*list);
  }
  return Ok();
}

morningContentPack Structured(const PackStructure& s, const char* primary_value,
                              const char* secondary_value) {
  morningContentPack p;
  p.JobToBeDone = s.job;
  p.ToneFamily = s.tone;
  p.ContentClusters = {s.clusters[0], s.clusters[1]};
  p.PrimaryValue = primary_value;
  p.SecondaryValue = secondary_value;
  return p;
}

// A section of the wrong type is treated like an absent one: "focus": 3 leads to empty packs, not
// to an error. The pointer refers into root and must not outlive it.
const Json* Section(const Json& root, const char* key) {
  auto it = root.find(key);
  return it == root.end() || !it->is_object() ? nullptr : &*it;
}

// Appends each mismatch instead of stopping at the first, so one call shows a translator all the
// gaps of a pack.
void CheckPack(const morningContentPack& p, const morningPackShape& shape, const std::string& where,
               std::vector<std::string>& problems) {
  auto check = [&](const std::vector<std::string>& list, size_t want, const char* what) {
    if (list.size() != want)
      problems.push_back(where + ": " + std::to_string(list.size()) + " " + what + ", want " +
                         std::to_string(want));
    // Runs even when the count is wrong: two titles, one of them blank, give two problems against
    // a shape of three. Spaces, tabs and newlines alone count as empty.
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].find_first_not_of(" \t\n") == std::string::npos)
        problems.push_back(where + ": " + what + " " + std::to_string(i) + " is empty");
  };
  check(p.Titles, shape.titles, "titles");
  check(p.Leads, shape.leads, "leads");
  check(p.Closers, shape.closers, "closers");
  check(p.PrimaryLabels, shape.primary, "primary labels");
  check(p.SecondaryLabels, shape.secondary, "secondary labels");
}

}  // namespace

std::string_view WeekdayName(int weekday) {
  // The remainder of a negative number is not positive in C++: -1 % 7 is -1, then adding 7 and
  // reducing again gives 6, Saturday. A weekday of 7 wraps to 0, Sunday.
  return kWeekdayNames[static_cast<size_t>(((weekday % 7) + 7) % 7)];
}

const std::vector<std::string>& MorningMoods() {
  static const std::vector<std::string> moods = {
      std::string(kMoodLowEnergy), std::string(kMoodScattered), std::string(kMoodHeavyStart),
      std::string(kMoodGentleReentry)};
  return moods;
}

Result<morningLocaleBank> ParseMorningBank(std::string_view json_text) {
  // With exceptions off, malformed input comes back as a discarded value, which the next line
  // turns into an error result.
  Json root = Json::parse(json_text.begin(), json_text.end(), nullptr, /*allow_exceptions=*/false);
  if (root.is_discarded() || !root.is_object()) return Error{"morning texts: not a JSON object"};

  morningLocaleBank bank;
  // A missing or non-string value becomes an empty string here and shows up as a problem only in
  // CheckMorningBank.
  auto text = [&](const char* key) -> std::string {
    auto it = root.find(key);
    return it != root.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  bank.DefaultPrimary = text("defaultPrimary");
  bank.DefaultSecondary = text("defaultSecondary");
  bank.Eyebrow = text("eyebrow");

  // Stands in for an absent section: ReadPack finds no key in it and succeeds, leaving a pack with
  // structure but no texts.
  const Json empty = Json::object();
  const Json* focus = Section(root, "focus");
  const Json* tiny = Section(root, "tinyStart");
  const Json* focus_moods = Section(root, "focusMoods");
  const Json* tiny_moods = Section(root, "tinyStartMoods");
  // All seven days get a pack whatever the JSON holds, so looking up 0 to 6 succeeds in any bank
  // returned from here.
  for (int d = 0; d < 7; ++d) {
    const size_t i = static_cast<size_t>(d);
    morningContentPack f = Structured(kFocusWeekdays[i], "steady_rhythm", "clear_head");
    morningContentPack t = Structured(kTinyWeekdays[i], "energy_received", "gentle_energy");
    if (auto st = ReadPack(focus ? *focus : empty, kWeekdayKeys[i],
                           std::string("focus.") + kWeekdayKeys[i], true, f);
        !st)
      return st.error();
    if (auto st = ReadPack(tiny ? *tiny : empty, kWeekdayKeys[i],
                           std::string("tinyStart.") + kWeekdayKeys[i], true, t);
        !st)
      return st.error();
    bank.focusBank[d] = std::move(f);
    bank.tinyStartBank[d] = std::move(t);
  }
  for (const MoodStructure& m : kMoodPacks) {
    const std::string mood(m.mood);
    // Mood packs carry no values of their own: the weekday pack's stay.
    morningContentPack f = Structured(m.focus, "", "");
    morningContentPack t = Structured(m.tiny, "", "");
    if (auto st = ReadPack(focus_moods ? *focus_moods : empty, mood.c_str(), "focusMoods." + mood,
                           false, f);
        !st)
      return st.error();
    if (auto st = ReadPack(tiny_moods ? *tiny_moods : empty, mood.c_str(), "tinyStartMoods." + mood,
                           false, t);
        !st)
      return st.error();
    bank.focusMoods[mood] = std::move(f);
    bank.tinyStartMoods[mood] = std::move(t);
  }
  return bank;
}

std::vector<std::string> CheckMorningBank(const morningLocaleBank& bank) {
  std::vector<std::string> problems;
  if (bank.DefaultPrimary.empty()) problems.push_back("defaultPrimary is empty");
  if (bank.DefaultSecondary.empty()) problems.push_back("defaultSecondary is empty");
  if (bank.Eyebrow.empty()) problems.push_back("eyebrow is empty");
  for (int d = 0; d < 7; ++d) {
    const std::string day(WeekdayName(d));
    for (const auto& [name, packs] :
         {std::pair{"focus ", &bank.focusBank}, std::pair{"tiny start ", &bank.tinyStartBank}}) {
      // Banks from ParseMorningBank have every day, so this branch matters for banks put together
      // in another way.
      auto it = packs->find(d);
      if (it == packs->end())
        problems.push_back(name + day + ": missing");
      else
        CheckPack(it->second, kWeekdayPackShape, name + day, problems);
    }
  }
  for (const std::string& mood : MorningMoods()) {
    for (const auto& [name, packs] : {std::pair{"focus mood ", &bank.focusMoods},
                                      std::pair{"tiny start mood ", &bank.tinyStartMoods}}) {
      auto it = packs->find(mood);
      if (it == packs->end())
        problems.push_back(name + mood + ": missing");
      else
        CheckPack(it->second, kMoodPackShape, name + mood, problems);
    }
  }
  return problems;
}

const std::map<std::string, morningLocaleBank>& MorningBanks() {
  // Initialisation of a local static runs once even when several threads arrive together, and the
  // map is const afterwards, so readers need no lock.
  static const std::map<std::string, morningLocaleBank> banks = [] {
    std::map<std::string, morningLocaleBank> out;
    for (const auto& [locale, text] : EmbeddedMorningTexts()) {
      auto bank = ParseMorningBank(text);
      if (!bank) {
        Logf("morning texts %s: %s", locale.c_str(), bank.error().message.c_str());
        // One unreadable language is skipped so that the others still load; FindMorningBank then
        // returns null for it.
        continue;
      }
      out.emplace(locale, std::move(*bank));
    }
    return out;
  }();
  return banks;
}

const morningLocaleBank* FindMorningBank(std::string_view locale) {
  const auto& banks = MorningBanks();
  // The map's default comparison cannot look up a string_view, hence the copy. The match is exact:
  // "en" does not find "en-US".
  auto it = banks.find(std::string(locale));
  return it == banks.end() ? nullptr : &it->second;
}

}  // namespace lumivane::engine
