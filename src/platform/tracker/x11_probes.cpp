#include "platform/tracker/x11_probes.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "common/log.h"
#include "common/utf8.h"
#include "platform/tracker/desktop_entries.h"
#include "platform/tracker/power_watcher.h"
#include "platform/tracker/x11_input_wait.h"
#include "platform/tracker/x11_lost_display.h"

// Last: Xlib's headers define macros (min, max, None, Status, ...).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// For XAddExtension/XESetError: the per-connection error hook.
#include <X11/Xlibint.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/scrnsaver.h>
#undef min
#undef max

namespace lumivane::platform {
namespace {

constexpr size_t kNameBufferSize = 512;
constexpr size_t kBundleBufferSize = 256;
constexpr int kMaxParentWalk = 16;
constexpr long kMaxListLength = 4096;  // windows read from a list property

// X errors on our connection (a window closed between two requests) are
// swallowed by an error hook of that connection alone. Xlib consults such
// hooks before the process-wide error handler, so the toolkit's handler (or
// Xlib's default one, which exits) never sees them, and we never replace a
// handler someone else relies on.
std::atomic<unsigned long> g_ignored_errors{0};

int SwallowError(Display*, xError*, XExtCodes*, int* ret_code) {
  ++g_ignored_errors;
  *ret_code = 0;
  return 1;  // handled
}

std::string ReadProcessName(long pid) {
  if (pid <= 0) return {};
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  // The kernel keeps 15 bytes of the name and may cut a character in two.
  return SanitizeUtf8(name);
}

std::string HostName() {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) return {};
  return SanitizeUtf8(host);
}

}  // namespace

std::pair<int, int> MonitorSizeAt(const std::vector<MonitorRect>& monitors,
                                  std::optional<std::pair<int, int>> centre,
                                  std::pair<int, int> screen) {
  const MonitorRect* chosen = nullptr;
  for (const MonitorRect& m : monitors) {
    if (centre && centre->first >= m.x && centre->first < m.x + m.width && centre->second >= m.y &&
        centre->second < m.y + m.height)
      return {m.width, m.height};
    if (!chosen && m.primary) chosen = &m;
  }
  if (!chosen && !monitors.empty()) chosen = &monitors.front();
  return chosen ? std::make_pair(chosen->width, chosen->height) : screen;
}

