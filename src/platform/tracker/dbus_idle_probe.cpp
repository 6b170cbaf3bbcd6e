/*
 * Keeps a recent idle time at hand so that readers do not wait for D-Bus. Open chooses one of two
 * call descriptions, connects, tries the object paths until one answers, and then starts a thread
 * that repeats the call every poll period. ReadOnce stores the milliseconds together with their
 * arrival time under a mutex, and lv_idleSeconds extends that pair by the time passed since. Path
 * and connection are set before the thread starts, which is why the poller uses them without
 * locking.
 */
#include "platform/tracker/dbus_idle_probe.h"

#include <gio/gio.h>

#include <mutex>
#include <thread>

#include "common/concurrency.h"
#include "common/log.h"

namespace lumivane::platform {
namespace {

struct IdleCall {
  const char* service;
  const char* paths[2];  // tried in order at Open; "" ends the list
  const char* interface;
  const char* method;
  const char* reply_type;
};

constexpr IdleCall kMutterCall = {"org.gnome.Mutter.IdleMonitor",
                                  {"/org/gnome/Mutter/IdleMonitor/Core", ""},
                                  "org.gnome.Mutter.IdleMonitor",
                                  "GetIdletime",
                                  "(t)"};
// Plasma serves the interface on both paths; other desktops that own the
// name may serve only one of them.
constexpr IdleCall kScreenSaverCall = {"org.freedesktop.ScreenSaver",
                                       {"/org/freedesktop/ScreenSaver", "/ScreenSaver"},
                                       "org.freedesktop.ScreenSaver",
                                       "GetSessionIdleTime",
                                       "(u)"};

const IdleCall& CallFor(DbusIdleDesktop desktop) {
  return desktop == DbusIdleDesktop::kMutter ? kMutterCall : kScreenSaverCall;
}

}  // namespace

struct DbusIdleProbe::Impl {
  // Refers to one of the two namespace-level constants, which outlive the probe.
  const IdleCall& call;
  const DbusIdleOptions options;
  std::string path;
  GDBusConnection* connection = nullptr;

  std::mutex mu;  // guards the reading
  uint64_t idle_ms = 0;
  SteadyClock::time_point read_at{};
  bool failing = false;  // poller thread only: a failure is logged once per run of failures

  Signal stop;
  std::thread poller;

  Impl(const IdleCall& c, DbusIdleOptions o) : call(c), options(std::move(o)) {}

  ~Impl() {
    // The thread has to be gone before the connection it calls on is closed. Join also waits for a
    // call in progress, so destruction can last up to about call_timeout.
    stop.Close();
    if (poller.joinable()) poller.join();
    if (connection) {
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_clear_object(&connection);
    }
  }

  // One call; on success stores the answer and returns true.
  bool ReadOnce(const std::string& object_path, std::string* error_text) {
    // NO_AUTO_START below keeps the question from launching a service that is not running. On
    // failure the stored reading is left as it was, so lv_idleSeconds keeps counting up from the
    // last good answer.
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        connection, call.service, object_path.c_str(), call.interface, call.method, nullptr,
        G_VARIANT_TYPE(call.reply_type), G_DBUS_CALL_FLAGS_NO_AUTO_START,
        static_cast<int>(options.call_timeout.count()), nullptr, &error);
    if (!reply) {
      if (error_text) *error_text = error ? error->message : "no reply";
      return false;
    }
    uint64_t ms = 0;
    // GDBus has already checked the reply against call.reply_type, so what is not "(t)" here is
    // "(u)". Each needs a variable of its exact width, because g_variant_get writes through the
    // pointer.
    if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(t)"))) {
      guint64 v = 0;
      g_variant_get(reply, "(t)", &v);
      ms = v;
    } else {
      guint32 v = 0;
      g_variant_get(reply, "(u)", &v);
      ms = v;
    }
    // Taken once the answer is in and before locking, so a wait for the mutex does not make the
    // reading look newer than it is.
    auto now = SteadyClock::now();
    {
      std::lock_guard lock(mu);
      idle_ms = ms;
      read_at = now;
    }
    return true;
  }

  void Poll() {
    // Waits before the first call because Open has already stored a reading. Log lines mark
    // changes of state: three failures followed by a success give one "failed" line and one
    // "answers again" line.
    while (!stop.WaitFor(options.poll_period)) {
      std::string error_text;
      if (ReadOnce(path, &error_text)) {
        if (failing) Logf("[tracker] idle time from %s answers again", call.service);
        failing = false;
      } else if (!failing) {
        failing = true;
        Logf("[tracker] idle time from %s failed: %s", call.service, error_text.c_str());
      }
    }
  }
};

DbusIdleProbe::DbusIdleProbe(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

DbusIdleProbe::~DbusIdleProbe() = default;

Result<std::unique_ptr<DbusIdleProbe>> DbusIdleProbe::Open(DbusIdleDesktop desktop,
                                                           const DbusIdleOptions& options) {
  const IdleCall& call = CallFor(desktop);
  const std::string prefix = std::string(call.service) + " idle time: ";
  auto impl = std::make_unique<Impl>(call, options);

  g_autoptr(GError) error = nullptr;
  std::string address = options.bus_address;
  if (address.empty()) {
    g_autofree gchar* session =
        g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!session) return Error{prefix + (error ? error->message : "no session bus")};
    address = session;
  }
  // A connection of our own: its calls never queue behind the program's
  // other bus traffic, and closing it touches nobody else.
  impl->connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!impl->connection) return Error{prefix + (error ? error->message : "cannot connect")};
  g_dbus_connection_set_exit_on_close(impl->connection, FALSE);

  // Overwritten by each path that fails, so the error returned below carries the cause from the
  // last one tried.
  std::string cause = "not served";
  for (const char* path : call.paths) {
    if (!*path) break;
    // The successful trial also stores the first reading, so lv_idleSeconds has a real value as
    // soon as Open returns.
    if (impl->ReadOnce(path, &cause)) {
      impl->path = path;
      break;
    }
  }
  if (impl->path.empty()) return Error{prefix + cause};

  // The thread keeps a plain pointer to the Impl. Moving the unique_ptr into the probe does not
  // move the object, and its destructor joins the thread.
  Impl* raw = impl.get();
  impl->poller = std::thread([raw] { raw->Poll(); });
  return std::unique_ptr<DbusIdleProbe>(new DbusIdleProbe(std::move(impl)));
}

double DbusIdleProbe::lv_idleSeconds() {
  uint64_t ms = 0;
  SteadyClock::time_point at{};
  {
    // Both values are copied under one lock so that they belong to the same answer. A reading of
    // 1500 ms that arrived 0.5 s ago gives 2.0 seconds.
    std::lock_guard lock(impl_->mu);
    ms = impl_->idle_ms;
    at = impl_->read_at;
  }
  double since = std::chrono::duration<double>(SteadyClock::now() - at).count();
  return static_cast<double>(ms) / 1000.0 + (since > 0 ? since : 0);
}

}  // namespace lumivane::platform
