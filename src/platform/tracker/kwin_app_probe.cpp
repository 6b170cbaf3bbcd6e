#include "platform/tracker/kwin_app_probe.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "common/log.h"
#include "common/utf8.h"
#include "platform/tracker/desktop_entries.h"
#include "platform/tracker/x11_probes.h"

namespace lumivane::platform {
namespace {

constexpr char kKWinName[] = "org.kde.KWin";
constexpr char kScriptingPath[] = "/Scripting";
constexpr char kScriptingInterface[] = "org.kde.kwin.Scripting";
constexpr char kScriptInterface[] = "org.kde.kwin.Script";
constexpr size_t kMaxField = 256;  // bytes kept of each reported text

constexpr char kCallbackXml[] = R"(<node><interface name="app.lumivane.ActiveWindow">
  <method name="Update">
    <arg name="resource_class" type="s" direction="in"/>
    <arg name="resource_name" type="s" direction="in"/>
    <arg name="desktop_file" type="s" direction="in"/>
    <arg name="fullscreen" type="b" direction="in"/>
  </method>
</interface></node>)";

std::string Field(const char* text) {
  std::string s = SanitizeUtf8(text ? text : "");
  if (s.size() > kMaxField) s.resize(kMaxField);
  return SanitizeUtf8(s);  // a cut may have split a character
}

gboolean QuitLoop(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

}  // namespace

std::string KWinActiveWindowScript(const std::string& bus_name) {
  // bus_name is a unique name the bus gave us (":1.42"): digits, dots and a
  // colon, nothing that could end the string literal.
  return std::string("// Reports the active window to Lumivane's activity tracker.\n") +
         "(function () {\n"
         "  var dest = \"" +
         bus_name +
         "\";\n"
         "  var path = \"" +
         KWinAppProbe::kObjectPath +
         "\";\n"
         "  var iface = \"" +
         KWinAppProbe::kInterface +
         "\";\n"
         "  var watched = null;\n"
         "  function text(v) { return v === undefined || v === null ? \"\" : String(v); }\n"
         "  function active() {\n"
         "    return workspace.activeWindow !== undefined ? workspace.activeWindow\n"
         "                                                : workspace.activeClient;\n"
         "  }\n"
         "  function report() {\n"
         "    var w = active();\n"
         "    if (!w) { callDBus(dest, path, iface, \"Update\", \"\", \"\", \"\", false); return; "
         "}\n"
         "    callDBus(dest, path, iface, \"Update\", text(w.resourceClass), "
         "text(w.resourceName),\n"
         "             text(w.desktopFileName), w.fullScreen === true);\n"
         "  }\n"
         "  function watch(w) {\n"
         "    if (watched && watched.fullScreenChanged) {\n"
         "      try { watched.fullScreenChanged.disconnect(report); } catch (e) {}\n"
         "    }\n"
         "    watched = w;\n"
         "    if (w && w.fullScreenChanged) w.fullScreenChanged.connect(report);\n"
         "    report();\n"
         "  }\n"
         "  var activated = workspace.windowActivated !== undefined ? workspace.windowActivated\n"
         "                                                          : workspace.clientActivated;\n"
         "  activated.connect(watch);\n"
         "  watch(active());\n"
         "})();\n";
}

struct KWinAppProbe::Impl {
  KWinAppProbeOptions options;
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  GDBusConnection* connection = nullptr;
  guint object_id = 0;
  std::thread thread;
  std::string bus_name;
  std::string plugin;
  std::string script_dir, script_file;
  bool script_loaded = false;

  std::mutex mu;  // guards the report and kwin_owner
  std::string kwin_owner;
  std::string name, bundle;
  bool fullscreen = false;
  std::atomic<uint64_t> reports{0};
  DesktopEntryIndex desktop_entries;  // callback thread only

  // Tracker side: the buffers the lv_ probes return.
  char name_buffer[512] = {};
  char bundle_buffer[256] = {};

