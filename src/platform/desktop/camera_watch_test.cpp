// A camera in use by another program: the watch counts who holds a video
// device open after each open and close, and follows devices that appear.

#include "platform/desktop/camera_watch.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <vector>

#include "common/test_support.h"
#include "platform/desktop/testing/state_reports.h"

namespace lumivane::platform {
namespace {

using namespace std::chrono_literals;
using Reports = testing::StateReports;

// Another program that opens the file and keeps it open until it is ended.
class Holder {
 public:
  explicit Holder(const std::string& path) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      const std::string script =
          "exec 3<'" + path + "'; echo >&" + std::to_string(ready[1]) + "; exec sleep 60";
      ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(ready[1]);
    char c;
    while (::read(ready[0], &c, 1) < 0 && errno == EINTR) {
    }
    ::close(ready[0]);
  }
  ~Holder() { End(); }
  void End() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

TEST(CameraWatch, AnotherProgramHoldingAVideoDeviceIsInUse) {
  lumivane::testing::TempDir dev("lv-dev");
  const std::string video0 = dev.str() + "/video0";
  std::ofstream(video0) << "";
  std::ofstream(dev.str() + "/null") << "";

  // A camera already in use when the program starts.
  auto early = std::make_unique<Holder>(video0);
  Reports reports;
  auto watch = CameraWatch::Start(reports.Sink(), dev.str());
  ASSERT_TRUE(watch) << watch.error().message;
  EXPECT_EQ(reports.seen(), std::vector<bool>{true});
  EXPECT_TRUE((*watch)->InUse());
  early.reset();
  ASSERT_TRUE(reports.WaitForCount(2));
  EXPECT_FALSE((*watch)->InUse());

  // Other devices do not count; a camera plugged in later does.
  { Holder other(dev.str() + "/null"); }
  std::ofstream(dev.str() + "/video1") << "";
  {
    Holder late(dev.str() + "/video1");
    ASSERT_TRUE(reports.WaitForCount(3));
    EXPECT_TRUE((*watch)->InUse());
  }
  ASSERT_TRUE(reports.WaitForCount(4));
  EXPECT_EQ(reports.seen(), (std::vector<bool>{true, false, true, false}));
}

TEST(CameraWatch, AFolderThatCannotBeWatchedIsAnError) {
  Reports reports;
  auto watch = CameraWatch::Start(reports.Sink(), "/nonexistent/lumivane-dev");
  ASSERT_FALSE(watch);
  EXPECT_EQ(watch.error().message.rfind("watch cameras in /nonexistent/lumivane-dev: ", 0), 0u)
      << watch.error().message;
  EXPECT_TRUE(reports.seen().empty());
}

TEST(CameraWatch, OnlyOtherProcessesCount) {
  lumivane::testing::TempDir dir("lv-held");
  const std::string path = dir.str() + "/video0";
  std::ofstream(path) << "";
  std::ifstream mine(path);  // this process's own handle is not a camera user
  EXPECT_FALSE(AnyOtherProcessHolds({path}));
  Holder other(path);
  EXPECT_TRUE(AnyOtherProcessHolds({path}));
  EXPECT_FALSE(AnyOtherProcessHolds({}));
}

}  // namespace
}  // namespace lumivane::platform
