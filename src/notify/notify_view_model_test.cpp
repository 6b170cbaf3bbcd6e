/*
 * Tests the card's timers and its single result against a hand-driven clock. Each test builds a
 * model on FakeTimers, collects reported codes in Results and moves time with Advance, so no test
 * really waits. The fake must outlive the model, which keeps a reference to it.
 */
#include "notify/notify_view_model.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace lumivane::notify {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// Time moves only when the test says so; due timers run in order.
class FakeTimers final : public TimerSource {
 public:
  void After(milliseconds delay, std::function<void()> fn) override {
    pending_.emplace(now_ + delay, std::move(fn));
  }
  void Advance(milliseconds by) {
    const milliseconds end = now_ + by;
    // The first entry is read anew each round because a callback may add timers that also fall
    // due. Advance(3s) on a countdown thus runs the ticks at 1, 2 and 3 s, though only the first
    // was pending at the start.
    while (!pending_.empty() && pending_.begin()->first <= end) {
      auto it = pending_.begin();
      // The clock stands at the timer's due time while it runs, so a follow-up timer counts from
      // there and not from the end of the step.
      now_ = it->first;
      // Taken out of the map before the call, because the callback may itself add entries through
      // After.
      auto fn = std::move(it->second);
      pending_.erase(it);
      fn();
    }
    now_ = end;
  }
  size_t Pending() const { return pending_.size(); }

 private:
  milliseconds now_{0};
  std::multimap<milliseconds, std::function<void()>> pending_;
};

ShowConfig Config(NotifyMode mode, int duration) {
  ShowConfig c = ShowConfig::from({.id = "v"});
  c.mode = mode;
  c.duration = duration;
  return c;
}

struct Results {
  std::vector<int> codes;
  // The returned function points back at this object, so Results must stay in place while the
  // model can still report.
  std::function<void(int)> fn() {
    return [this](int c) { codes.push_back(c); };
  }
};

TEST(NotifyViewModel, CountdownOfTwentyShowsEverySecondAndReportsZero) {
  FakeTimers timers;
  Results r;
  auto v = NotifyViewModel::Create(Config(NotifyMode::kCountdown, 20), r.fn(), timers);
  EXPECT_EQ(v->ClockText(), "00:20");
  EXPECT_EQ(v->progress(), 0);
  v->armTimers();
  // A step of zero still runs the timer armed with no delay, which sets progress to 1.
  timers.Advance(0ms);
  EXPECT_EQ(v->progress(), 1);  // the bar starts filling on the next turn
  std::vector<std::string> shown{v->ClockText()};
  for (int s = 1; s < 20; ++s) {
    timers.Advance(1s);
    shown.push_back(v->ClockText());
  }
  EXPECT_EQ(shown.front(), "00:20");
  EXPECT_EQ(shown[1], "00:19");
  EXPECT_EQ(shown.back(), "00:01");  // after 19 s
  EXPECT_TRUE(r.codes.empty());
  timers.Advance(1s);
  EXPECT_EQ(r.codes, std::vector<int>{0});
  EXPECT_EQ(v->ClockText(), "00:01");  // never shows 00:00
  EXPECT_EQ(timers.Pending(), 0u);
}

TEST(NotifyViewModel, ShortAndLongCountdowns) {
  // Durations 0 and 1 behave alike, since the model starts from at least one second.
  for (int d : {0, 1}) {
    SCOPED_TRACE(d);
    FakeTimers timers;
    Results r;
    auto v = NotifyViewModel::Create(Config(NotifyMode::kCountdown, d), r.fn(), timers);
    EXPECT_EQ(v->ClockText(), "00:01");
    v->armTimers();
    timers.Advance(999ms);
    EXPECT_TRUE(r.codes.empty());
    timers.Advance(1ms);
    EXPECT_EQ(r.codes, std::vector<int>{0});
  }
  FakeTimers timers;
  Results r;
  auto v = NotifyViewModel::Create(Config(NotifyMode::kCountdown, 90), r.fn(), timers);
  EXPECT_EQ(v->ClockText(), "01:30");
  v->armTimers();
  // 31 ticks take 90 down to 59, which crosses the minute boundary.
  timers.Advance(31s);
  EXPECT_EQ(v->ClockText(), "00:59");
}

TEST(NotifyViewModel, AlertExpiresWithTwoAndInfoWithZero) {
  {
    FakeTimers timers;
    Results r;
    auto v = NotifyViewModel::Create(Config(NotifyMode::kAlert, 90), r.fn(), timers);
    v->armTimers();
    timers.Advance(89s);
    EXPECT_TRUE(r.codes.empty());
    timers.Advance(1s);
    EXPECT_EQ(r.codes, std::vector<int>{2});
    // A button after expiry changes nothing.
    v->send(0);
    EXPECT_EQ(r.codes, std::vector<int>{2});
  }
  {
    FakeTimers timers;
    Results r;
    auto v = NotifyViewModel::Create(Config(NotifyMode::kInfo, 5), r.fn(), timers);
    v->armTimers();
    v->armTimers();  // only the first counts
    timers.Advance(5s);
    EXPECT_EQ(r.codes, std::vector<int>{0});
  }
}

TEST(NotifyViewModel, FirstResultWins) {
  FakeTimers timers;
  Results r;
  auto v = NotifyViewModel::Create(Config(NotifyMode::kAlert, 90), r.fn(), timers);
  v->armTimers();
  timers.Advance(10s);
  v->send(0);  // primary at 10 s
  EXPECT_TRUE(v->dismissed());
  timers.Advance(100s);  // the 90 s timer fires and does nothing
  v->send(2);
  EXPECT_EQ(r.codes, std::vector<int>{0});
}

TEST(NotifyViewModel, SkipStopsTheCountdown) {
  FakeTimers timers;
  Results r;
  int changes = 0;
  auto v = NotifyViewModel::Create(Config(NotifyMode::kCountdown, 20), r.fn(), timers);
  v->onChange = [&] { ++changes; };
  v->armTimers();
  timers.Advance(3s);
  EXPECT_EQ(v->ClockText(), "00:17");
  v->send(2);
  const int before = changes;
  // One tick is still pending after the skip. It fires at 4 s, sees the card dismissed and arms no
  // successor, so the queue ends empty and onChange stays quiet.
  timers.Advance(30s);
  EXPECT_EQ(r.codes, std::vector<int>{2});
  EXPECT_EQ(changes, before);
  EXPECT_EQ(timers.Pending(), 0u);
}

TEST(NotifyViewModel, TimersOutliveTheCardSafely) {
  FakeTimers timers;
  Results r;
  {
    auto v = NotifyViewModel::Create(Config(NotifyMode::kCountdown, 5), r.fn(), timers);
    v->armTimers();
  }
  // The model is gone, but its zero-delay and one-second timers are still queued. Both run, fail
  // to lock their weak pointers and do nothing.
  timers.Advance(10s);
  EXPECT_TRUE(r.codes.empty());
}

}  // namespace
}  // namespace lumivane::notify
