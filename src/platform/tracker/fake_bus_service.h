#pragma once

// Test helper: a stand-in for a desktop service on a private D-Bus. It owns a
// well-known name and serves one or more objects from an introspection text;
// each method call goes to a handler that returns the reply (or null for an
// error reply). Runs its own GLib main loop on a thread of its own.

#include <gio/gio.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumivane::platform::testing {

class FakeBusService {
 public:
  // method, parameters, sender's unique name -> reply or null (error reply).
  using Handler = std::function<GVariant*(const std::string& method, GVariant* parameters,
                                          const std::string& sender)>;

  FakeBusService(std::string address, std::string name)
      : address_(std::move(address)), name_(std::move(name)) {}
  ~FakeBusService() { Stop(); }
  FakeBusService(const FakeBusService&) = delete;
  FakeBusService& operator=(const FakeBusService&) = delete;

  // Adds an object before Start.
  void Serve(std::string path, std::string interface_xml, Handler handler) {
    objects_.push_back(Object{std::move(path), std::move(interface_xml), std::move(handler), 0});
  }

  // Connects, registers the objects, takes the name and waits until it owns
  // it. False when any step fails.
  bool Start() {
    thread_ = std::thread([this] { Run(); });
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return state_ != kStarting; });
    return state_ == kRunning;
  }

  void Stop() {
    {
      std::lock_guard lock(mu_);
      if (loop_) {
        // Dispatched once the loop runs; a quit before it runs would be lost.
        GSource* quit = g_idle_source_new();
        g_source_set_callback(quit, QuitLoop, loop_, nullptr);
        g_source_attach(quit, context_);
        g_source_unref(quit);
      }
    }
    if (thread_.joinable()) thread_.join();
  }

  // The service's unique name on the bus (":1.5").
  std::string unique_name() {
    std::lock_guard lock(mu_);
    return unique_name_;
  }

  // Calls a method of another peer from the service's own connection, as
  // the real service would; returns the reply or null.
  GVariant* CallPeer(const std::string& destination, const std::string& path,
                     const std::string& interface, const std::string& method, GVariant* args) {
    GDBusConnection* c = nullptr;
    {
      std::lock_guard lock(mu_);
      c = connection_;
    }
    if (!c) return nullptr;
    return g_dbus_connection_call_sync(c, destination.c_str(), path.c_str(), interface.c_str(),
                                       method.c_str(), args, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                                       nullptr, nullptr);
  }

  // Emits a signal from the service's connection to everyone listening;
  // true once the bus has it.
  bool Emit(const std::string& path, const std::string& interface, const std::string& signal,
            GVariant* args) {
    GDBusConnection* c = nullptr;
    {
      std::lock_guard lock(mu_);
      c = connection_;
    }
    if (!c) {
      if (args) g_variant_unref(g_variant_ref_sink(args));
      return false;
    }
    if (!g_dbus_connection_emit_signal(c, nullptr, path.c_str(), interface.c_str(), signal.c_str(),
                                       args, nullptr))
      return false;
    return g_dbus_connection_flush_sync(c, nullptr, nullptr);
  }

  // The same, for callers that name it after the bus call.
  bool EmitSignal(const std::string& path, const std::string& interface, const std::string& signal,
                  GVariant* args) {
    return Emit(path, interface, signal, args);
  }

 private:
  struct Object {
    std::string path, xml;
    Handler handler;
    guint id;
  };
  enum State { kStarting, kRunning, kFailed };

  static gboolean QuitLoop(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
  }

  static void OnCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                     const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                     gpointer user_data) {
    auto* object = static_cast<Object*>(user_data);
    GVariant* reply = object->handler(method, parameters, sender ? sender : "");
    if (reply) {
      g_dbus_method_invocation_return_value(invocation, reply);
    } else {
      g_dbus_method_invocation_return_dbus_error(
          invocation, "org.freedesktop.DBus.Error.NotSupported", "not supported");
    }
  }

  void SetState(State s) {
    {
      std::lock_guard lock(mu_);
      state_ = s;
    }
    cv_.notify_all();
  }

  void Run() {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    GDBusConnection* c = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    bool ok = c != nullptr;
    static const GDBusInterfaceVTable vtable = {OnCall, nullptr, nullptr, {}};
    std::vector<GDBusNodeInfo*> nodes;
    for (Object& o : objects_) {
      if (!ok) break;
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(o.xml.c_str(), nullptr);
      if (!node || !node->interfaces || !node->interfaces[0]) {
        ok = false;
        if (node) g_dbus_node_info_unref(node);
        break;
      }
      nodes.push_back(node);
      o.id = g_dbus_connection_register_object(c, o.path.c_str(), node->interfaces[0], &vtable, &o,
                                               nullptr, nullptr);
      ok = o.id != 0;
    }
    if (ok) {
      GVariant* reply = g_dbus_connection_call_sync(
          c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", name_.c_str(), 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
          G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      guint32 result = 0;
      if (reply) {
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
      }
      ok = result == 1;
    }
    if (ok) {
      std::lock_guard lock(mu_);
      context_ = context;
      loop_ = loop;
      connection_ = c;
      unique_name_ = g_dbus_connection_get_unique_name(c);
    }
    SetState(ok ? kRunning : kFailed);
    if (ok) g_main_loop_run(loop);
    {
      std::lock_guard lock(mu_);
      loop_ = nullptr;
      connection_ = nullptr;
    }
    if (c) {
      for (Object& o : objects_)
        if (o.id) g_dbus_connection_unregister_object(c, o.id);
      g_dbus_connection_close_sync(c, nullptr, nullptr);
      g_object_unref(c);
    }
    for (GDBusNodeInfo* node : nodes) g_dbus_node_info_unref(node);
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_loop_unref(loop);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  const std::string address_;
  const std::string name_;
  std::vector<Object> objects_;

  std::mutex mu_;
  std::condition_variable cv_;
  State state_ = kStarting;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  std::string unique_name_;
  std::thread thread_;
};

}  // namespace lumivane::platform::testing
