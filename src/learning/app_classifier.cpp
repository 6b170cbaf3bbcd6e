/*
 * Maps names and input rates to work categories through ordered comparisons, without shared state.
 * Process names are cleaned for lookup, a recognised coarse category is refined by the key and
 * click rates where it needs to be, and other values fall through to rules on behaviour alone.
 * Both tables return at their first match, so the order of the tests is part of the result.
 */
#include "learning/app_classifier.h"

#include <cctype>

#include "common/strings.h"

namespace lumivane::learning {

namespace {

Classification Make(std::string_view category, double confidence, std::string_view source) {
  return Classification{std::string(category), confidence, std::string(source)};
}

}  // namespace

std::string DisplayName(std::string_view category) {
  if (category == "development") return "Lập trình";
  if (category == "design") return "Thiết kế";
  if (category == "master_data") return "Nhập liệu";
  if (category == "writing") return "Viết lách";
  if (category == "reading") return "Đọc / Duyệt web";
  if (category == "meeting") return "Cuộc họp";
  if (category == "communication") return "Giao tiếp";
  return "Khác";
}

std::string FeedbackLabel(std::string_view category) {
  if (category == "other") return "chưa rõ nhóm";
  return DisplayName(category);
}

std::string normalizeProcessName(std::string_view name) {
  std::string s = TrimSpace(name);
  // Runs after trimming, so " /usr/bin/Foo " becomes "Foo"; a name ending in a slash becomes
  // empty.
  if (const size_t slash = s.find_last_of('/'); slash != std::string::npos) s.erase(0, slash + 1);
  s = ToLowerAscii(std::move(s));
  // Needs the lower-casing above, or "Lumivane-notify" would not match.
  if (s.rfind("lumivane", 0) == 0) return {};
  return s;
}

std::string normalizeTitleCategory(std::string_view category) {
  std::string s = ToLowerAscii(TrimSpace(category));
  if (s.empty() || s == "unknown") return "other";
  return s;
}

std::string displayNameFromProcess(std::string_view process_name) {
  std::string s(process_name);
  auto strip = [&s](std::string_view suffix) {
    if (s.size() >= suffix.size() &&
        s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0)
      s.erase(s.size() - suffix.size());
  };
  strip(".exe");
  strip(".EXE");
  // The cast matters because toupper is undefined for negative char values, which UTF-8 bytes can
  // give.
  if (!s.empty()) s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  return s;
}

Classification Classify(std::string_view t, double keys, double clicks, double session_minutes) {
  if (t == "coding") return Make("development", 0.9, kSourceTitle);
  if (t == "design") return Make("design", 0.9, kSourceTitle);
  if (t == "office") {
    // At 80 keys and 12 clicks both tests fail and the weaker 0.7 answer below applies.
    if (clicks >= 12 && keys >= 10 && keys < 80) return Make("master_data", 0.8, kSourceTitle);
    if (keys >= 50 && clicks < 10) return Make("writing", 0.78, kSourceTitle);
    return Make("master_data", 0.7, kSourceTitle);
  }
  if (t == "browser") {
    // Comes first, so 50 keys with 30 clicks is writing here, while office also demands fewer than
    // 10 clicks.
    if (keys >= 50) return Make("writing", 0.65, kSourceTitle);
    if (clicks >= 12 && keys >= 10) return Make("master_data", 0.62, kSourceTitle);
    return Make("reading", 0.75, kSourceTitle);
  }
  if (t == "communication") return Make("communication", 0.9, kSourceTitle);
  return classifyByBehavior(keys, clicks, session_minutes);
}

// The ranges overlap: 60 keys, 5 clicks and 10 minutes fit both the first and the writing row, and
// the first wins.
Classification classifyByBehavior(double keys, double clicks, double session) {
  if (keys >= 55 && clicks < 18) return Make("development", 0.72, kSourceRule);
  if (clicks >= 12 && keys >= 10 && keys < 80 && session >= 10)
    return Make("master_data", 0.68, kSourceRule);
  if (keys >= 35 && clicks < 12 && session >= 8) return Make("writing", 0.65, kSourceRule);
  if (clicks >= 25 && keys < 30) return Make("design", 0.63, kSourceRule);
  if (keys < 8 && clicks < 8 && session >= 20) return Make("meeting", 0.6, kSourceRule);
  if (keys < 15 && clicks < 12 && session >= 5) return Make("reading", 0.58, kSourceRule);
  if (session < 15 && (keys > 5 || clicks > 5)) return Make("communication", 0.55, kSourceRule);
  // Reached, for example, by 20 keys and no clicks over 30 minutes: too many keys for reading, too
  // long for communication.
  return Make("other", 0, kSourceRule);
}

}  // namespace lumivane::learning
