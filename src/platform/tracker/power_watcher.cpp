#include "platform/tracker/power_watcher.h"

#include <gio/gio.h>

#include <chrono>

#include "common/log.h"

namespace lumivane::platform {
namespace {

constexpr const char kLogindName[] = "org.freedesktop.login1";
constexpr const char kManagerInterface[] = "org.freedesktop.login1.Manager";
constexpr const char kManagerPath[] = "/org/freedesktop/login1";

int64_t WallMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void OnSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
              GVariant* parameters, gpointer user_data) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
  gboolean sleeping = FALSE;
  g_variant_get(parameters, "(b)", &sleeping);
  static_cast<PowerWatcher*>(user_data)->OnPrepareForSleep(sleeping != FALSE);
}

gboolean QuitLoop(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

}  // namespace

struct PowerWatcher::Loop {
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  Loop() : context(g_main_context_new()), loop(g_main_loop_new(context, FALSE)) {}
  ~Loop() {
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }
};

PowerWatcher::PowerWatcher(std::string bus_address) : bus_address_(std::move(bus_address)) {}

PowerWatcher::~PowerWatcher() {
  std::thread thread;
  {
    std::lock_guard lock(mu_);
    if (!loop_) return;
    // Quits the loop as soon as it runs (or at once when it already does);
    // a thread that gave up on the bus never runs it and just ends.
    g_autoptr(GSource) quit = g_idle_source_new();
    g_source_set_callback(quit, QuitLoop, loop_->loop, nullptr);
    g_source_attach(quit, loop_->context);
    thread = std::move(thread_);
  }
  if (thread.joinable()) thread.join();
  loop_.reset();
}

void PowerWatcher::Start() {
  std::lock_guard lock(mu_);
  if (state_ != State::kIdle) return;
  state_ = State::kConnecting;
  loop_ = std::make_unique<Loop>();
  thread_ = std::thread(&PowerWatcher::Run, this);
}

PowerWatcher::State PowerWatcher::state() const {
  std::lock_guard lock(mu_);
  return state_;
}

void PowerWatcher::SetState(State s) {
  {
    std::lock_guard lock(mu_);
    state_ = s;
  }
  state_cv_.notify_all();
}

bool PowerWatcher::WaitUntilWatching(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  state_cv_.wait_for(lock, timeout,
                     [&] { return state_ == State::kWatching || state_ == State::kNoBus; });
  return state_ == State::kWatching;
}

void PowerWatcher::Run() {
  GMainContext* context = loop_->context;  // stays until this thread is joined
  GMainLoop* loop = loop_->loop;
  g_main_context_push_thread_default(context);

  g_autoptr(GError) error = nullptr;
  std::string address = bus_address_;
  if (address.empty()) {
    g_autofree gchar* system = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (system) address = system;
  }
  g_autoptr(GDBusConnection) connection = nullptr;
  if (!address.empty()) {
    // A connection of our own rather than the shared one: only our match
    // rule decides which signals reach it, so the bus's check of the sender
    // (it must own the logind name) is the one that counts.
    connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
  }
  if (!connection) {
    // Said once: a watcher connects once, however often the tracker starts.
    Logf("[tracker] no system bus: sleep and wake seen only as sampler gaps (%s)",
         error ? error->message : "no address");
    g_main_context_pop_thread_default(context);
    SetState(State::kNoBus);
    return;
  }
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  guint subscription = g_dbus_connection_signal_subscribe(
      connection, kLogindName, kManagerInterface, "PrepareForSleep", kManagerPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, OnSignal, this, nullptr);
  // The bus handles one connection's messages in order: once this answer is
  // back, the match rule sent before it is in force.
  [[maybe_unused]] g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
      nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  SetState(State::kWatching);

  g_main_loop_run(loop);

  g_dbus_connection_signal_unsubscribe(connection, subscription);
  g_dbus_connection_close_sync(connection, nullptr, nullptr);
  g_clear_object(&connection);
  // Let pending dispatches of this context finish before it goes away.
  while (g_main_context_iteration(context, FALSE)) {
  }
  g_main_context_pop_thread_default(context);
}

void PowerWatcher::OnPrepareForSleep(bool sleeping) {
  ++signals_seen_;
  if (sleeping) {
    sleep_ms_.store(WallMillis());
  } else {
    wake_ms_.store(WallMillis());
    wake_pending_.store(1);
  }
}

int PowerWatcher::ConsumeWakeEvent(int64_t* sleep_ms, int64_t* wake_ms) {
  int32_t expected = 1;
  if (!wake_pending_.compare_exchange_strong(expected, 0)) return 0;
  *sleep_ms = sleep_ms_.load();
  *wake_ms = wake_ms_.load();
  return 1;
}

}  // namespace lumivane::platform
