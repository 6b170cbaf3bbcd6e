// The desktop's do-not-disturb and a call the desktop reports, over whole
// scripted days: each holds reminders exactly as its in-program
// counterpart does (the program's own do-not-disturb; a communication
// application in front), and the status says which one holds them.

#include "engine/desktop_signals.h"

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "engine/testing/day_driver.h"

namespace lumivane::engine {
namespace {

using lumivane::testing::LocalTime;
using lumivane::testing::ScopedTimeZone;
using testing::DayDriver;
using testing::FakeTracker;

void Working(TimePoint, FakeTracker::State& s) {
  s.app = "Code";
  s.process = "code";
  s.category = "development";
  s.idle = 2;
  s.keys = 40;
  s.clicks = 15;
}

TEST(DesktopSignals, DesktopDoNotDisturbHoldsLikeTheProgramsOwn) {
  ScopedTimeZone tz("Asia/Ho_Chi_Minh");
  const TimePoint start = LocalTime(2026, 5, 4, 9, 0);
  const TimePoint on = LocalTime(2026, 5, 4, 9, 30), off = LocalTime(2026, 5, 4, 10, 30);
  const TimePoint end = LocalTime(2026, 5, 4, 11, 0);

  DayDriver own(start);
  own.store.profile = {"", "26_35", "banker", 8, 17};
  own.Bind();
  own.Tick();
  own.RunUntil(on, Working);
  own.svc->SetDNDMode("1h");
  own.RunUntil(end, Working);

  DayDriver desktop(start);
  desktop.store.profile = {"", "26_35", "banker", 8, 17};
  desktop.Bind();
  desktop.Tick();
  desktop.RunUntil(on, Working);
  desktop.svc->desktopSignals().SetDesktopDnd(true);
  desktop.RunUntil(on + std::chrono::minutes(1), Working);
  HealthStatus st = desktop.svc->GetStatus();
  EXPECT_TRUE(st.DesktopDnd);
  EXPECT_FALSE(st.DNDActive) << "the program's own setting is not changed";
  EXPECT_EQ(ToJson(st)["desktopDnd"], true);
  desktop.RunUntil(off - std::chrono::seconds(30), Working);
  desktop.svc->desktopSignals().SetDesktopDnd(false);
  desktop.RunUntil(end, Working);
  EXPECT_FALSE(desktop.svc->GetStatus().DesktopDnd);

  ASSERT_FALSE(own.AlertLines().empty());
  EXPECT_EQ(desktop.AlertLines(), own.AlertLines());
  for (const auto& a : desktop.alerts) {
    SCOPED_TRACE(a.at);
    EXPECT_TRUE(a.at < "09:30:00" || a.at >= "10:30:00");
  }
}

TEST(DesktopSignals, ACallIsAMeeting) {
  ScopedTimeZone tz("Asia/Ho_Chi_Minh");
  const TimePoint start = LocalTime(2026, 5, 4, 9, 0);
  const TimePoint call_from = LocalTime(2026, 5, 4, 10, 0), call_to = LocalTime(2026, 5, 4, 11, 0);
  auto in_call = [&](TimePoint now) { return now > call_from && now <= call_to; };
  auto quiet = [&](TimePoint now, FakeTracker::State& s) {
    s.app = "Figma";
    s.process = "figma";
    s.category = "design";
    s.idle = in_call(now) ? 20 : 2;
    s.keys = in_call(now) ? 2 : 30;
    s.clicks = in_call(now) ? 1 : 20;
  };

  // The call in a communication application in front...
  DayDriver app(start);
  app.store.profile = {"", "36_45", "designer", 8, 17};
  app.Bind();
  app.Tick();
  app.RunUntil(LocalTime(2026, 5, 4, 12, 0), [&](TimePoint now, FakeTracker::State& s) {
    quiet(now, s);
    if (in_call(now)) s.category = "communication";
  });

  // ...and the same call with the drawing program in front, known only
  // from the microphone in use.
  DayDriver mic(start);
  mic.store.profile = {"", "36_45", "designer", 8, 17};
  mic.Bind();
  mic.Tick();
  bool seen_in_call = false;
  mic.RunUntil(LocalTime(2026, 5, 4, 12, 0), [&](TimePoint now, FakeTracker::State& s) {
    quiet(now, s);
    mic.svc->desktopSignals().SetInCall(in_call(now));
    if (in_call(now) && now > call_from + std::chrono::minutes(1))
      seen_in_call = seen_in_call || mic.svc->GetStatus().InCall;
  });
  EXPECT_TRUE(seen_in_call);
  EXPECT_FALSE(mic.svc->GetStatus().InCall);

  ASSERT_FALSE(app.AlertLines().empty());
  EXPECT_EQ(mic.AlertLines(), app.AlertLines());
  // Nothing from five minutes into the call to its end; the after-meeting
  // sitting reminder right after it.
  for (const auto& a : mic.alerts) {
    SCOPED_TRACE(a.at);
    EXPECT_FALSE(a.at > "10:05:00" && a.at <= "11:00:00");
  }
}

}  // namespace
}  // namespace lumivane::engine