void CopyToBuffer(const std::string& text, char* buffer, size_t size) {
  if (size == 0) return;
  size_t n = std::min(text.size(), size - 1);
  if (n < text.size()) {
    // Do not cut a multi-byte character in two: step back over
    // continuation bytes to the start of the character that did not fit.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

struct X11Probes::Impl {
  Display* display = nullptr;
  Window root = 0;
  bool has_screensaver = false;
  bool has_randr = false;  // RandR 1.5: monitors
  XScreenSaverInfo* screensaver_info = nullptr;

  Atom net_active_window = 0;
  Atom net_client_list_stacking = 0;
  Atom net_wm_state = 0;
  Atom net_wm_state_fullscreen = 0;
  Atom net_wm_window_type = 0;
  Atom net_wm_window_type_desktop = 0;
  Atom net_wm_window_type_dock = 0;
  Atom net_wm_pid = 0;
  bool xwayland = false;

  std::mutex mu;  // every Xlib call on `display`, the buffers and the index
  char name[kNameBufferSize] = {};
  char bundle[kBundleBufferSize] = {};
  DesktopEntryIndex desktop_entries;
  std::string host_name = HostName();

  PowerWatcher power;

  // The input waiter, opened by the first wait; guarded by wait_mu (never
  // held while waiting, so an interruption is never blocked by a wait).
  std::string display_name;
  std::mutex wait_mu;
  std::shared_ptr<X11InputWait> input_wait;
  bool input_wait_failed = false;
  bool interrupt_pending = false;

  explicit Impl(const std::string& bus_address) : power(bus_address) {}

  ~Impl() {
    if (screensaver_info) XFree(screensaver_info);
    // A connection that died cannot be closed politely (Xlib would wait on
    // it for ever); the process is ending anyway.
    if (display && !DisplayWasLost()) XCloseDisplay(display);
  }

  struct App {
    std::string instance, wm_class;
    Window window = 0;
  };

  // Reads a property of 32-bit items (XIDs, atoms, cardinals). `present` is
  // false when the window has no such property (or is gone).
  std::vector<unsigned long> ReadList(Window w, Atom property, Atom type, bool* present = nullptr) {
    Atom actual_type = None;
    int actual_format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    int rc = XGetWindowProperty(display, w, property, 0, kMaxListLength, False, type, &actual_type,
                                &actual_format, &count, &after, &data);
    if (present) *present = rc == Success && actual_type != None;
    if (rc == Success && data && actual_format == 32 && actual_type == type) {
      // Xlib hands format-32 data as an array of long.
      const unsigned long* items = reinterpret_cast<const unsigned long*>(data);
      out.resize(count);
      std::copy_n(items, count, out.begin());
    }
    if (data) XFree(data);
    return out;
  }

  std::string ReadText(Window w, Atom property) {
    Atom actual_type = None;
    int actual_format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(display, w, property, 0, 1024, False, AnyPropertyType, &actual_type,
                           &actual_format, &count, &after, &data) == Success &&
        data && actual_format == 8) {
      out.assign(reinterpret_cast<const char*>(data),
                 strnlen(reinterpret_cast<char*>(data), count));
    }
    if (data) XFree(data);
    return out;
  }

  bool ReadClass(Window w, App* app) {
    XClassHint hint{nullptr, nullptr};
    if (!XGetClassHint(display, w, &hint)) return false;
    // WM_CLASS is a Latin-1 STRING by X11 convention; many programs put
    // UTF-8 there. Either way it leaves here as UTF-8.
    app->instance = Latin1OrUtf8ToUtf8(hint.res_name ? hint.res_name : "");
    app->wm_class = Latin1OrUtf8ToUtf8(hint.res_class ? hint.res_class : "");
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    app->window = w;
    return true;
  }

  // The frontmost client window, 0 when there is none.
  Window ActiveWindow() {
    if (xwayland) {
      // A native Wayland window has the keyboard: XWayland's focus is None
      // while the window manager's hint may still name the last X window.
      Window focus = 0;
      int revert = 0;
      XGetInputFocus(display, &focus, &revert);
      if (focus == None) return 0;
    }
    bool present = false;
    auto active = ReadList(root, net_active_window, XA_WINDOW, &present);
    if (present) return active.empty() ? 0 : active[0];
    // No window manager publishing the active window: the input focus.
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == None || focus == PointerRoot || focus == root) return 0;
    return focus;
  }

  // WM_CLASS of the active window; a focused child window without one is
  // walked up to the top-level window that has it.
  App ActiveApp() {
    App app;
    Window w = ActiveWindow();
    for (int i = 0; w != 0 && w != root && i < kMaxParentWalk; ++i) {
      if (ReadClass(w, &app)) return app;
      Window root_return = 0, parent = 0;
      Window* children = nullptr;
      unsigned int n = 0;
      if (!XQueryTree(display, w, &root_return, &parent, &children, &n)) break;
      if (children) XFree(children);
      if (i == 0) app.window = w;  // keeps the window for the process-name fallback
      w = parent;
    }
    return app;
  }

  // The process name behind _NET_WM_PID, only for a window of this machine.
  std::string ProcessNameOf(Window w) {
    if (w == 0) return {};
    std::string machine = ReadText(w, XA_WM_CLIENT_MACHINE);
    if (!machine.empty() && machine != host_name) return {};
    auto pid = ReadList(w, net_wm_pid, XA_CARDINAL);
    if (pid.empty()) return {};
    return ReadProcessName(static_cast<long>(pid[0]));
  }

  bool HasFullscreenState(Window w) {
    for (unsigned long atom : ReadList(w, net_wm_state, XA_ATOM))
      if (atom == net_wm_state_fullscreen) return true;
    return false;
  }

  bool IsDesktopElement(Window w) {
    for (unsigned long type : ReadList(w, net_wm_window_type, XA_ATOM))
      if (type == net_wm_window_type_desktop || type == net_wm_window_type_dock) return true;
    return false;
  }

  // Top-level windows, topmost first: the window manager's stacking list of
  // client windows, else the children of the root window.
  // The size of the monitor that holds the window (its centre), or of the
  // primary monitor when there is no window or it lies on none; the whole
  // X screen when RandR reports no monitors.
  std::pair<int, int> MonitorSizeFor(Window w) {
    const int screen = DefaultScreen(display);
    std::pair<int, int> size{DisplayWidth(display, screen), DisplayHeight(display, screen)};
    if (!has_randr) return size;
    int n = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &n);
    if (!monitors) return size;
    std::vector<MonitorRect> rects;
    for (int i = 0; i < n; ++i)
      rects.push_back({monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height,
                       monitors[i].primary != 0});
    XRRFreeMonitors(monitors);
    std::optional<std::pair<int, int>> centre;
    XWindowAttributes attributes{};
    if (w != 0 && XGetWindowAttributes(display, w, &attributes)) {
      int cx = 0, cy = 0;
      Window child = 0;
      if (XTranslateCoordinates(display, w, root, attributes.width / 2, attributes.height / 2, &cx,
                                &cy, &child))
        centre = std::make_pair(cx, cy);
    }
    return MonitorSizeAt(rects, centre, size);
  }

  std::vector<Window> StackedWindows() {
    bool present = false;
    auto list = ReadList(root, net_client_list_stacking, XA_WINDOW, &present);
    std::vector<Window> out;
    if (present) {
      out.assign(list.rbegin(), list.rend());
      return out;
    }
    Window root_return = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(display, root, &root_return, &parent, &children, &n) && children) {
      out.assign(children, children + n);  // bottom to top
      std::reverse(out.begin(), out.end());
    }
    if (children) XFree(children);
    return out;
  }
};

