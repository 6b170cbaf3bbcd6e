/*
 * Adds three separately capped parts into one whole-number score, where the work time and the two
 * intervals decide how many breaks count as full marks.
 */
#include "engine/score.h"

#include <algorithm>

namespace lumivane::engine {

int totalHealthScore(int64_t work_seconds, int stands, int eye_breaks, int sitting_interval_min,
                     int eye_interval_min) {
  if (work_seconds < 300) return 50;
  const int64_t m = work_seconds / 60;
  const int64_t is = sitting_interval_min < 1 ? 45 : sitting_interval_min;
  const int64_t ie = eye_interval_min < 1 ? 20 : eye_interval_min;
  // Whole intervals only: 30 minutes at 45 expects 0 stands and earns the full 50 points, and the
  // zero check keeps the division below valid.
  const int64_t expected_stands = m / is;
  const int64_t expected_eyes = m / ie;
  const double movement =
      expected_stands == 0
          ? 50.0
          : 50.0 *
                std::min(static_cast<double>(stands) / static_cast<double>(expected_stands), 1.0);
  const double eye =
      expected_eyes == 0
          ? 30.0
          : 30.0 *
                std::min(static_cast<double>(eye_breaks) / static_cast<double>(expected_eyes), 1.0);
  const double activity = 20.0 * std::min(static_cast<double>(m) / 120.0, 1.0);
  return static_cast<int>(std::min(movement + eye + activity, 100.0));
}

}  // namespace lumivane::engine
