#pragma once

// The day's health score, 0–100: movement breaks (50 points), eye breaks
// (30) and active work time (20).

#include <cstdint>

namespace lumivane::engine {

// Work seconds, breaks credited today and the sitting and eye intervals in
// minutes (below 1: 45 and 20). Under five minutes of work the score is 50.
int totalHealthScore(int64_t work_seconds, int stands, int eye_breaks, int sitting_interval_min,
                     int eye_interval_min);

}  // namespace lumivane::engine
