#pragma once

// The engine's memory of the morning prompt: today's prompt and the five
// minutes that judge it, the signals of the last ticks and what the debug
// view shows. Plain values; the engine holds them and changes them with its
// lock held.

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "common/clock.h"
#include "engine/morning_intervention.h"

namespace lumivane::engine {

// Today's prompt; partly restored at load.
struct MorningPromptState {
  std::string ShownDate;
  TimePoint ShownAt{};
  std::string ShownID;
  // The prompt being judged, until ObserveEnd, and its working ticks.
  std::string ObserveID;
  TimePoint ObserveEnd{};
  int WorkTicks = 0;

  // Stops judging the observed prompt.
  void EndObservation() {
    ObserveID.clear();
    ObserveEnd = TimePoint{};
    WorkTicks = 0;
  }
};

// The signals of the last three ticks.
struct MorningSignalRing {
  std::array<int, 3> Idle{}, Keys{}, Clicks{};
  std::array<std::string, 3> Apps{};
  // Ticks seen since the last clear.
  int Count = 0;

  void Push(const morningSignalSnapshot& s) {
    const size_t slot = static_cast<size_t>(Count % 3);
    Idle[slot] = s.IdleSec;
    Keys[slot] = s.KeysPerMin;
    Clicks[slot] = s.ClicksPerMin;
    Apps[slot] = s.AppCategory;
    ++Count;
  }
  void Clear() { *this = MorningSignalRing{}; }
  // The remembered ticks, oldest first.
  std::vector<morningSignalSnapshot> Snapshots() const {
    const int n = std::min(Count, 3);
    std::vector<morningSignalSnapshot> out;
    for (int j = Count - n; j < Count; ++j) {
      const size_t slot = static_cast<size_t>(j % 3);
      out.push_back({Idle[slot], Keys[slot], Clicks[slot], Apps[slot]});
    }
    return out;
  }
};

struct MorningState {
  MorningPromptState Prompt;
  MorningSignalRing Signals;
  // The last tick's mood and signals and why no prompt showed (debug view).
  std::string LastMood;
  morningSignalSnapshot Last;
  std::vector<std::string> LastBlockReasons;
  // Preview key (type|profession|mood|date) → the last 12 template ids shown.
  std::map<std::string, std::vector<std::string>> DebugRecent;
};

}  // namespace lumivane::engine
