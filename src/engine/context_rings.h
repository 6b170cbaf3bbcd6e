#pragma once

// Short memories of the tick's inputs: the key rates of the last three ticks
// and which of the last twenty ticks switched to another application. A
// plain value; the engine holds one and changes it with its lock held.

#include <algorithm>
#include <array>
#include <numeric>
#include <string>

namespace lumivane::engine {

struct ContextRings {
  std::array<int, 3> RecentKeyRates{};
  int KeyRateIdx = 0;
  std::array<bool, 20> AppSwitchBits{};
  int AppSwitchIdx = 0;
  std::string LastActiveProcess;

  void PushKeyRate(int keys_per_min) {
    RecentKeyRates[KeyRateIdx % 3] = keys_per_min;
    KeyRateIdx = (KeyRateIdx + 1) % 3;
  }
  int KeyRateSum() const {
    return std::accumulate(RecentKeyRates.begin(), RecentKeyRates.end(), 0);
  }
  void ClearKeyRates() {
    RecentKeyRates.fill(0);
    KeyRateIdx = 0;
  }
  // Notes the frontmost process of this tick; returns the switches among the
  // last twenty ticks.
  int PushProcess(const std::string& process) {
    const bool switched = !LastActiveProcess.empty() && LastActiveProcess != process;
    AppSwitchBits[AppSwitchIdx % 20] = switched;
    AppSwitchIdx = (AppSwitchIdx + 1) % 20;
    LastActiveProcess = process;
    return static_cast<int>(std::count(AppSwitchBits.begin(), AppSwitchBits.end(), true));
  }
};

}  // namespace lumivane::engine
