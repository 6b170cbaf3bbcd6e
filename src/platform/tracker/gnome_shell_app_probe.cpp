/*
 * Serves a D-Bus object to which GNOME Shell reports the focused window, and keeps the last
 * accepted report for the lv_ readers. Open connects, registers the object, requests the bus name
 * and only then asks for a report, because the answer comes back as a separate Update call to that
 * name. On the bus thread OnCall passes an Update to OnUpdate, which checks the sender, works out
 * a display name and stores the result under mu. The readers lock the same mutex just long enough
 * to copy.
 */
#include "platform/tracker/gnome_shell_app_probe.h"

#include <gio/gio.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string_view>

#include "common/utf8.h"
#include "platform/tracker/bus_thread.h"
#include "platform/tracker/desktop_entries.h"
#include "platform/tracker/x11_probes.h"

namespace lumivane::platform {
namespace {

constexpr char kShellName[] = "org.gnome.Shell";
constexpr size_t kMaxField = 256;  // bytes kept of each reported text

constexpr char kReportXml[] = R"(<node><interface name="app.lumivane.FocusedWindow">
  <method name="Update">
    <arg name="app_id" type="s" direction="in"/>
    <arg name="wm_class" type="s" direction="in"/>
    <arg name="fullscreen" type="b" direction="in"/>
  </method>
</interface></node>)";

// A null pointer becomes "". Text of three-byte characters keeps 85 of them: 85 * 3 = 255 bytes
// fit, and the lone 256th byte is dropped.
std::string Field(const char* text) {
  // A cut that splits a character drops the partial sequence.
  return SanitizeUtf8(std::string_view(text ? text : "").substr(0, kMaxField));
}

}  // namespace

// The object registration holds a raw pointer to this struct, so it must keep its address: it
// lives on the heap and only the unique_ptr is moved.
struct GnomeShellAppProbe::Impl {
  GnomeShellAppProbeOptions options;
  std::unique_ptr<BusThread> bus;
  guint object_id = 0;

  std::mutex mu;  // guards the report and shell_owner
  std::condition_variable reported;
  std::string shell_owner;
  std::string name, bundle;
  bool fullscreen = false;
  std::atomic<uint64_t> reports{0};
  DesktopEntryIndex desktop_entries;  // bus thread only

  // Tracker side: the buffers the lv_ probes return.
  char name_buffer[512] = {};
  char bundle_buffer[256] = {};

  // bus is null when Open could not connect, and object_id is 0 when nothing was registered.
  // Unregistering needs the connection, so it precedes the reset.
  ~Impl() {
    if (!bus) return;
    bus->Stop();
    if (object_id) g_dbus_connection_unregister_object(bus->connection(), object_id);
    // Closing the connection gives up the name.
    bus.reset();
  }

  // Only GNOME Shell itself may report. The shell may have restarted since
  // the last report: its new name is asked once before refusing.
  bool FromShell(const std::string& sender) {
    // shell_owner can become empty once the shell has left the bus, so an empty sender must be
    // refused before the comparison or the two would match.
    if (sender.empty()) return false;
    {
      std::lock_guard lock(mu);
      if (sender == shell_owner) return true;
    }
    // The lookup waits on the bus, so it runs without mu; the lv_ readers are not held up
    // meanwhile.
    std::string owner = bus->NameOwner(kShellName, options.call_timeout);
    std::lock_guard lock(mu);
    shell_owner = owner;
    return sender == shell_owner;
  }

  void OnUpdate(GVariant* parameters, const std::string& sender,
                GDBusMethodInvocation* invocation) {
    if (!FromShell(sender)) {
      g_dbus_method_invocation_return_dbus_error(invocation,
                                                 "org.freedesktop.DBus.Error.AccessDenied",
                                                 "only GNOME Shell reports windows");
      return;
    }
    const char *app = nullptr, *cls = nullptr;
    gboolean full = FALSE;
    g_variant_get(parameters, "(&s&sb)", &app, &cls, &full);
    std::string app_id = Field(app), wm_class = Field(cls);
    // For app_id "" and wm_class "xterm" the class is looked up in both roles; with no entry found
    // the name falls back to "xterm".
    std::string app_name = desktop_entries.NameFor(app_id.empty() ? wm_class : app_id, wm_class);
    if (app_name.empty()) app_name = wm_class.empty() ? app_id : wm_class;
    {
      std::lock_guard lock(mu);
      name = app_name;
      bundle = wm_class.empty() ? app_id : wm_class;
      fullscreen = full != FALSE;
      // Counting under mu keeps Open's wait from missing a report between its check and its sleep.
      ++reports;
    }
    reported.notify_all();
    // The reply goes out after the report is stored, so a caller that has its answer can rely on
    // the readers showing it.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static void OnCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                     const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                     gpointer user_data) {
    auto* self = static_cast<Impl*>(user_data);
    if (std::string_view(method) == "Update") {
      self->OnUpdate(parameters, sender ? sender : "", invocation);
    } else {
      g_dbus_method_invocation_return_dbus_error(
          invocation, "org.freedesktop.DBus.Error.UnknownMethod", "unknown method");
    }
  }

