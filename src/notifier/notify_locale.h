#pragma once

// Per-language texts of the main program's cards and of the status-bar menu:
// one notifyLocale record for each of "vi-VN" (the default), "en-US",
// "es-ES", "zh-CN", "ja-JP" and "ko-KR".

#include <string>
#include <string_view>
#include <vector>

namespace lumivane::notifier {

struct waterVariant {
  std::string title;
  std::string msg;
};

struct notifyLocale {
  std::string TrayDefault, TrayDNDOn, TrayDNDMin, TrayOpen, TrayDNDLabel, TrayDND30m, TrayDND1h,
      TrayDNDIndef, TrayQuit, TrayOpenTip, TrayDNDTip, TrayDND30mTip, TrayDND1hTip, TrayDNDIndefTip,
      TrayQuitTip;
  std::string ZeroSec, FmtSec, FmtMin, FmtMinSec;
  std::string InfoEyebrow, Skip;
  std::string EyeEyebrow, EyePrimary, StressEyebrow, StressPrimary, SitEyebrow, SitPrimary,
      BreakSecondary;
  std::string EyeCountdownTitle, EyeAlertTitle, EyeLookMsg, EyeScreenMsg;
  std::string StressCountdownTitle, StressAlertTitle, StressMsg;
  std::string SitCountdownTitle, SitAlertTitle, SitStandMsg, SitWalkMsg;
  std::vector<std::string> WaterRewards;
  std::vector<waterVariant> WaterMorning, WaterAfternoon, WaterReminder;
  std::string WaterEyebrow, WaterPrimary, WaterSecondary;
};

// The six language tags, default first.
const std::vector<std::string>& SupportedLanguages();

// The record for exactly this tag, else the "vi-VN" record.
const notifyLocale& NotifyLocaleFor(std::string_view tag);

// Fills a text template: the n-th "%s" gets the n-th text, the n-th "%d"
// the n-th number, "%%" is a percent sign. Placeholders without a value and
// any other "%" sequence stay as they are, so a template can never read
// beyond the values given.
std::string FormatTemplate(std::string_view tmpl, std::initializer_list<std::string_view> texts,
                           std::initializer_list<int> numbers = {});

}  // namespace lumivane::notifier

namespace lumivane::notifier {

// A duration in the language's words: ZeroSec for 0 or less, FmtSec below a
// minute, FmtMinSec when seconds remain, else FmtMin.
std::string fmtDuration(int seconds, std::string_view language);

}  // namespace lumivane::notifier
