// The Wayland idle probe against a stand-in compositor that offers
// ext-idle-notify-v1 (no compositor in Debian 12 speaks it yet; headless
// sway covers org_kde_kwin_idle): the probe must prefer it, arm it on the
// seat and follow its idled and resumed events.

#include "platform/tracker/wayland_idle_probe.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-server.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "common/concurrency.h"
#include "common/test_support.h"
#include "ext-idle-notify-v1-server-protocol.h"

namespace lumivane::platform {
namespace {

using std::chrono::milliseconds;

bool Eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
  return lumivane::testing::Eventually(condition, timeout);
}

// A compositor with a seat and ext_idle_notifier_v1 only, on a socket of its
// own, served on a thread. Events are sent from that thread through Run.
class IdleNotifyCompositor {
 public:
  IdleNotifyCompositor() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumivane-wl-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    socket_ = dir_ + "/wayland-test";
    display_ = wl_display_create();
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket_.c_str(), sizeof addr.sun_path - 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0 ||
        wl_display_add_socket_fd(display_, fd) != 0) {
      close(fd);
      return;
    }
    wl_global_create(display_, &wl_seat_interface, 1, this, BindSeat);
    wl_global_create(display_, &ext_idle_notifier_v1_interface, 1, this, BindNotifier);
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { Serve(); });
    ok_ = true;
  }
  ~IdleNotifyCompositor() {
    if (thread_.joinable()) {
      Run([this] { stop_ = true; });
      thread_.join();
    }
    wl_display_destroy_clients(display_);
    wl_display_destroy(display_);
    if (wake_ >= 0) close(wake_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  bool ok() const { return ok_; }
  const std::string& socket() const { return socket_; }

  // Runs `task` on the compositor's thread.
  void Run(std::function<void()> task) {
    {
      std::lock_guard lock(mu_);
      tasks_.push_back(std::move(task));
    }
    uint64_t one = 1;
    (void)!write(wake_, &one, sizeof one);
  }
  // Sends idled (or resumed) on every notification.
  void Send(bool idled) {
    Run([this, idled] {
      for (wl_resource* n : notifications_) {
        if (idled)
          ext_idle_notification_v1_send_idled(n);
        else
          ext_idle_notification_v1_send_resumed(n);
      }
    });
  }
  // The timeouts the clients asked for, in milliseconds.
  std::vector<uint32_t> Timeouts() {
    std::lock_guard lock(mu_);
    return timeouts_;
  }

 private:
  void Serve() {
    wl_event_loop* loop = wl_display_get_event_loop(display_);
    pollfd fds[2] = {{wl_event_loop_get_fd(loop), POLLIN, 0}, {wake_, POLLIN, 0}};
    while (!stop_) {
      wl_display_flush_clients(display_);
      poll(fds, 2, -1);
      uint64_t n = 0;
      (void)!read(wake_, &n, sizeof n);
      std::vector<std::function<void()>> tasks;
      {
        std::lock_guard lock(mu_);
        tasks.swap(tasks_);
      }
      for (auto& t : tasks) t();
      wl_event_loop_dispatch(loop, 0);
    }
  }

  static void BindSeat(wl_client* client, void*, uint32_t version, uint32_t id) {
    wl_resource_create(client, &wl_seat_interface, static_cast<int>(version), id);
  }
  static void Destroy(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }
  static void ForgetNotification(wl_resource* resource) {
    auto* self = static_cast<IdleNotifyCompositor*>(wl_resource_get_user_data(resource));
    std::erase(self->notifications_, resource);
  }
  static void GetNotification(wl_client* client, wl_resource* notifier, uint32_t id,
                              uint32_t timeout, wl_resource* /*seat*/) {
    static const struct ext_idle_notification_v1_interface impl = {Destroy};
    auto* self = static_cast<IdleNotifyCompositor*>(wl_resource_get_user_data(notifier));
    wl_resource* n = wl_resource_create(client, &ext_idle_notification_v1_interface, 1, id);
    wl_resource_set_implementation(n, &impl, self, ForgetNotification);
    self->notifications_.push_back(n);
    std::lock_guard lock(self->mu_);
    self->timeouts_.push_back(timeout);
  }
  static void BindNotifier(wl_client* client, void* data, uint32_t version, uint32_t id) {
    static const struct ext_idle_notifier_v1_interface impl = {Destroy, GetNotification};
    wl_resource* r =
        wl_resource_create(client, &ext_idle_notifier_v1_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(r, &impl, data, nullptr);
  }

  std::string dir_, socket_;
  wl_display* display_ = nullptr;
  int wake_ = -1;
  bool ok_ = false;
  bool stop_ = false;  // compositor thread only
  std::thread thread_;
  std::mutex mu_;  // guards tasks_ and timeouts_
  std::vector<std::function<void()>> tasks_;
  std::vector<uint32_t> timeouts_;
  std::vector<wl_resource*> notifications_;  // compositor thread only
};

TEST(WaylandIdleProbe, PrefersExtIdleNotifyAndFollowsItsEvents) {
  IdleNotifyCompositor compositor;
  ASSERT_TRUE(compositor.ok());
  WaylandIdleOptions options;
  options.display = compositor.socket();
  options.timeout = milliseconds(100);
  auto opened = WaylandIdleProbe::Open(options);
  ASSERT_TRUE(opened) << opened.error().message;
  WaylandIdleProbe& probe = **opened;
  EXPECT_EQ(probe.protocol(), WaylandIdleProtocol::kExtIdleNotify);
  EXPECT_EQ(compositor.Timeouts(), std::vector<uint32_t>{100});

  // Active since the arming: at most the timeout, whatever the time since.
  EXPECT_LE(probe.lv_idleSeconds(), 0.1 + 1e-9);

  // Idled: the last input was the timeout before the event, and the reading
  // grows from there.
  auto before_idled = SteadyClock::now();
  compositor.Send(/*idled=*/true);
  ASSERT_TRUE(Eventually([&] { return probe.lv_idleSeconds() > 0.1 + 0.02; }));
  double since = std::chrono::duration<double>(SteadyClock::now() - before_idled).count();
  EXPECT_LE(probe.lv_idleSeconds(), since + 0.1 + 1e-3);

  // Resumed: the idle time falls back under the timeout.
  compositor.Send(/*idled=*/false);
  ASSERT_TRUE(Eventually([&] { return probe.Resumes() == 1; }));
  EXPECT_LE(probe.lv_idleSeconds(), 0.1 + 1e-9);
}

TEST(WaylandIdleProbe, ALostCompositorEndsTheWaitForInput) {
  auto compositor = std::make_unique<IdleNotifyCompositor>();
  ASSERT_TRUE(compositor->ok());
  WaylandIdleOptions options;
  options.display = compositor->socket();
  auto opened = WaylandIdleProbe::Open(options);
  ASSERT_TRUE(opened) << opened.error().message;
  compositor->Send(/*idled=*/true);
  ASSERT_TRUE(Eventually([&] { return (*opened)->lv_idleSeconds() > 0.2; }));
  const auto idle_ms = static_cast<int64_t>((*opened)->lv_idleSeconds() * 1000);
  int waited = 0;
  std::thread sampler([&] {
    waited = (*opened)->lv_waitForInput(idle_ms, SteadyClock::now() + std::chrono::seconds(30));
  });
  compositor.reset();  // the compositor goes away
  sampler.join();
  EXPECT_EQ(waited, -1);  // the tracker goes back to asking twice a second
}

}  // namespace
}  // namespace lumivane::platform
