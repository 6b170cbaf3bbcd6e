#include "platform/tracker/x11_input_wait.h"

// clang-format off
#include <X11/Xlib.h>
#include <X11/extensions/sync.h>
// clang-format on
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/tracker/x11_lost_display.h"

namespace lumivane::platform {

struct X11InputWait::Impl {
  Display* display = nullptr;
  int sync_event_base = 0;
  XSyncCounter idle_counter = 0;
  XSyncAlarm alarm = 0;
  int wake_fd = -1;

  ~Impl() {
    if (display && !DisplayWasLost()) {
      if (alarm) XSyncDestroyAlarm(display, alarm);
      XCloseDisplay(display);
    }
    if (wake_fd >= 0) close(wake_fd);
  }

  // Arms the alarm to fire when the idle time falls below idle_ms.
  void Arm(int64_t idle_ms) {
    XSyncAlarmAttributes attrs{};
    attrs.trigger.counter = idle_counter;
    attrs.trigger.value_type = XSyncAbsolute;
    XSyncIntsToValue(&attrs.trigger.wait_value, static_cast<unsigned>(idle_ms & 0xffffffff),
                     static_cast<int>(idle_ms >> 32));
    // A transition, not a comparison: a comparison is judged against the
    // counter's cached value when the alarm changes and fires at once.
    attrs.trigger.test_type = XSyncNegativeTransition;
    XSyncIntToValue(&attrs.delta, 0);
    attrs.events = True;
    const unsigned long mask = XSyncCACounter | XSyncCAValueType | XSyncCAValue | XSyncCATestType |
                               XSyncCADelta | XSyncCAEvents;
    if (alarm)
      XSyncChangeAlarm(display, alarm, mask, &attrs);
    else
      alarm = XSyncCreateAlarm(display, mask, &attrs);
  }

  // The idle time now, in milliseconds; -1 when the server does not say.
  int64_t IdleNow() {
    XSyncValue value;
    if (!XSyncQueryCounter(display, idle_counter, &value)) return -1;
    return (static_cast<int64_t>(XSyncValueHigh32(value)) << 32) |
           static_cast<int64_t>(XSyncValueLow32(value));
  }

  // True when an alarm notification of ours was among the queued events.
  bool DrainEvents() {
    bool fired = false;
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == sync_event_base + XSyncAlarmNotify &&
          reinterpret_cast<XSyncAlarmNotifyEvent*>(&event)->alarm == alarm)
        fired = true;
    }
    return fired;
  }

  bool TakeWake() {
    uint64_t count = 0;
    return read(wake_fd, &count, sizeof count) == sizeof count;
  }
};

X11InputWait::X11InputWait(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

X11InputWait::~X11InputWait() = default;

Result<std::unique_ptr<X11InputWait>> X11InputWait::Open(const std::string& display_name) {
  auto impl = std::make_unique<Impl>();
  impl->display = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
  if (!impl->display) return Error{"input wait: cannot open the display"};
  WatchForLostDisplay(impl->display);
  int error_base = 0, major = 0, minor = 0;
  if (!XSyncQueryExtension(impl->display, &impl->sync_event_base, &error_base) ||
      !XSyncInitialize(impl->display, &major, &minor))
    return Error{"input wait: the X server has no SYNC extension"};
  int count = 0;
  if (XSyncSystemCounter* counters = XSyncListSystemCounters(impl->display, &count)) {
    for (int i = 0; i < count; ++i)
      if (counters[i].name && std::strcmp(counters[i].name, "IDLETIME") == 0)
        impl->idle_counter = counters[i].counter;
    XSyncFreeSystemCounterList(counters);
  }
  if (!impl->idle_counter) return Error{"input wait: the X server has no IDLETIME counter"};
  impl->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl->wake_fd < 0) return Error{std::string("input wait: eventfd: ") + std::strerror(errno)};
  return std::unique_ptr<X11InputWait>(new X11InputWait(std::move(impl)));
}

X11InputWait::Outcome X11InputWait::Wait(int64_t idle_ms,
                                         std::chrono::steady_clock::time_point deadline) {
  Impl& d = *impl_;
  if (DisplayWasLost()) return Outcome::kFailed;
  if (d.TakeWake()) return Outcome::kInterrupted;
  d.Arm(std::max<int64_t>(idle_ms, 1));
  // Everything queued before the alarm was armed is stale; input between
  // the caller's reading and the arming shows in the counter.
  XSync(d.display, False);
  d.DrainEvents();
  const int64_t now = d.IdleNow();
  if (DisplayWasLost() || now < 0) return Outcome::kFailed;
  if (now < idle_ms) return Outcome::kInput;

  pollfd fds[2] = {{ConnectionNumber(d.display), POLLIN, 0}, {d.wake_fd, POLLIN, 0}};
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Outcome::kDeadline;
    const int timeout = static_cast<int>(std::min<int64_t>(left.count(), 24 * 3600 * 1000));
    const int ready = poll(fds, 2, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return Outcome::kFailed;
    }
    if (ready == 0) continue;  // the deadline check above ends it
    if (fds[1].revents & POLLIN) {
      d.TakeWake();
      return Outcome::kInterrupted;
    }
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return Outcome::kFailed;
    if (fds[0].revents & POLLIN) {
      const bool fired = d.DrainEvents();
      if (DisplayWasLost()) return Outcome::kFailed;
      if (fired) return Outcome::kInput;
    }
  }
}

void X11InputWait::Interrupt() {
  const uint64_t one = 1;
  // A full counter already wakes the waiter; nothing else can go wrong here.
  [[maybe_unused]] ssize_t n = write(impl_->wake_fd, &one, sizeof one);
}

}  // namespace lumivane::platform