X11Probes::X11Probes(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

X11Probes::~X11Probes() = default;

bool X11Probes::HasIdleTime() const { return impl_->has_screensaver; }

Result<std::unique_ptr<X11Probes>> X11Probes::Open(const X11ProbeOptions& options) {
  // Before any other Xlib call of ours: the toolkit may use Xlib on other
  // threads of the process.
  static std::once_flag threads_once;
  std::call_once(threads_once, [] { XInitThreads(); });

  const char* name = options.display.empty() ? nullptr : options.display.c_str();
  Display* display = XOpenDisplay(name);
  if (!display) {
    const char* shown = name ? name : XDisplayName(nullptr);
    return Error{std::string("open display: cannot open \"") + (shown ? shown : "") + "\""};
  }
  WatchForLostDisplay(display);
  auto impl = std::make_unique<Impl>(options.power_bus_address);
  impl->display = display;
  impl->display_name = DisplayString(display);
  impl->xwayland = options.xwayland;
  if (XExtCodes* codes = XAddExtension(display))
    XESetError(display, codes->extension, SwallowError);

  impl->root = DefaultRootWindow(display);
  int event_base = 0, error_base = 0;
  impl->has_screensaver = XScreenSaverQueryExtension(display, &event_base, &error_base);
  int randr_major = 0, randr_minor = 0;
  impl->has_randr = XRRQueryExtension(display, &event_base, &error_base) &&
                    XRRQueryVersion(display, &randr_major, &randr_minor) &&
                    (randr_major > 1 || (randr_major == 1 && randr_minor >= 5));
  // Without the extension the idle time reads as 0; whoever chooses the
  // idle source says so when it is this one (see HasIdleTime).
  if (impl->has_screensaver) impl->screensaver_info = XScreenSaverAllocInfo();

  const char* atom_names[] = {"_NET_ACTIVE_WINDOW",
                              "_NET_CLIENT_LIST_STACKING",
                              "_NET_WM_STATE",
                              "_NET_WM_STATE_FULLSCREEN",
                              "_NET_WM_WINDOW_TYPE",
                              "_NET_WM_WINDOW_TYPE_DESKTOP",
                              "_NET_WM_WINDOW_TYPE_DOCK",
                              "_NET_WM_PID"};
  Atom atoms[std::size(atom_names)] = {};
  XInternAtoms(display, const_cast<char**>(atom_names), std::size(atom_names), False, atoms);
  impl->net_active_window = atoms[0];
  impl->net_client_list_stacking = atoms[1];
  impl->net_wm_state = atoms[2];
  impl->net_wm_state_fullscreen = atoms[3];
  impl->net_wm_window_type = atoms[4];
  impl->net_wm_window_type_desktop = atoms[5];
  impl->net_wm_window_type_dock = atoms[6];
  impl->net_wm_pid = atoms[7];

  return std::unique_ptr<X11Probes>(new X11Probes(std::move(impl)));
}

void X11Probes::lv_init_power_notifications() { impl_->power.Start(); }

int X11Probes::lv_consume_wake_event(int64_t* sleep_ms, int64_t* wake_ms) {
  return impl_->power.ConsumeWakeEvent(sleep_ms, wake_ms);
}

double X11Probes::lv_idleSeconds() {
  Impl& d = *impl_;
  std::lock_guard lock(d.mu);
  if (!d.has_screensaver || !d.screensaver_info) return 0;
  if (!XScreenSaverQueryInfo(d.display, d.root, d.screensaver_info)) return 0;
  return static_cast<double>(d.screensaver_info->idle) / 1000.0;
}

int X11Probes::lv_waitForInput(int64_t idle_ms, std::chrono::steady_clock::time_point deadline) {
  Impl& d = *impl_;
  std::shared_ptr<X11InputWait> waiter;
  {
    std::lock_guard lock(d.wait_mu);
    if (d.input_wait_failed) return -1;
    if (std::exchange(d.interrupt_pending, false)) return 0;
    if (!d.input_wait) {
      auto opened = X11InputWait::Open(d.display_name);
      if (!opened) {
        Logf("[tracker] %s: the idle time is polled twice a second",
             opened.error().message.c_str());
        d.input_wait_failed = true;
        return -1;
      }
      d.input_wait = std::move(opened).value();
    }
    waiter = d.input_wait;
  }
  switch (waiter->Wait(idle_ms, deadline)) {
    case X11InputWait::Outcome::kInput:
      return 1;
    case X11InputWait::Outcome::kDeadline:
    case X11InputWait::Outcome::kInterrupted:
      return 0;
    case X11InputWait::Outcome::kFailed:
      break;
  }
  std::lock_guard lock(d.wait_mu);
  d.input_wait_failed = true;
  return -1;
}

void X11Probes::lv_interruptWait() {
  Impl& d = *impl_;
  std::lock_guard lock(d.wait_mu);
  if (d.input_wait)
    d.input_wait->Interrupt();
  else
    d.interrupt_pending = true;
}

const char* X11Probes::lv_activeAppName() {
  Impl& d = *impl_;
  std::lock_guard lock(d.mu);
  Impl::App app = d.ActiveApp();
  std::string name;
  if (!app.instance.empty() || !app.wm_class.empty())
    name = d.desktop_entries.NameFor(app.instance, app.wm_class);
  if (name.empty()) name = app.wm_class;
  if (name.empty()) name = app.instance;
  if (name.empty()) name = d.ProcessNameOf(app.window);
  CopyToBuffer(name, d.name, sizeof d.name);
  return d.name;
}

const char* X11Probes::lv_activeAppBundle() {
  Impl& d = *impl_;
  std::lock_guard lock(d.mu);
  Impl::App app = d.ActiveApp();
  std::string id = app.wm_class;
  if (id.empty()) id = app.instance;
  if (id.empty()) id = d.ProcessNameOf(app.window);
  CopyToBuffer(id, d.bundle, sizeof d.bundle);
  return d.bundle;
}

int X11Probes::lv_isFullscreen() {
  Impl& d = *impl_;
  std::lock_guard lock(d.mu);
  Window active = d.ActiveWindow();
  if (active != 0 && d.HasFullscreenState(active)) return 1;
  // Under XWayland the window in front may be a native one, which this
  // display cannot see: no X window counts as covering it.
  if (d.xwayland && active == 0) return 0;

  // Sizes are compared with the monitor in front of the user, so a window
  // filling one of several monitors counts.
  const auto [width, height] = d.MonitorSizeFor(active);
  if (width <= 0 || height <= 0) return 0;

  for (Window w : d.StackedWindows()) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(d.display, w, &attributes)) continue;  // gone meanwhile
    if (attributes.map_state != IsViewable || attributes.override_redirect ||
        attributes.c_class != InputOutput)
      continue;
    if (attributes.width < width - 1 || attributes.height < height - 1) continue;
    if (d.IsDesktopElement(w)) continue;
    return 1;
  }
  return 0;
}

bool X11Probes::WaitUntilPowerWatching(int timeout_ms) {
  return impl_->power.WaitUntilWatching(std::chrono::milliseconds(timeout_ms));
}

unsigned long X11Probes::IgnoredXErrors() const { return g_ignored_errors.load(); }

}  // namespace lumivane::platform
