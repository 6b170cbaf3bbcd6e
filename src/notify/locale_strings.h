#pragma once

// The helper's default card texts in its six languages.

#include <string>
#include <string_view>

namespace lumivane::notify {

struct LocaleStrings {
  const char* titleEye;
  const char* titleSitting;
  const char* titleStress;
  const char* titleExercise;
  const char* titleAppFeedback;
  const char* messageEye;
  const char* messageSitting;
  const char* messageStress;
  const char* messageExercise;
  const char* messageAppFeedback;
  const char* acceptEye;
  const char* acceptSitting;
  const char* acceptStress;
  const char* acceptAppFeedback;
  const char* acceptDefault;
  const char* snoozeAppFeedback;
  const char* snoozeMorning;
  const char* snoozeDefault;
  const char* skip;
  const char* eyebrowWarning;
  const char* eyebrowAchievement;
  const char* eyebrowSmart;
  const char* eyebrowGentle;
  const char* eyebrowMorning;

  // By language tag, case-insensitive: "en-US"/"en", "ja-JP"/"ja",
  // "ko-KR"/"ko", "zh-CN"/"zh", "es-ES"/"es"; anything else is Vietnamese.
  static const LocaleStrings& get(std::string_view tag);
};

}  // namespace lumivane::notify
