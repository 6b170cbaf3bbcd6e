/*
 * Gives one D-Bus connection a GMainContext of its own and a thread that iterates it. Open
 * connects on the calling thread with that context pushed as the thread default, then starts the
 * loop thread. OnBusContext runs work against the context: directly while no thread exists,
 * otherwise by handing it to the loop and blocking until it has run. Stop ends and joins the
 * thread, and the destructor relies on that before it closes the connection and drains the context
 * itself.
 */
#include "platform/tracker/bus_thread.h"

#include <gio/gio.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace lumivane::platform {
namespace {

gboolean QuitLoop(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

}  // namespace

struct BusThread::Loop {
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  std::thread thread;

  ~Loop() {
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }
};

BusThread::BusThread() : loop_(std::make_unique<Loop>()) {}

void BusThread::Stop() {
  // Not joinable means that Open failed before starting the thread or that an earlier Stop joined
  // it. In both cases no loop is left to quit.
  if (!loop_->thread.joinable()) return;
  // Dispatched once the loop runs: a quit before it runs would be lost.
  g_autoptr(GSource) quit = g_idle_source_new();
  g_source_set_callback(quit, QuitLoop, loop_->loop, nullptr);
  // The context takes its own reference to the source, so dropping the local one at return does
  // not cancel the quit.
  g_source_attach(quit, loop_->context);
  loop_->thread.join();
}

BusThread::~BusThread() {
  Stop();
  GMainContext* context = loop_->context;
  // Null when Open could not connect; the half-built object is destroyed through here as well.
  if (connection_) {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_clear_object(&connection_);
  }
  // Releases what the closing left on the context (pending replies).
  g_main_context_push_thread_default(context);
  // With FALSE the iteration does not block, so the loop ends as soon as no source is ready.
  while (g_main_context_iteration(context, FALSE)) {
  }
  g_main_context_pop_thread_default(context);
}

Result<std::unique_ptr<BusThread>> BusThread::Open(const std::string& address) {
  std::unique_ptr<BusThread> bus(new BusThread());
  g_autoptr(GError) error = nullptr;
  std::string where = address;
  if (where.empty()) {
    g_autofree gchar* session =
        g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!session) return Error{error ? error->message : "no session bus"};
    where = session;
  }
  // The thread is not started yet, so this runs inline, and the locals captured by reference are
  // filled in before the check below.
  bus->OnBusContext([&] {
    bus->connection_ = g_dbus_connection_new_for_address_sync(
        where.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
  });
  if (!bus->connection_)
    return Error{std::string("cannot connect: ") + (error ? error->message : "no reason given")};
  // With this flag set, GDBus would terminate the whole process when the bus closes the
  // connection.
  g_dbus_connection_set_exit_on_close(bus->connection_, FALSE);
  Loop* loop = bus->loop_.get();
  // The lambda holds the heap-allocated Loop, not the local bus pointer, so it stays valid when
  // ownership moves to the caller. The destructor joins the thread before loop_ is freed.
  loop->thread = std::thread([loop] {
    g_main_context_push_thread_default(loop->context);
    g_main_loop_run(loop->loop);
    g_main_context_pop_thread_default(loop->context);
  });
  return bus;
}

std::string BusThread::UniqueName() const {
  const char* name = g_dbus_connection_get_unique_name(connection_);
  return name ? name : "";
}

void BusThread::OnBusContext(const std::function<void()>& setup) {
  if (!loop_->thread.joinable()) {
    // No thread yet, or no more: nobody else holds the context.
    g_main_context_push_thread_default(loop_->context);
    setup();
    g_main_context_pop_thread_default(loop_->context);
    return;
  }
  // The loop owns the context (or soon will): the setup runs on the bus
  // thread, and the caller waits for it.
  struct Call {
    const std::function<void()>& setup;
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
  } call{setup, {}, {}, false};
  g_main_context_invoke(
      loop_->context,
      [](gpointer data) -> gboolean {
        auto* c = static_cast<Call*>(data);
        c->setup();
        {
          std::lock_guard lock(c->mu);
          c->done = true;
        }
        c->cv.notify_all();
        return G_SOURCE_REMOVE;
      },
      &call);
  std::unique_lock lock(call.mu);
  call.cv.wait(lock, [&call] { return call.done; });
}

std::string BusThread::NameOwner(const char* name, std::chrono::milliseconds timeout) const {
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "GetNameOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
      static_cast<int>(timeout.count()), nullptr, nullptr);
  if (!reply) return {};
  const char* owner = nullptr;
  // "&s" borrows the text from the reply; the returned std::string copies it before the reply is
  // released.
  g_variant_get(reply, "(&s)", &owner);
  return owner ? owner : "";
}

bool BusThread::RequestName(const char* name, std::chrono::milliseconds timeout) const {
  constexpr guint32 kDoNotQueue = 4;
  constexpr guint32 kPrimaryOwner = 1;
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", name, kDoNotQueue), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, static_cast<int>(timeout.count()), nullptr, nullptr);
  if (!reply) return false;
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  // Other reply codes count as failure, including the one for a name this connection already owns,
  // so a repeated request returns false.
  return result == kPrimaryOwner;
}

}  // namespace lumivane::platform
