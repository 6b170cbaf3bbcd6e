#pragma once

// The morning activation prompt's decisions, as pure functions: the morning
// window, the quiet-enough test, mood detection from the last ticks, the
// choice of intervention type from earlier mornings, and the choice of a
// message template out of a content bank. HealthService holds the state and
// calls these on its tick (morning_service.cpp).

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "engine/morning_content.h"
#include "model/events.h"

namespace lumivane::engine {

// One tick's activity.
struct morningSignalSnapshot {
  int IdleSec = 0;
  int KeysPerMin = 0;
  int ClicksPerMin = 0;
  std::string AppCategory;
};

// The known mood, or "gentle_reentry" for anything else.
std::string normalizeMorningMood(std::string_view mood);

// Today's window around the start of work: from 15 minutes before to 45
// minutes after the start hour (8 when both hours are 0), ends included,
// in local time.
bool isMorningWindow(TimePoint t, int work_start_hour, int work_end_hour);

// Categories in which typing means the user is already at work.
bool isMorningFocusCategory(std::string_view category);

// The user still looks like warming up: idle 90 s or more, or light input
// (and lighter still in a focus application).
bool morningInputQuietEnough(const morningSignalSnapshot& s);

// The tick shows work for the activation judgement.
bool isMorningWorkTick(const morningSignalSnapshot& s);

struct morningMoodDecision {
  std::string Mood;
  int Margin = 0;
  std::map<std::string, int> Scores;
};
// Snapshots oldest first (at most three are meant); none gives
// "gentle_reentry".
morningMoodDecision detectMorningMoodDecision(const std::vector<morningSignalSnapshot>& snaps);

// One earlier prompt as the learner sees it.
struct morningPromptHistorySignal {
  std::string TemplateID;
  std::string InterventionType;
  std::string Mood;
  std::string JobToBeDone;
  std::string ToneFamily;
  std::vector<std::string> ContentClusters;
  std::string ActionTaken;
  std::string ActionValue;
  bool ActivationSuccess = false;
  TimePoint ShownAt{};
};

// Skip today's prompt when the two newest events (of the last 7 days,
// newest first) were both dismissed.
bool shouldSkipMorningPromptFromHistory(const std::vector<model::MorningPromptEvent>& events);

struct morningTemplateMetadata {
  std::string JobToBeDone;
  std::string ToneFamily;
  std::vector<std::string> ContentClusters;
};
// What a prompt of that type and mood shown at shown_at (zero: now) was about,
// from the structure of the bank.
morningTemplateMetadata resolveMorningTemplateMetadata(const morningLocaleBank& bank,
                                                       std::string_view type, std::string_view mood,
                                                       TimePoint shown_at, TimePoint now);

// Events (newest first) as history signals, at most `limit`.
std::vector<morningPromptHistorySignal> morningHistorySignalsFromEvents(
    const morningLocaleBank& bank, const std::vector<model::MorningPromptEvent>& events,
    size_t limit, TimePoint now);

// Weight of the signal at position i (0 = newest).
int morningHistorySignalWeight(size_t i, TimePoint shown_at, TimePoint now);

struct morningTypeDecision {
  std::string Type;
  std::string DefaultType;
  int Margin = 0;
  int FocusScore = 0;
  int TinyStartScore = 0;
};
// "focus" for developers, analysts and traders, else "tiny_start"; history
// that rewarded the other type moves the choice.
morningTypeDecision chooseMorningInterventionTypeDecision(
    std::string_view profession, const std::vector<morningPromptHistorySignal>& signals,
    TimePoint now);

// Weekday pack (base) with the mood pack laid over it.
morningContentPack mergeMorningContentPack(const morningContentPack& base,
                                           const morningContentPack& overlay);

struct morningMessageTemplate {
  std::string ID;
  std::string JobToBeDone;
  std::string ToneFamily;
  std::vector<std::string> ContentClusters;
  std::string Title;
  std::string Message;
  std::string PrimaryLabel;
  std::string PrimaryValue;
  std::string SecondaryLabel;
  std::string SecondaryValue;
};

// What a pick depends on besides the bank.
struct morningPickInput {
  std::string Prefix;  // "focus" / "tiny", or "focus_vi-VN" style for the popup texts
  std::string Type;
  std::string Profession;
  std::string Mood;
  TimePoint Now{};  // weekday, date and signal ages
  std::vector<std::string> RecentIDs;
  std::vector<morningPromptHistorySignal> Signals;
};

// The best-scoring template of today's pack merged with the mood pack; an
// empty template (ID "") when neither today's nor Monday's pack is complete.
morningMessageTemplate pickMorningTemplateWithSignals(const morningLocaleBank& bank,
                                                      const morningPickInput& in);

// 32-bit FNV-1a over the parts, each followed by '|'.
uint32_t morningTieHash(const std::vector<std::string_view>& parts);

struct MorningText {
  std::string Title, Message, PrimaryLabel, SecondaryLabel;
};
// The popup's texts in a language (vi-VN when it has no bank): a pick without
// history, stable for the whole day of t. Four empty strings when no bank or
// no complete pack is found. Any thread.
MorningText PickMorningText(std::string_view locale, std::string_view type, std::string_view mood,
                            TimePoint t);

}  // namespace lumivane::engine
