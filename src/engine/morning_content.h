#pragma once

// The morning prompt's content banks: one per language, each with a pack of
// texts per weekday and per mood for both intervention types. The texts live
// in one JSON file per language (src/engine/morning_texts/<locale>.json),
// compiled into the program; the structure every bank shares (job to be done,
// tone family, content clusters and action values of each pack) is fixed here
// so that a translator only ever edits texts.
//
// Thread safety: the banks are built once, on first use, and never change;
// any thread may read them.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace lumivane::engine {

// Moods, in the order the detector scans them.
inline constexpr std::string_view kMoodLowEnergy = "low_energy";
inline constexpr std::string_view kMoodScattered = "scattered";
inline constexpr std::string_view kMoodHeavyStart = "heavy_start";
inline constexpr std::string_view kMoodGentleReentry = "gentle_reentry";

inline constexpr std::string_view kMorningFocus = "focus";
inline constexpr std::string_view kMorningTinyStart = "tiny_start";

// One block of content.
struct morningContentPack {
  std::string JobToBeDone;
  std::string ToneFamily;
  std::vector<std::string> ContentClusters;
  std::vector<std::string> Titles, Leads, Closers, PrimaryLabels, SecondaryLabels;
  std::string PrimaryValue, SecondaryValue;
};

// The content of one language. Weekday keys: Sunday = 0 … Saturday = 6.
struct morningLocaleBank {
  std::map<int, morningContentPack> focusBank, tinyStartBank;
  std::map<std::string, morningContentPack> focusMoods, tinyStartMoods;
  std::string DefaultPrimary, DefaultSecondary, Eyebrow;
};

// How many texts of each kind a complete pack holds.
struct morningPackShape {
  size_t titles, leads, closers, primary, secondary;
};
inline constexpr morningPackShape kWeekdayPackShape{3, 3, 4, 3, 3};
inline constexpr morningPackShape kMoodPackShape{0, 3, 4, 2, 2};

// "Sunday" … "Saturday".
std::string_view WeekdayName(int weekday);
// The four moods, scanning order.
const std::vector<std::string>& MorningMoods();

// Reads one language's texts (the JSON form of the files above) into a bank
// carrying the shared structure. Packs or lists missing from the text stay
// empty; a text that is not JSON of the expected shape is an error.
Result<morningLocaleBank> ParseMorningBank(std::string_view json_text);

// Every way in which a bank differs from a complete one ("focus Monday:
// 2 titles, want 3"); empty when complete.
std::vector<std::string> CheckMorningBank(const morningLocaleBank& bank);

// The built-in banks by locale code ("vi-VN", "en-US", "es-ES", "ja-JP",
// "ko-KR", "zh-CN"). A language whose text cannot be read is left out (and
// logged once).
const std::map<std::string, morningLocaleBank>& MorningBanks();
// The bank of exactly that locale, or null.
const morningLocaleBank* FindMorningBank(std::string_view locale);

// The raw texts compiled into the program: locale code → JSON text.
const std::map<std::string, std::string_view>& EmbeddedMorningTexts();

}  // namespace lumivane::engine
