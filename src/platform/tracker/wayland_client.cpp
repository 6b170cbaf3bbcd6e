/*
 * Holds one Wayland connection, from connecting to dispatching its events on a thread of its own.
 * Connect returns a client only after a roundtrip has filled the list of globals, so Find and Bind
 * can follow at once on the caller's thread. StartDispatching then hands the connection to Loop,
 * which runs until the connection fails or Stop signals the eventfd and joins the thread.
 */
#include "platform/tracker/wayland_client.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace lumivane::platform {

struct WaylandClient::Impl {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  std::vector<Global> globals;
  int stop_fd = -1;
  std::thread thread;

  // Copes with a half-built Impl when Connect fails early. The registry is a proxy on the display,
  // so it goes before the disconnect, and the thread must already be joined.
  ~Impl() {
    if (registry) wl_registry_destroy(registry);
    if (display) wl_display_disconnect(display);
    if (stop_fd >= 0) close(stop_fd);
  }

  static void OnGlobal(void* data, wl_registry*, uint32_t name, const char* interface,
                       uint32_t version) {
    static_cast<Impl*>(data)->globals.push_back(Global{name, interface ? interface : "", version});
  }
  static void OnGlobalRemove(void* data, wl_registry*, uint32_t name) {
    auto& globals = static_cast<Impl*>(data)->globals;
    globals.erase(std::remove_if(globals.begin(), globals.end(),
                                 [name](const Global& g) { return g.name == name; }),
                  globals.end());
  }

  std::string Cause() const {
    int code = display ? wl_display_get_error(display) : 0;
    return code ? std::string("the connection broke: ") + std::strerror(code)
                : "the connection broke";
  }

  // The usual prepare-read loop, with the stop eventfd polled beside the
  // connection so Stop never waits for the compositor.
  void Loop(const std::function<void(const std::string&)>& on_lost) {
    const int fd = wl_display_get_fd(display);
    for (;;) {
      // A non-zero result means events are still queued; they must be dispatched before a read can
      // be announced. After a success, each path must either read or cancel.
      while (wl_display_prepare_read(display) != 0) {
        if (wl_display_dispatch_pending(display) < 0) return on_lost(Cause());
      }
      // EAGAIN only means the socket is full: the unsent requests stay buffered for a later flush.
      if (wl_display_flush(display) < 0 && errno != EAGAIN) {
        wl_display_cancel_read(display);
        return on_lost(Cause());
      }
      pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        wl_display_cancel_read(display);
        if (errno == EINTR) continue;
        return on_lost(std::string("poll: ") + std::strerror(errno));
      }
      // Checked before the connection, so a requested stop ends the loop without calling on_lost.
      if (fds[1].revents) {
        wl_display_cancel_read(display);
        return;
      }
      if (fds[0].revents) {
        if (wl_display_read_events(display) < 0) return on_lost(Cause());
      } else {
        wl_display_cancel_read(display);
      }
      if (wl_display_dispatch_pending(display) < 0) return on_lost(Cause());
    }
  }
};

WaylandClient::WaylandClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WaylandClient::~WaylandClient() { Stop(); }

Result<std::unique_ptr<WaylandClient>> WaylandClient::Connect(const std::string& display) {
  auto impl = std::make_unique<Impl>();
  impl->display = wl_display_connect(display.empty() ? nullptr : display.c_str());
  if (!impl->display) {
    return Error{"wayland: cannot connect to " +
                 (display.empty() ? std::string("$WAYLAND_DISPLAY") : display) + ": " +
                 std::strerror(errno ? errno : ENOENT)};
  }
  impl->stop_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl->stop_fd < 0) return Error{std::string("wayland: eventfd: ") + std::strerror(errno)};
  static const wl_registry_listener listener = {Impl::OnGlobal, Impl::OnGlobalRemove};
  impl->registry = wl_display_get_registry(impl->display);
  // libwayland keeps both pointers: the listener is static, and the Impl stays at its heap address
  // when the unique_ptr moves.
  wl_registry_add_listener(impl->registry, &listener, impl.get());
  if (wl_display_roundtrip(impl->display) < 0) return Error{"wayland: " + impl->Cause()};
  return std::unique_ptr<WaylandClient>(new WaylandClient(std::move(impl)));
}

wl_display* WaylandClient::display() const { return impl_->display; }

// The result points into globals, which later registry events may change and no lock guards. Use
// it before dispatching again.
const WaylandClient::Global* WaylandClient::Find(const std::string& interface) const {
  for (const Global& g : impl_->globals)
    if (g.interface == interface) return &g;
  return nullptr;
}

// Binds the lower of the two versions: offered 7 with a maximum of 4 gives 4, offered 3 gives 3.
void* WaylandClient::Bind(const Global& global, const wl_interface* interface,
                          uint32_t max_version) {
  return wl_registry_bind(impl_->registry, global.name, interface,
                          std::min(global.version, max_version));
}

bool WaylandClient::Roundtrip() { return wl_display_roundtrip(impl_->display) >= 0; }

// on_lost runs on the dispatch thread, so it must not call Stop or destroy the client: the thread
// would join itself.
void WaylandClient::StartDispatching(std::function<void(const std::string&)> on_lost) {
  if (impl_->thread.joinable()) return;
  Impl* d = impl_.get();
  impl_->thread = std::thread([d, on_lost = std::move(on_lost)] { d->Loop(on_lost); });
}

void WaylandClient::Stop() {
  if (!impl_ || !impl_->thread.joinable()) return;
  // The eventfd keeps its count, so a write that lands before the loop reaches poll still wakes
  // it.
  uint64_t one = 1;
  (void)!write(impl_->stop_fd, &one, sizeof one);
  impl_->thread.join();
}

}  // namespace lumivane::platform
