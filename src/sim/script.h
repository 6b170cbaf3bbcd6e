#pragma once

// A simulation script: JSON lines, read whole and checked before anything
// runs. The first line starts the day; every later line is one step.
//   {"start": "2026-03-02T08:00:00", "tz": "Europe/Berlin",
//    "profile": {"displayName": "", "ageGroup": "26_35", "profession": "developer"},
//    "workHours": [8, 17], "settings": {AppSettings}, "learning": false, "seed": 7,
//    "classifier": true}
//   {"ticks": 20, "idle": 0 | "away", "app": "code", "title": "Visual Studio Code",
//    "category": "coding", "fullscreen": false, "keysPerMin": 120, "clicksPerMin": 10}
//   {"sleep": 3600}
//   {"answer": "taken" | "ignored" | "snoozed", "afterSeconds": 10}
//   {"call": "SetDNDMode", "args": ["30m"]}
// Blank lines are skipped. Errors name the line: "line 3: ticks must be ...".

#include <cstdint>
#include <istream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/app_settings.h"
#include "common/result.h"

namespace lumivane::sim {

struct StartStep {
  std::string start;  // local "YYYY-MM-DDTHH:MM:SS" (or with Z / ±HH:MM)
  std::string tz;     // empty: the process's time zone
  std::optional<std::string> display_name, age_group, profession;
  std::optional<std::pair<int, int>> work_hours;
  std::optional<app::AppSettings> settings;
  std::optional<bool> learning;
  uint64_t seed = 1;
  // false: no application classifier; the tracker's category is the work's.
  bool classifier = true;
};

struct TicksStep {
  int ticks = 0;
  std::optional<int> idle;  // seconds
  bool idle_away = false;   // "away": idle grows by 30 s per tick
  std::optional<std::string> app, title, category;
  std::optional<bool> fullscreen;
  std::optional<int> keys_per_min, clicks_per_min;
};

struct SleepStep {
  int seconds = 0;
};

struct AnswerStep {
  std::string answer;  // "taken", "ignored", "snoozed"
  int after_seconds = 0;
};

struct CallStep {
  std::string op;
  nlohmann::json args = nlohmann::json::array();
};

struct Step {
  int line = 0;
  std::variant<TicksStep, SleepStep, AnswerStep, CallStep> what;
};

struct Script {
  int start_line = 0;
  StartStep start;
  std::vector<Step> steps;
};

// Reads and checks a whole script.
Result<Script> ParseScript(std::istream& in);

}  // namespace lumivane::sim
