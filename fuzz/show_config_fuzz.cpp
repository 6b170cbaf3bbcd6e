// A card request as the helper handles it: one line decoded, resolved into a
// ShowConfig with its localised defaults, then the card's own behaviour (its
// timers and its one result) run to the end on a clock driven by hand.
//
// Input: one line of the popup link, as the main program would send it.
//
// Checked beyond "no crash":
// - resolution is deterministic and normalises what the cards rely on:
//   mode, variant and placement are among the known ones, the type is lower
//   case, the id is the request's (or a fresh 36-character one), texts the
//   request did not give are filled in, a detail is never empty;
// - the card never asks for a timer in the past, reports exactly one result
//   when its timers run out, and its clock text and progress stay sane.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "manual_timers.h"
#include "notifier/pipe_msg.h"
#include "notify/card_theme.h"
#include "notify/notify_view_model.h"
#include "notify/show_config.h"

namespace {

using lumivane::link::DecodePipeMsg;
using lumivane::link::PipeMsg;
using namespace lumivane::notify;
using lumivane::fuzz::ManualTimers;

bool IsClockText(const std::string& s) {
  const size_t colon = s.find(':');
  if (colon == std::string::npos || colon < 2 || s.size() - colon != 3) return false;
  for (size_t i = 0; i < s.size(); ++i)
    if (i != colon && (s[i] < '0' || s[i] > '9')) return false;
  return true;
}

void CheckConfig(const PipeMsg& msg, const ShowConfig& c) {
  FUZZ_CHECK(NotifyModeFromText(NotifyModeText(c.mode)) == c.mode);
  FUZZ_CHECK(c.variant == "warning" || c.variant == "achievement" ||
             c.variant == "smart_suggestion" || c.variant == "gentle_reminder");
  FUZZ_CHECK(c.placement == "default" || c.placement == "elevated");
  for (char ch : c.notifyType) FUZZ_CHECK(!(ch >= 'A' && ch <= 'Z'));
  if (msg.id) {
    FUZZ_CHECK(c.id == *msg.id);
  } else {
    FUZZ_CHECK(c.id.size() == 36);
  }
  const std::pair<const std::optional<std::string>*, const std::string*> texts[] = {
      {&msg.eyebrow, &c.eyebrow}, {&msg.title, &c.title},         {&msg.message, &c.message},
      {&msg.primary, &c.primary}, {&msg.secondary, &c.secondary}, {&msg.skip, &c.skip}};
  for (const auto& [given, resolved] : texts) {
    if (*given) {
      FUZZ_CHECK(*resolved == **given);
    } else {
      FUZZ_CHECK(!resolved->empty());
    }
  }
  FUZZ_CHECK(!c.detail || !c.detail->empty());
  FUZZ_CHECK(CardHeight(c.mode) > 0);
  (void)VariantTheme::get(c.variant);
  FUZZ_CHECK(typeEmoji(c.notifyType) != nullptr);
}

void RunCard(const ShowConfig& config) {
  ManualTimers timers;
  int results = 0;
  int last_code = -1;
  auto vm = NotifyViewModel::Create(
      config,
      [&](int code) {
        ++results;
        last_code = code;
      },
      timers);
  int changes = 0;
  vm->onChange = [&] {
    ++changes;
    FUZZ_CHECK(vm->progress() >= 0 && vm->progress() <= 1);
    FUZZ_CHECK(vm->secondsLeft() >= 1);
    FUZZ_CHECK(IsClockText(vm->ClockText()));
  };
  FUZZ_CHECK(IsClockText(vm->ClockText()));
  vm->armTimers();
  vm->armTimers();  // a second call must not start a second set of timers
  // A countdown ticks once a second; let a long one run for a while, then
  // stop it by hand as its skip button would.
  if (!timers.RunAll(600)) vm->send(1);
  timers.RunAll(600);
  FUZZ_CHECK(results == 1);
  FUZZ_CHECK(vm->dismissed());
  if (config.mode == NotifyMode::kAlert) FUZZ_CHECK(last_code == 2);
  if (config.mode == NotifyMode::kInfo) FUZZ_CHECK(last_code == 0);
  vm->send(0);
  FUZZ_CHECK(results == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  auto decoded = DecodePipeMsg(line);
  if (!decoded) return 0;
  const PipeMsg& msg = *decoded;

  const ShowConfig config = ShowConfig::from(msg);
  CheckConfig(msg, config);
  if (msg.id) FUZZ_CHECK(ShowConfig::from(msg) == config);
  RunCard(config);
  return 0;
}
