// Calls against a real PulseAudio server: parecord from the null microphone
// is a call, recording an output's monitor is not, and the state follows
// the recorder's start and end as they happen.

#include "platform/desktop/call_detector.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/desktop/testing/pulse_server.h"
#include "platform/desktop/testing/state_reports.h"

namespace lumivane::platform {
namespace {

using namespace std::chrono_literals;
using Reports = testing::StateReports;

TEST(CallDetector, RecordingFromAMicrophoneIsACall) {
  lumivane::testing::PulseServer server;
  if (!server.ok()) GTEST_SKIP() << "needs pulseaudio";
  setenv("PULSE_SERVER", server.address().c_str(), 1);

  // A call already running when the program starts.
  const pid_t early = server.Record("mic");
  ASSERT_EQ(system(("PULSE_SERVER=" + server.address() +
                    " sh -c 'for i in $(seq 100); do pactl list short source-outputs | grep -q . "
                    "&& exit 0; sleep 0.1; done; exit 1'")
                       .c_str()),
            0);
  Reports reports;
  auto detector = CallDetector::Start(reports.Sink());
  ASSERT_TRUE(detector) << detector.error().message;
  EXPECT_EQ(reports.seen(), std::vector<bool>{true});
  EXPECT_TRUE((*detector)->InCall());
  server.StopRecording(early);
  ASSERT_TRUE(reports.WaitFor(false));

  // Recording what the speakers play is not a call.
  const pid_t loopback = server.Record("null.monitor");
  const pid_t mic = server.Record("mic");
  ASSERT_TRUE(reports.WaitFor(true));
  server.StopRecording(mic);
  ASSERT_TRUE(reports.WaitFor(false));
  server.StopRecording(loopback);
  EXPECT_EQ(reports.seen(), (std::vector<bool>{true, false, true, false}));
  EXPECT_FALSE((*detector)->InCall());
  unsetenv("PULSE_SERVER");
}

TEST(CallDetector, NoSoundServerIsAnError) {
  lumivane::testing::TempDir dir("lv-nopulse");
  setenv("PULSE_SERVER", ("unix:" + dir.str() + "/none").c_str(), 1);
  Reports reports;
  auto detector = CallDetector::Start(reports.Sink());
  ASSERT_FALSE(detector);
  EXPECT_EQ(detector.error().message.rfind("connect to the sound server: ", 0), 0u)
      << detector.error().message;
  EXPECT_TRUE(reports.seen().empty());
  unsetenv("PULSE_SERVER");
}

}  // namespace
}  // namespace lumivane::platform
