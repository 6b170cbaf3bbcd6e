/*
 * Checks the tray menu in two layers. The first tests call the menu model directly with made-up
 * statuses and compare modes, check marks, tooltips and entries. The others run a whole App on a
 * fake tray, a recording shell context and a port that keeps info cards; they click through the
 * callbacks the App registered and wait for the effect, since clicks are carried out on background
 * tasks. Shutting the App down waits for those tasks, so counts that must not grow further are
 * checked after it.
 */
#include "app/status_menu.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "app/app.h"
#include "app/popup_port.h"
#include "app/tray_menu.h"
#include "common/test_support.h"

namespace lumivane::app {
namespace {

using namespace std::chrono_literals;
using platform::TrayMenuEntry;

using lumivane::testing::Eventually;

// Builds a status whose fields agree: Dnd(0) is off, Dnd(45) is timed, and Dnd(0, true) is active
// with no minutes left, so zero minutes alone does not mean off.
engine::HealthStatus Dnd(int minutes_left, bool indefinite = false) {
  engine::HealthStatus s;
  s.DNDActive = indefinite || minutes_left > 0;
  s.DNDMinutesLeft = minutes_left;
  s.DNDIndefinite = indefinite;
  return s;
}

TEST(TrayMenu, ClicksToggleDoNotDisturbAndChecksFollow) {
  struct Case {
    const char* name;
    engine::HealthStatus status;
    int click;
    const char* want_mode;
    TrayChecks want_checks;  // of the status before the click
  };
  // Only the minutes left tell the two timers apart: up to and including 30 counts as the
  // 30-minute entry, anything above as 1 hour. A 1-hour timer with 20 minutes left is therefore
  // checked as 30 min, and a click on 1 hour starts a new hour. In each row, clicking the checked
  // entry gives "off" and clicking an unchecked one gives its own mode.
  const Case cases[] = {
      {"30 min with 20 left turns it off", Dnd(20), kTrayDND30m, "off", {true, false, false}},
      {"30 min with 45 left sets 30 min", Dnd(45), kTrayDND30m, "30m", {false, true, false}},
      {"30 min when off sets 30 min", Dnd(0), kTrayDND30m, "30m", {false, false, false}},
      {"30 min in the last minute turns it off", Dnd(1), kTrayDND30m, "off", {true, false, false}},
      {"1 hour with 20 left sets 1 hour", Dnd(20), kTrayDND1h, "1h", {true, false, false}},
      {"1 hour with 45 left turns it off", Dnd(45), kTrayDND1h, "off", {false, true, false}},
      {"1 hour with exactly 30 left sets 1 hour", Dnd(30), kTrayDND1h, "1h", {true, false, false}},
      {"until off while indefinite turns it off",
       Dnd(0, true),
       kTrayDNDIndef,
       "off",
       {false, false, true}},
      {"until off while timed sets indefinite",
       Dnd(45),
       kTrayDNDIndef,
       "indefinite",
       {false, true, false}},
      {"30 min while indefinite sets 30 min",
       Dnd(0, true),
       kTrayDND30m,
       "30m",
       {false, false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DNDModeForClick(c.click, c.status), std::optional<std::string>(c.want_mode));
    EXPECT_EQ(TrayChecksFor(c.status), c.want_checks);
  }
  // Open and Quit have no mode, so the caller can tell them from an entry that turns
  // do-not-disturb off, which gives the string "off".
  EXPECT_EQ(DNDModeForClick(kTrayOpen, Dnd(0)), std::nullopt);
  EXPECT_EQ(DNDModeForClick(kTrayQuit, Dnd(0)), std::nullopt);
}

TEST(TrayMenu, TooltipFollowsStateAndLanguage) {
  EXPECT_EQ(TrayTooltip("en-US", Dnd(0)), "Lumivane AI - Office health");
  EXPECT_EQ(TrayTooltip("en-US", Dnd(0, true)), "Lumivane AI — Do Not Disturb: On");
  EXPECT_EQ(TrayTooltip("en-US", Dnd(45)), "Lumivane AI — Do Not Disturb: 45 min");
  EXPECT_EQ(TrayTooltip("vi-VN", Dnd(7)), "Lumivane AI — Không làm phiền: 7 phút");
  // An unknown language falls back to Vietnamese, not English. The default text has a plain
  // hyphen, the do-not-disturb ones a long dash, so the strings have to match to the character.
  EXPECT_EQ(TrayTooltip("xx-YY", Dnd(0)), "Lumivane AI - Chăm sóc sức khỏe văn phòng");
}

TEST(TrayMenu, EntriesInOrderWithSubmenu) {
  // 45 minutes left is above the 30-minute limit, so entry 4 (1 hour) is checked and entry 3 is
  // not.
  auto entries = TrayMenuEntries("en-US", Dnd(45));
  ASSERT_EQ(entries.size(), 8u);
  std::vector<std::string> titles;
  for (const auto& e : entries) titles.push_back(e.separator ? "-" : e.title);
  EXPECT_EQ(titles,
            (std::vector<std::string>{"Open Lumivane AI", "-", "🔕 Do Not Disturb", "Focus: 30 min",
                                      "Focus: 1 hour", "Until restart", "-", "Quit"}));
  // The list is flat: the submenu's entries follow their parent and point to it by ID, so a reader
  // of the list needs parent, not the position, to build the submenu.
  EXPECT_EQ(entries[3].parent, kTrayDND);
  EXPECT_EQ(entries[0].tooltip, "Show main window");
  EXPECT_EQ(entries[7].tooltip, "Close Lumivane AI completely");
  EXPECT_FALSE(entries[3].checked);
  EXPECT_TRUE(entries[4].checked);
  // An unknown language gets the Vietnamese menu.
  EXPECT_EQ(TrayMenuEntries("tlh", Dnd(0))[0].title, "Mở Lumivane AI");
}

// ---- StatusMenu on a running App ----------------------------------------

class FakeTray final : public platform::TrayIndicator {
 public:
  // Keeps the callbacks so that OpenMenu() and Click() can later act as the status bar. Counting
  // the calls shows whether the App registers more than once.
  void Register(std::vector<TrayMenuEntry> entries, std::function<void(int)> on_click,
                std::function<void()> on_menu_opening) override {
    std::lock_guard l(mu_);
    ++registrations_;
    entries_ = std::move(entries);
    on_click_ = std::move(on_click);
    on_opening_ = std::move(on_menu_opening);
    cv_.notify_all();
  }
  void Update(std::vector<TrayMenuEntry> entries) override {
    std::lock_guard l(mu_);
    entries_ = std::move(entries);
    cv_.notify_all();
  }
  void SetTooltip(const std::string& text) override {
    std::lock_guard l(mu_);
    tooltip_ = text;
    cv_.notify_all();
  }
  void Remove() override {
    std::lock_guard l(mu_);
    ++removals_;
    cv_.notify_all();
  }
  bool HostPresent() const override { return host_present; }

  // A host about to show the menu.
  void OpenMenu() {
    // The callback is copied under the lock and called after it is released. It leads to Update()
    // and SetTooltip(), which take the same mutex, so a callback that reached them while the lock
    // was held would block. Click() works the same way.
    std::function<void()> f;
    {
      std::lock_guard l(mu_);
      f = on_opening_;
    }
    ASSERT_TRUE(f);
    f();
  }
  void Click(int id) {
    std::function<void(int)> f;
    {
      std::lock_guard l(mu_);
      f = on_click_;
    }
    ASSERT_TRUE(f);
    f(id);
  }
  // Waits until pred holds over (entries, tooltip), with a generous deadline.
  bool WaitFor(
      const std::function<bool(const std::vector<TrayMenuEntry>&, const std::string&)>& pred) {
    // Entries and tooltip arrive in two separate calls, so a wake-up in between sees new entries
    // with the old tooltip. Testing both in one predicate under the lock waits until they agree.
    // The result is false after ten real seconds.
    std::unique_lock l(mu_);
    return cv_.wait_for(l, 10s, [&] { return pred(entries_, tooltip_); });
  }
  int registrations() {
    std::lock_guard l(mu_);
    return registrations_;
  }
  int removals() {
    std::lock_guard l(mu_);
    return removals_;
  }
  // Atomic because a test switches it while the App may be reading it from another thread.
  std::atomic<bool> host_present{true};

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<TrayMenuEntry> entries_;
  std::string tooltip_;
  std::function<void(int)> on_click_;
  std::function<void()> on_opening_;
  int registrations_ = 0, removals_ = 0;
};

// Counts what the App asks of its window. The counters are atomic because Open, Quit and the
// menu-opening hook reach it from background tasks while the test polls them.
class RecordingContext final : public ShellContext {
 public:
  void EmitEvent(const std::string&, const std::string&) override {}
  void ShowWindow() override { ++shows; }
  void HideWindow() override { ++hides; }
  void UnminimiseWindow() override { ++unminimises; }
  void PrepareWindow() override { ++prepares; }
  void ExecJS(const std::string&) override {}
  void Quit() override { ++quits; }
  std::atomic<int> shows{0}, hides{0}, unminimises{0}, prepares{0}, quits{0};
};

// Records the information cards; every other card is never delivered.
class InfoPort final : public PopupPort {
 public:
  Result<std::shared_ptr<PopupHandle>> BreakAlert(const engine::BreakAlert&, const CardText&,
                                                  const std::string&, bool) override {
    return Error{"not here"};
  }
  Result<std::shared_ptr<PopupHandle>> WaterAlert(const engine::BreakAlert&, const CardText&,
                                                  const std::string&, bool) override {
    return Error{"not here"};
  }
  Result<std::shared_ptr<PopupHandle>> BreakScreen(const engine::BreakType&, int, const CardText&,
                                                   const std::string&, bool) override {
    return Error{"not here"};
  }
  Result<std::shared_ptr<PopupHandle>> SuccessCheck(const std::string&, const std::string&,
                                                    const std::string&, const std::string&,
                                                    const std::string&) override {
    return Error{"not here"};
  }
  void WaterReward(const std::string&, bool) override {}
  Status Info(const std::string& title, const std::string& message, const std::string&, bool,
              const std::string&) override {
    // Runs on a card's task, so the entry is added under the lock and the waiting test is woken.
    // It returns at once, as if the user had closed the card right away.
    std::lock_guard l(mu);
    infos.emplace_back(title, message);
    cv.notify_all();
    return Ok();
  }
  Status Test(const std::string&, bool) override { return Ok(); }
  Result<bool> AppFeedback(const std::string&, const std::string&, const std::string&,
                           bool) override {
    return Error{"not here"};
  }
  Result<std::pair<std::string, bool>> Morning(const engine::MorningInterventionPayload&,
                                               const std::string&, bool) override {
    return Error{"not here"};
  }
  CardText BreakText(const engine::BreakAlert&, const std::string&, const std::string&) override {
    return {};
  }
  std::string PoolKey(const engine::BreakAlert&) override { return ""; }
  int PoolSize(const std::string&, const std::string&) override { return 0; }
  CardText FormatVariant(const std::string&, int, const std::string&, int, int) override {
    return {};
  }

  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::pair<std::string, std::string>> infos;
};

struct MenuFixture {
  MenuFixture() {
    App::Options opts;
    opts.tray = tray;
    app = std::make_unique<App>(clock, std::make_unique<engine::StubTracker>(), opts);
    // The port is in place before startup, so no card can be asked for while the flows have none.
    app->flows().SetPort(&port);
    app->startup(&ctx);
  }
  ~MenuFixture() { Shutdown(); }
  // Ends the program and waits for its background tasks.
  void Shutdown() {
    // Lets a test shut down early to wait for background work, without the destructor running the
    // shutdown hook a second time.
    if (!down) app->shutdown(&ctx);
    down = true;
  }
  bool down = false;
  std::string Language(const char* tag) {
    // Starts from the current settings and changes the language alone, so the other settings keep
    // their values.
    AppSettings s = app->currentSettings();
    s.Language = tag;
    app->applySettings(s);
    return tag;
  }

  FakeClock clock;
  std::shared_ptr<FakeTray> tray = std::make_shared<FakeTray>();
  RecordingContext ctx;
  InfoPort port;
  // Declared last, so it is destroyed first, while the clock, tray, context and port it uses still
  // exist.
  std::unique_ptr<App> app;
};

// Gives nullptr for an ID not in the list. The predicates below use the result unchecked, which
// holds because every update carries the full set of entries. The pointer is good only as long as
// the vector passed in.
const TrayMenuEntry* Entry(const std::vector<TrayMenuEntry>& entries, int id) {
  for (const auto& e : entries)
    if (e.id == id) return &e;
  return nullptr;
}

TEST(StatusMenu, RegistersOnceAndFollowsClicksAndLanguage) {
  MenuFixture f;
  f.app->domReady(&f.ctx);
  // The hook can come more than once, for example when the page loads again; the second call must
  // not register a second item.
  f.app->domReady(&f.ctx);
  EXPECT_EQ(f.tray->registrations(), 1);
  EXPECT_TRUE(f.app->TrayRegistered());
  // No language was set yet, so the menu starts out in Vietnamese.
  EXPECT_TRUE(f.tray->WaitFor([](const auto& entries, const std::string& tip) {
    return entries.size() == 8 && entries[0].title == "Mở Lumivane AI" &&
           tip == "Lumivane AI - Chăm sóc sức khỏe văn phòng";
  }));

  // A language change re-labels every entry and the tooltip at once.
  f.Language("en-US");
  // Leaving out the two separators turns the eight entries into six titles.
  EXPECT_TRUE(f.tray->WaitFor([](const auto& entries, const std::string& tip) {
    std::vector<std::string> titles;
    for (const auto& e : entries)
      if (!e.separator) titles.push_back(e.title);
    return titles == std::vector<std::string>{"Open Lumivane AI", "🔕 Do Not Disturb",
                                              "Focus: 30 min",    "Focus: 1 hour",
                                              "Until restart",    "Quit"} &&
           tip == "Lumivane AI - Office health";
  }));

  // 1 hour sets do-not-disturb; its check mark and the tooltip follow.
  f.tray->Click(kTrayDND1h);
  // The click only starts a task, so the test waits for the redraw. Once the new tooltip is seen,
  // the engine already holds the new mode, because the task sets it before it refreshes the tray;
  // the status can then be read without another wait.
  EXPECT_TRUE(f.tray->WaitFor([](const auto& entries, const std::string& tip) {
    return Entry(entries, kTrayDND1h)->checked && !Entry(entries, kTrayDND30m)->checked &&
           tip == "Lumivane AI — Do Not Disturb: 60 min";
  }));
  // Exactly 60, because the fake clock does not move by itself.
  EXPECT_EQ(f.app->healthService().GetStatus().DNDMinutesLeft, 60);

  // A second click on 1 hour turns it off again.
  f.tray->Click(kTrayDND1h);
  // 60 minutes left is above 30, so the 1-hour entry counts as the active one and clicking it
  // gives "off".
  EXPECT_TRUE(f.tray->WaitFor([](const auto& entries, const std::string& tip) {
    return !Entry(entries, kTrayDND1h)->checked && tip == "Lumivane AI - Office health";
  }));
  EXPECT_FALSE(f.app->healthService().GetStatus().DNDActive);

  f.tray->Click(kTrayDNDIndef);
  EXPECT_TRUE(f.tray->WaitFor([](const auto& entries, const std::string& tip) {
    return Entry(entries, kTrayDNDIndef)->checked && tip == "Lumivane AI — Do Not Disturb: On";
  }));
  EXPECT_TRUE(f.app->healthService().GetStatus().DNDIndefinite);
}

TEST(StatusMenu, OpenShowsTheWindowAndQuitEndsTheShell) {
  MenuFixture f;
  f.app->domReady(&f.ctx);
  // The menu opening readies the window and shows nothing yet.
  f.tray->OpenMenu();
  ASSERT_TRUE(Eventually([&] { return f.ctx.prepares.load() == 1; }, 10s));
  EXPECT_EQ(f.ctx.shows, 0);
  f.tray->Click(kTrayOpen);
  ASSERT_TRUE(Eventually([&] { return f.ctx.unminimises.load() == 1; }, 10s));
  // Read without waiting: the test expects the App to show the window before it unminimises it, so
  // seeing the second call means the first has happened.
  EXPECT_EQ(f.ctx.shows, 1);

  testing::LogCapture logs;
  f.tray->Click(99);
  // An unknown ID is logged directly in OnClick() and starts no task, so the line is there as soon
  // as Click() returns.
  EXPECT_TRUE(logs.Contains("No menu item with ID 99"));

  f.tray->Click(kTrayQuit);
  // The shell's Quit() is the last step the test waits for; the quitting flag and the removal of
  // the tray item must both be in place by then.
  ASSERT_TRUE(Eventually([&] { return f.ctx.quits.load() == 1; }, 10s));
  EXPECT_TRUE(f.app->Quitting());
  EXPECT_EQ(f.tray->removals(), 1);
  // Quitting: the window may close now, and is not readied again.
  EXPECT_FALSE(f.app->beforeClose(&f.ctx));
  f.tray->OpenMenu();
  f.Shutdown();  // waits for the program's background work
  // Checked after the shutdown, when no task is left that could still ready the window. Right
  // after OpenMenu() the count might be 1 just because the task had not run yet.
  EXPECT_EQ(f.ctx.prepares, 1);
}

TEST(StatusMenu, ClosingHidesAndWithoutAHostSaysSoOnce) {
  MenuFixture f;
  f.Language("en-US");
  f.app->domReady(&f.ctx);

  // A host shows the item: closing hides, and no card.
  EXPECT_TRUE(f.app->beforeClose(&f.ctx));
  EXPECT_EQ(f.ctx.hides, 1);
  EXPECT_LT(f.app->SinceWindowHidden(), std::chrono::seconds(1));

  // No host: the first close says where the program went, later ones do not.
  f.tray->host_present = false;
  EXPECT_TRUE(f.app->beforeClose(&f.ctx));
  EXPECT_TRUE(f.app->beforeClose(&f.ctx));
  // One hide with the host present and two without: the window is hidden each time, and only the
  // card is limited to the first close.
  EXPECT_EQ(f.ctx.hides, 3);
  {
    std::unique_lock l(f.port.mu);
    // The card is requested in the background, so the test waits for it before ending the program;
    // a shutdown that came first could keep it from showing.
    ASSERT_TRUE(f.port.cv.wait_for(l, 10s, [&] { return !f.port.infos.empty(); }));
  }
  f.Shutdown();  // every card request has run
  // With all tasks finished, a size of one proves that the second close asked for no card, and
  // infos can be read without the lock.
  ASSERT_EQ(f.port.infos.size(), 1u);
  EXPECT_EQ(f.port.infos[0].second,
            "Lumivane AI is still running — open it again from your applications menu.");
}

}  // namespace
}  // namespace lumivane::app