  // Asks the extension to report again; "" when it answered, else the cause.
  std::string AskForReport() {
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus->connection(), kShellName, kExtensionPath, kExtensionInterface, "Resend", nullptr,
        nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<int>(options.call_timeout.count()),
        nullptr, &error);
    if (reply) return {};
    return error ? error->message : "no reply";
  }
};

GnomeShellAppProbe::GnomeShellAppProbe(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

GnomeShellAppProbe::~GnomeShellAppProbe() = default;

Result<std::unique_ptr<GnomeShellAppProbe>> GnomeShellAppProbe::Open(
    const GnomeShellAppProbeOptions& options, GnomeShellStatus* status) {
  GnomeShellStatus ignored;
  GnomeShellStatus& found = status ? *status : ignored;
  // Each stage passed raises the status, so an early return leaves the one that fits how far Open
  // got.
  found = GnomeShellStatus::kNoShell;
  auto fail = [](const std::string& cause) { return Error{"gnome shell extension: " + cause}; };
  auto impl = std::make_unique<Impl>();
  Impl& d = *impl;
  d.options = options;
  auto bus = BusThread::Open(options.bus_address);
  if (!bus) return fail(bus.error().message);
  d.bus = std::move(bus).value();

  std::string owner = d.bus->NameOwner(kShellName, options.call_timeout);
  if (owner.empty()) return fail("org.gnome.Shell is not on the session bus");
  found = GnomeShellStatus::kNoExtension;
  {
    std::lock_guard lock(d.mu);
    d.shell_owner = owner;
  }

  // GDBus delivers calls in the main context that was the thread default at registration, hence
  // the detour to the bus context.
  d.bus->OnBusContext([&d] {
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kReportXml, nullptr);
    static const GDBusInterfaceVTable vtable = {Impl::OnCall, nullptr, nullptr, {}};
    d.object_id = g_dbus_connection_register_object(
        d.bus->connection(), kObjectPath, node->interfaces[0], &vtable, &d, nullptr, nullptr);
  });
  if (!d.object_id) return fail("cannot serve the report object");

  // A refused name is not an error yet: the extension is asked first, so that kNoExtension takes
  // precedence over kNameTaken.
  const bool own_name = d.bus->RequestName(kBusName, options.call_timeout);
  // The extension's answer tells whether it runs, whoever holds the name.
  std::string cause = d.AskForReport();
  if (!cause.empty()) return fail("the extension does not answer (" + cause + ")");
  found = own_name ? GnomeShellStatus::kReporting : GnomeShellStatus::kNameTaken;
  if (!own_name)
    return fail(std::string("another program holds ") + kBusName +
                ": its reports go to the Lumivane already running");

  // The report asked for arrives on the bus thread; the first reading should
  // not be empty for want of a moment's wait.
  {
    std::unique_lock lock(d.mu);
    // A timeout is not a failure: the probe opens with empty fields and fills them at the first
    // Update.
    d.reported.wait_for(lock, options.call_timeout, [&d] { return d.reports > 0; });
  }
  return std::unique_ptr<GnomeShellAppProbe>(new GnomeShellAppProbe(std::move(impl)));
}

// The returned pointer stays valid for the probe's life, but the next call overwrites its text.
const char* GnomeShellAppProbe::lv_activeAppName() {
  std::lock_guard lock(impl_->mu);
  CopyToBuffer(impl_->name, impl_->name_buffer, sizeof impl_->name_buffer);
  return impl_->name_buffer;
}

const char* GnomeShellAppProbe::lv_activeAppBundle() {
  std::lock_guard lock(impl_->mu);
  CopyToBuffer(impl_->bundle, impl_->bundle_buffer, sizeof impl_->bundle_buffer);
  return impl_->bundle_buffer;
}

int GnomeShellAppProbe::lv_isFullscreen() {
  std::lock_guard lock(impl_->mu);
  return impl_->fullscreen ? 1 : 0;
}

uint64_t GnomeShellAppProbe::Reports() const { return impl_->reports.load(); }

}  // namespace lumivane::platform
