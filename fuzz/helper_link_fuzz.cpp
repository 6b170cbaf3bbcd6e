// The helper's end of the popup link as a whole: the real SocketDaemon,
// connected over a Unix socket to a stand-in for the main program, reads the
// input as the main program's bytes and dispatches every line. Cards go to a
// window manager that runs each card's real behaviour (NotifyViewModel) to
// its end at once, on timers driven by hand.
//
// Input: bytes the main program writes to the socket. After them the
// stand-in writes a line feed and one last card request of its own, the
// fence: once that card has been shown and answered, everything before it has
// been handled.
//
// Checked beyond "no crash": the helper shows exactly the cards the lines ask
// for and answers each with "ready" and then "result" carrying the card's id
// and its code, in order, and nothing else (heartbeats and pongs aside); it
// stays connected.

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/log.h"
#include "fuzz_check.h"
#include "manual_timers.h"
#include "notify/main_thread.h"
#include "notify/socket_daemon.h"
#include "notify/testing/test_server.h"
#include "notify/window_manager.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace lumivane;
using namespace std::chrono_literals;

// The helper's main thread, run by the fuzzing thread.
class QueueMainThread final : public notify::MainThread {
 public:
  void Post(std::function<void()> fn) override {
    {
      std::lock_guard lock(mu_);
      jobs_.push_back(std::move(fn));
    }
    cv_.notify_all();
  }
  // Runs posted jobs until done() holds; false when none came in time.
  template <typename Done>
  bool RunUntil(Done done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      std::unique_lock lock(mu_);
      if (!cv_.wait_until(lock, deadline, [&] { return !jobs_.empty(); })) return false;
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
    }
    return true;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
};

struct Answer {
  std::string ev;
  std::string id;
  int code = 0;
  bool operator==(const Answer&) const = default;
};

// Every card runs to its end as soon as it is shown; what the helper must
// send back is recorded in order.
class RunningWindowManager final : public notify::WindowManager {
 public:
  void show(const notify::ShowConfig& config, std::function<void()> onReady,
            std::function<void(int)> onResult) override {
    fuzz::ManualTimers timers;
    int code = -1;
    auto card = notify::NotifyViewModel::Create(
        config,
        [&](int c) {
          code = c;
          expected.push_back({"result", config.id, c});
          onResult(c);
        },
        timers);
    expected.push_back({"ready", config.id, -1});
    onReady();
    card->armTimers();
    // A long countdown is skipped by hand after a while.
    if (!timers.RunAll(300)) card->send(1);
    FUZZ_CHECK(code >= 0);
    shown_ids.push_back(config.id);
  }
  void dismiss(const std::string&) override {}
  void dismissAll() override {}

  std::vector<Answer> expected;
  std::vector<std::string> shown_ids;
};

fs::path g_root;
std::unique_ptr<notify::testing::TestServer> g_server;
QueueMainThread g_main;
std::shared_ptr<RunningWindowManager> g_cards;
std::shared_ptr<notify::SocketDaemon> g_helper;
long g_fence = 0;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetLogSinkForTest([](std::string_view) {});
  g_root = fuzz::ScratchDir("helper");
  std::atexit([] { fs::remove_all(g_root); });
  const std::string path = (g_root / "notify.sock").string();
  g_server = std::make_unique<notify::testing::TestServer>(path);
  FUZZ_CHECK(g_server->Listen());
  g_cards = std::make_shared<RunningWindowManager>();
  notify::SocketDaemon::Options options;
  options.socketPath = path;
  options.windowManager = g_cards;
  options.mainThread = &g_main;
  // Heartbeats are part of the stream but checked elsewhere; keep them rare.
  options.timings.heartbeat = std::chrono::hours(1);
  g_helper = notify::SocketDaemon::Create(options);
  g_helper->start();
  FUZZ_CHECK(g_server->Accept());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_cards->expected.clear();
  g_cards->shown_ids.clear();
  const std::string fence = "fence-" + std::to_string(++g_fence) + "-\x01";
  std::string bytes(reinterpret_cast<const char*>(data), size);
  bytes += "\n{\"op\":\"show\",\"id\":\"" + std::string("fence-") + std::to_string(g_fence) +
           "-\\u0001\",\"mode\":\"info\"}\n";
  g_server->SendRaw(bytes);

  const bool fenced = g_main.RunUntil(
      [&] { return !g_cards->shown_ids.empty() && g_cards->shown_ids.back() == fence; }, 20s);
  FUZZ_CHECK(fenced);
  FUZZ_CHECK(g_helper->Connected());

  // Everything the helper wrote before the fence's result.
  std::vector<Answer> got;
  for (;;) {
    auto m = g_server->NextEvent(20s);
    FUZZ_CHECK(m.has_value());
    if (m->ev == "pong") continue;
    FUZZ_CHECK(m->id.has_value());
    got.push_back({m->ev.value_or(""), *m->id, m->code.value_or(-1)});
    if (m->ev == "result" && *m->id == fence) break;
  }
  FUZZ_CHECK(got == g_cards->expected);
  return 0;
}
