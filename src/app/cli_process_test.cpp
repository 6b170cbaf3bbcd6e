// The command line against the real program: both started the way a user
// starts them, on a session bus of the test's own.

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "app/testing/program_run.h"
#include "common/time_util.h"
#include "platform/desktop/testing/pulse_server.h"
#include "platform/tracker/fake_bus_service.h"
#include "platform/tracker/test_helpers.h"

namespace lumivane::app {
namespace {

using namespace std::chrono_literals;
using lumivane::testing::Eventually;
using lumivane::testing::kPoll;
using lumivane::testing::ProgramRun;
using lumivane::testing::ReadFile;
using lumivane::testing::TempDir;

// An exit status lies between 0 and 255, so the initial -1 marks a command that timed out or was
// ended by a signal and matches no expected code.
struct CliResult {
  int code = -1;
  std::string out, err;
};

// The test framework builds a new fixture object for each test, so every test gets its own bus and
// home directory and sees no program or history left by another.
class CommandLineProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp also keeps the test body from running, so the tests may assume a working
    // bus.
    if (!bus_.ok()) GTEST_SKIP() << "needs dbus-daemon";
  }
  // The program without a display (any mode serves the command line).
  std::map<std::string, std::optional<std::string>> Env() const {
    // HOME is the fixture's directory, shared by all programs one test starts; that is how a
    // second run finds what the first one stored.
    return {{"DISPLAY", std::nullopt},
            {"WAYLAND_DISPLAY", std::nullopt},
            {"HOME", home_.str()},
            {"DBUS_SESSION_BUS_ADDRESS", bus_.address()}};
  }
  CliResult Cli(std::vector<std::string> args) const {
    ProgramRun run(std::move(args), Env());
    CliResult r;
    int status = 0;
    // The output is read only after the command has exited, so it is complete.
    if (!run.WaitExit(&status) || !WIFEXITED(status)) return r;
    r.code = WEXITSTATUS(status);
    r.out = ReadFile(run.out_path());
    r.err = run.Log();
    return r;
  }
  // Failed checks here are recorded without ending the caller, and the parse does not throw on bad
  // text, so a broken reply is reported with its contents.
  nlohmann::json Status() const {
    CliResult r = Cli({"status", "--json"});
    EXPECT_EQ(r.code, 0) << r.err;
    auto j = nlohmann::json::parse(r.out, nullptr, false);
    EXPECT_TRUE(j.is_object()) << r.out;
    return j;
  }

  platform::testing::PrivateBus bus_;
  TempDir home_{"lv-cli"};
};

TEST_F(CommandLineProcess, WithoutTheProgramSaysSoAndBadArgumentsGetUsage) {
  CliResult none = Cli({"status"});
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(none.err, "lumivane: Lumivane is not running\n");
  EXPECT_EQ(none.out, "");

  // Still no program on the bus, yet the code is 2 and not 1: the arguments are judged before any
  // connection is tried.
  CliResult bad = Cli({"dnd", "forever"});
  EXPECT_EQ(bad.code, 2);
  EXPECT_NE(bad.err.find("lumivane: unknown do-not-disturb mode \"forever\"\n\nUsage: "),
            std::string::npos)
      << bad.err;
}

TEST_F(CommandLineProcess, DrivesTheRunningProgram) {
  ProgramRun program({"--startup"}, Env());
  // Commands sent before the program is up could be told that it is not running.
  ASSERT_TRUE(program.WaitForLog("Lumivane AI application started")) << program.Log();

  nlohmann::json status = Status();
  EXPECT_EQ(status["dndActive"], false);
  // The later checks count from this value, so they do not depend on the starting count; -1 stands
  // for a missing field.
  const int water_before = status.value("waterCount", -1);

  ASSERT_EQ(Cli({"dnd", "30m"}).code, 0);
  status = Status();
  EXPECT_EQ(status["dndActive"], true);
  EXPECT_EQ(status["dndMinutesLeft"], 30);
  CliResult line = Cli({"status", "--format", "dnd {dndMinutesLeft}"});
  EXPECT_EQ(line.code, 0) << line.err;
  EXPECT_EQ(line.out, "dnd 30\n");
  CliResult summary = Cli({"status"});
  EXPECT_EQ(summary.code, 0) << summary.err;
  EXPECT_NE(summary.out.find(" · do not disturb: 30 min"), std::string::npos) << summary.out;

  // A status bar following the program sees the change as a new line.
  ProgramRun follower({"status", "--follow", "--format", "{dndActive}"}, Env());
  // The old state must be printed before do-not-disturb is turned off. Otherwise the follower
  // could start after the change and never print "true".
  ASSERT_TRUE(Eventually([&] { return ReadFile(follower.out_path()) == "true\n"; }, 30s, kPoll))
      << ReadFile(follower.out_path()) << follower.Log();
  ASSERT_EQ(Cli({"dnd", "off"}).code, 0);
  // Comparing the whole output also shows that statuses with an unchanged line printed nothing in
  // between.
  ASSERT_TRUE(
      Eventually([&] { return ReadFile(follower.out_path()) == "true\nfalse\n"; }, 30s, kPoll))
      << ReadFile(follower.out_path());
  EXPECT_EQ(Status()["dndActive"], false);

  ASSERT_EQ(Cli({"break", "water"}).code, 0);
  EXPECT_EQ(Status()["waterCount"], water_before + 1);
  // A bad template is found only once a status has arrived, so this exits with 2 but prints the
  // error without the usage text.
  CliResult refused = Cli({"status", "--format", "{noSuchField}"});
  EXPECT_EQ(refused.code, 2);
  EXPECT_EQ(refused.err, "lumivane: unknown status field \"noSuchField\"\n");

  // The program ends: the follower is told and ends too.
  ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
  int status_code = 0;
  ASSERT_TRUE(program.WaitExit(&status_code)) << program.Log();
  ASSERT_TRUE(follower.WaitExit(&status_code));
  // The lost program reaches RunStatus as an error from Follow, which prints the message and
  // returns 1.
  EXPECT_EQ(WEXITSTATUS(status_code), 1);
  EXPECT_EQ(follower.Log(), "lumivane: Lumivane is not running\n");

  // The day the first run stored comes out of the export of the next run.
  ProgramRun again({"--startup"}, Env());
  ASSERT_TRUE(again.WaitForLog("Lumivane AI application started")) << again.Log();
  CliResult csv = Cli({"export", "--format", "csv"});
  ASSERT_EQ(csv.code, 0) << csv.err;
  const std::string today = LocalDateString(WallClock::now());
  // rfind with position 0 tests whether the text starts with the header.
  EXPECT_EQ(csv.out.rfind("date,active_minutes,stand,eye,water,reminders_shown,"
                          "reminders_accepted,reminders_ignored,health_score\n",
                          0),
            0u)
      << csv.out;
  EXPECT_NE(csv.out.find("\n" + today + ","), std::string::npos) << csv.out;
  CliResult json = Cli({"export", "--format", "json", "--days", "7"});
  ASSERT_EQ(json.code, 0) << json.err;
  auto days = nlohmann::json::parse(json.out, nullptr, false);
  ASSERT_TRUE(days.is_array()) << json.out;
  ASSERT_FALSE(days.empty());
  // Days are exported oldest first, so today is the last entry. Its water count shows that the
  // break survived the SIGTERM and the restart.
  EXPECT_EQ(days.back()["date"], today);
  EXPECT_EQ(days.back()["water"], water_before + 1);
}