  ~Impl() {
    if (connection && script_loaded) {
      // Leaves KWin as it was: the script stops calling a name that is gone.
      [[maybe_unused]] g_autoptr(GVariant) reply =
          Call(kScriptingPath, kScriptingInterface, "unloadScript",
               g_variant_new("(s)", plugin.c_str()), nullptr);
    }
    if (!script_file.empty()) unlink(script_file.c_str());
    if (!script_dir.empty()) rmdir(script_dir.c_str());
    // Quits the loop once it runs (a quit before it runs would be lost).
    g_autoptr(GSource) quit = g_idle_source_new();
    g_source_set_callback(quit, QuitLoop, loop, nullptr);
    g_source_attach(quit, context);
    if (thread.joinable()) thread.join();
    if (connection) {
      if (object_id) g_dbus_connection_unregister_object(connection, object_id);
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_clear_object(&connection);
    }
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }

  GVariant* Call(const char* path, const char* interface, const char* method, GVariant* args,
                 std::string* error_text) {
    g_autoptr(GError) error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection, kKWinName, path, interface, method,
                                                  args, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                  static_cast<int>(options.call_timeout.count()),
                                                  nullptr, &error);
    if (!reply && error_text) *error_text = error ? error->message : "no reply";
    return reply;
  }

  std::string CurrentKWinOwner() {
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetNameOwner", g_variant_new("(s)", kKWinName), G_VARIANT_TYPE("(s)"),
        G_DBUS_CALL_FLAGS_NONE, static_cast<int>(options.call_timeout.count()), nullptr, nullptr);
    if (!reply) return {};
    const char* owner = nullptr;
    g_variant_get(reply, "(&s)", &owner);
    return owner ? owner : "";
  }

  // Only the window manager itself may report. KWin may have restarted
  // since the last report: its new name is asked once before refusing.
  bool FromKWin(const std::string& sender) {
    {
      std::lock_guard lock(mu);
      if (!sender.empty() && sender == kwin_owner) return true;
    }
    std::string owner = CurrentKWinOwner();
    std::lock_guard lock(mu);
    kwin_owner = owner;
    return !sender.empty() && sender == kwin_owner;
  }

  void OnUpdate(GVariant* parameters, const std::string& sender,
                GDBusMethodInvocation* invocation) {
    if (!FromKWin(sender)) {
      g_dbus_method_invocation_return_dbus_error(
          invocation, "org.freedesktop.DBus.Error.AccessDenied", "only KWin reports windows");
      return;
    }
    const char *cls = nullptr, *res = nullptr, *desktop = nullptr;
    gboolean full = FALSE;
    g_variant_get(parameters, "(&s&s&sb)", &cls, &res, &desktop, &full);
    std::string resource_class = Field(cls), resource_name = Field(res),
                desktop_file = Field(desktop);
    std::string app_name = desktop_entries.NameFor(
        desktop_file.empty() ? resource_name : desktop_file, resource_class);
    if (app_name.empty()) app_name = resource_class.empty() ? desktop_file : resource_class;
    std::string id = resource_class.empty() ? desktop_file : resource_class;
    {
      std::lock_guard lock(mu);
      name = app_name;
      bundle = id;
      fullscreen = full != FALSE;
    }
    ++reports;
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static void OnCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                     const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                     gpointer user_data) {
    auto* self = static_cast<Impl*>(user_data);
    if (std::string(method) == "Update") {
      self->OnUpdate(parameters, sender ? sender : "", invocation);
    } else {
      g_dbus_method_invocation_return_dbus_error(
          invocation, "org.freedesktop.DBus.Error.UnknownMethod", "unknown method");
    }
  }

  Status WriteScript() {
    std::string parent = options.script_parent;
    if (parent.empty()) {
      const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      parent = runtime && *runtime ? runtime : "/tmp";
    }
    std::string pattern = parent + "/lumivane-kwin-XXXXXX";
    if (!mkdtemp(pattern.data()))
      return Error{"make script folder: " + std::string(strerror(errno))};
    script_dir = pattern;  // mkdtemp makes it 0700
    std::string file = script_dir + "/active-window.js";
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return Error{"write script: " + std::string(strerror(errno))};
    script_file = file;
    std::string text = KWinActiveWindowScript(bus_name);
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ok = close(fd) == 0 && ok;
    if (!ok) return Error{"write script: " + std::string(strerror(errno))};
    return Ok();
  }
};