// The desktop's do-not-disturb (a stand-in notification server on the
// program's bus) and a call (parecord on a real PulseAudio server) show in
// the status from the first tick, and their end within one more.
TEST_F(CommandLineProcess, TheDesktopsDoNotDisturbAndACallShowInTheStatus) {
  lumivane::testing::PulseServer pulse;
  if (!pulse.ok()) GTEST_SKIP() << "needs pulseaudio";
  // Atomic because the bus service may read it on another thread while the test changes it.
  std::atomic<bool> inhibited{true};
  platform::testing::FakeBusService notifications(bus_.address(), "org.freedesktop.Notifications");
  notifications.Serve("/org/freedesktop/Notifications",
                      R"(<node><interface name="org.freedesktop.Notifications">
           <property name="Inhibited" type="b" access="read"/></interface></node>)",
                      [&](const std::string& method, GVariant*, const std::string&) -> GVariant* {
                        if (method != "Get") return nullptr;
                        // A property Get answers with the value wrapped in a variant, hence the
                        // "(v)" around the boolean.
                        return g_variant_new("(v)", g_variant_new_boolean(inhibited.load()));
                      });
  ASSERT_TRUE(notifications.Start());
  // Recording starts before the program does, so the call is already there at the first look.
  const pid_t call = pulse.Record("mic");

  auto env = Env();
  env["PULSE_SERVER"] = pulse.address();
  ProgramRun program({"--startup"}, env);
  ASSERT_TRUE(program.WaitForLog("Lumivane AI application started")) << program.Log();
  ASSERT_TRUE(program.WaitForLog("[desktop] in a call: yes")) << program.Log();
  EXPECT_NE(program.Log().find("[desktop] the desktop's do-not-disturb is on"), std::string::npos)
      << program.Log();
  // dndActive must stay false throughout: the desktop's setting is reported beside the program's
  // own mode and does not switch it on. The 45 seconds outlast one 30-second tick, and the 500 ms
  // pause limits how often a new process is started.
  auto status_is = [&](bool dnd, bool in_call) {
    return Eventually(
        [&] {
          CliResult r = Cli({"status", "--format", "{desktopDnd} {inCall} {dndActive}"});
          return r.code == 0 && r.out == std::string(dnd ? "true " : "false ") +
                                             (in_call ? "true" : "false") + " false\n";
        },
        45s, 500ms);
  };
  EXPECT_TRUE(status_is(true, true));

  // The value changes before the signal goes out, so a program that reads the property again on
  // the signal gets false as well.
  inhibited = false;
  GVariantBuilder changed;
  g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&changed, "{sv}", "Inhibited", g_variant_new_boolean(false));
  // The null for "as" makes an empty list of invalidated properties, since the new value travels
  // in the dictionary.
  ASSERT_TRUE(notifications.EmitSignal(
      "/org/freedesktop/Notifications", "org.freedesktop.DBus.Properties", "PropertiesChanged",
      g_variant_new("(sa{sv}as)", "org.freedesktop.Notifications", &changed, nullptr)));
  pulse.StopRecording(call);
  ASSERT_TRUE(program.WaitForLog("[desktop] in a call: no")) << program.Log();
  // The next tick (every 30 seconds) carries both ends.
  EXPECT_TRUE(status_is(false, false));
}

}  // namespace
}  // namespace lumivane::app