KWinAppProbe::KWinAppProbe(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

KWinAppProbe::~KWinAppProbe() = default;

Result<std::unique_ptr<KWinAppProbe>> KWinAppProbe::Open(const KWinAppProbeOptions& options) {
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  impl->plugin = options.plugin_name.empty() ? kPluginName : options.plugin_name;
  Impl& d = *impl;
  auto fail = [](const std::string& cause) { return Error{"kwin script: " + cause}; };

  g_autoptr(GError) error = nullptr;
  std::string address = options.bus_address;
  if (address.empty()) {
    g_autofree gchar* session =
        g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!session) return fail(error ? error->message : "no session bus");
    address = session;
  }
  // The connection dispatches its calls on the probe's own context.
  g_main_context_push_thread_default(d.context);
  d.connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (d.connection) {
    g_dbus_connection_set_exit_on_close(d.connection, FALSE);
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kCallbackXml, nullptr);
    static const GDBusInterfaceVTable vtable = {Impl::OnCall, nullptr, nullptr, {}};
    d.object_id = g_dbus_connection_register_object(d.connection, kObjectPath, node->interfaces[0],
                                                    &vtable, &d, nullptr, nullptr);
  }
  g_main_context_pop_thread_default(d.context);
  if (!d.connection) return fail(error ? error->message : "cannot connect");
  if (!d.object_id) return fail("cannot export the callback");
  d.bus_name = g_dbus_connection_get_unique_name(d.connection);
  d.thread = std::thread([&d] {
    g_main_context_push_thread_default(d.context);
    g_main_loop_run(d.loop);
    g_main_context_pop_thread_default(d.context);
  });

  {
    std::string owner = d.CurrentKWinOwner();
    if (owner.empty()) return fail("org.kde.KWin is not on the session bus");
    std::lock_guard lock(d.mu);
    d.kwin_owner = owner;
  }
  if (auto st = d.WriteScript(); !st) return fail(st.error().message);

  std::string cause;
  // A script of an earlier run may still be loaded under our name.
  [[maybe_unused]] g_autoptr(GVariant) unloaded =
      d.Call(kScriptingPath, kScriptingInterface, "unloadScript",
             g_variant_new("(s)", d.plugin.c_str()), nullptr);
  g_autoptr(GVariant) loaded =
      d.Call(kScriptingPath, kScriptingInterface, "loadScript",
             g_variant_new("(ss)", d.script_file.c_str(), d.plugin.c_str()), &cause);
  if (!loaded) return fail("load: " + cause);
  gint32 id = -1;
  if (g_variant_is_of_type(loaded, G_VARIANT_TYPE("(i)"))) g_variant_get(loaded, "(i)", &id);
  if (id < 0) return fail("load: KWin refused the script");
  d.script_loaded = true;

  // Plasma 6 serves the loaded script at /Scripting/Script<id>, Plasma 5 at
  // /<id>; start() runs every loaded script that is not running yet.
  const std::string paths[] = {"/Scripting/Script" + std::to_string(id), "/" + std::to_string(id)};
  bool running = false;
  for (const std::string& path : paths) {
    g_autoptr(GVariant) r = d.Call(path.c_str(), kScriptInterface, "run", nullptr, &cause);
    if (r) {
      running = true;
      break;
    }
  }
  if (!running) {
    g_autoptr(GVariant) r = d.Call(kScriptingPath, kScriptingInterface, "start", nullptr, &cause);
    if (!r) return fail("run: " + cause);
  }
  return std::unique_ptr<KWinAppProbe>(new KWinAppProbe(std::move(impl)));
}

const char* KWinAppProbe::lv_activeAppName() {
  std::lock_guard lock(impl_->mu);
  CopyToBuffer(impl_->name, impl_->name_buffer, sizeof impl_->name_buffer);
  return impl_->name_buffer;
}

const char* KWinAppProbe::lv_activeAppBundle() {
  std::lock_guard lock(impl_->mu);
  CopyToBuffer(impl_->bundle, impl_->bundle_buffer, sizeof impl_->bundle_buffer);
  return impl_->bundle_buffer;
}

int KWinAppProbe::lv_isFullscreen() {
  std::lock_guard lock(impl_->mu);
  return impl_->fullscreen ? 1 : 0;
}

uint64_t KWinAppProbe::Reports() const { return impl_->reports.load(); }

std::string KWinAppProbe::BusName() const { return impl_->bus_name; }

}  // namespace lumivane::platform
