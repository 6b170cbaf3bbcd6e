/*
 * Joins the running program and its callers over D-Bus with GDBus. On the service side, Start sets
 * up connection, object and name on the caller's thread, then starts a thread whose loop turns
 * incoming calls into CommandHandler calls and sends back the result or the error text. On the
 * client side, commands pass through Conn::Call, which blocks until the reply and maps an absent
 * program to kNotRunning, while Follow runs a loop on the calling thread to receive signals. The
 * introspection text, the branches in OnMethodCall and the client's argument formats must agree on
 * names, types and order.
 */
#include "platform/desktop/command_bus.h"

#include <gio/gio.h>

#include <mutex>
#include <thread>

namespace lumivane::platform {
namespace {

// The interface as the bus's introspection shows it.
constexpr char kIntrospection[] = R"(<node>
  <interface name="app.lumivane.Lumivane1">
    <method name="GetStatus">
      <arg name="status_json" type="s" direction="out"/>
    </method>
    <method name="SetDnd">
      <arg name="mode" type="s" direction="in"/>
    </method>
    <method name="MarkBreakTaken">
      <arg name="break_type" type="s" direction="in"/>
    </method>
    <method name="Open"/>
    <method name="Export">
      <arg name="format" type="s" direction="in"/>
      <arg name="days" type="i" direction="in"/>
      <arg name="content" type="s" direction="out"/>
    </method>
    <signal name="StatusChanged">
      <arg name="status_json" type="s"/>
    </signal>
  </interface>
</node>)";

// The D-Bus error name sent for a handler's failure. The client strips it again in Conn::Call, so
// only the message reaches its user.
constexpr char kFailedError[] = "app.lumivane.Lumivane1.Error.Failed";
// Exporting ten years of history takes well under a second; the rest is
// margin for a busy machine.
constexpr int kCallTimeoutMs = 30'000;

// Takes ownership of error: the text is copied out before the free, and the caller's pointer must
// not be used afterwards. Null gives "unknown error".
std::string TakeMessage(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

// Both branches use up the invocation, so it gets exactly one reply and must not be touched after
// this. A null value stands for an empty result, as fits methods without an out argument.
void ReplyWith(GDBusMethodInvocation* invocation, const Status& st) {
  if (st)
    g_dbus_method_invocation_return_value(invocation, nullptr);
  else
    g_dbus_method_invocation_return_dbus_error(invocation, kFailedError,
                                               st.error().message.c_str());
}

// A D-Bus reply body is a tuple, hence "(s)" for a single string. The text must be valid UTF-8 and
// is sent only up to its first NUL byte.
void ReplyWith(GDBusMethodInvocation* invocation, const Result<std::string>& r) {
  if (r)
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", r->c_str()));
  else
    g_dbus_method_invocation_return_dbus_error(invocation, kFailedError, r.error().message.c_str());
}

// Bus text must be valid UTF-8; a caller's string that is not never reaches
// the handler (GVariant checks "s" values on the way in).
std::string StringAt(GVariant* params, int i) {
  // The child is released on return, after the text has been copied into the returned string. The
  // index must exist in params and hold a string.
  g_autoptr(GVariant) v = g_variant_get_child_value(params, i);
  return g_variant_get_string(v, nullptr);
}

}  // namespace

// What a running service holds. Fields stay null or 0 until Start reaches the step that fills
// them, so the destructor can also undo a start that failed halfway. GDBus and the thread keep its
// raw address, so it must stay in one place on the heap.
struct CommandService::State {
  // Not owned: the handler must outlive the service, whose thread calls it until the join in the
  // destructor.
  CommandHandler* handler = nullptr;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  GDBusConnection* conn = nullptr;
  GDBusNodeInfo* node = nullptr;
  guint registration = 0;
  std::thread thread;

  // The thread is stopped first, so no method call is still using this State or the handler when
  // the object and connection go. After a failed Start there is no thread to join, and only the
  // later steps apply.
  ~State() {
    if (thread.joinable()) {
      // Dispatched once the loop runs: a quit before the thread reached its
      // loop would be lost.
      GSource* quit = g_idle_source_new();
      g_source_set_callback(
          quit,
          [](gpointer l) {
            g_main_loop_quit(static_cast<GMainLoop*>(l));
            return G_SOURCE_REMOVE;
          },
          loop, nullptr);
      g_source_attach(quit, context);
      // The context keeps its own reference to the attached source; this drops only the local one.
      g_source_unref(quit);
      thread.join();
    }
    if (conn && registration) g_dbus_connection_unregister_object(conn, registration);
    if (conn) {
      // Closing the private connection gives the name back at once.
      g_dbus_connection_close_sync(conn, nullptr, nullptr);
      g_object_unref(conn);
    }
    if (node) g_dbus_node_info_unref(node);
    if (loop) g_main_loop_unref(loop);
    if (context) g_main_context_unref(context);
  }

  // Runs on the service thread, so a slow handler holds up the calls behind it. GDBus checks a
  // call against the introspection data before it gets here, which is why the branches read
  // arguments by index without testing their types.
  static void OnMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                           const gchar* method, GVariant* params, GDBusMethodInvocation* invocation,
                           gpointer data) {
    auto* self = static_cast<State*>(data);
    CommandHandler& h = *self->handler;
    const std::string name = method;
    if (name == "GetStatus") {
      ReplyWith(invocation, h.GetStatus());
    } else if (name == "SetDnd") {
      ReplyWith(invocation, h.SetDnd(StringAt(params, 0)));
    } else if (name == "MarkBreakTaken") {
      ReplyWith(invocation, h.MarkBreakTaken(StringAt(params, 0)));
    } else if (name == "Open") {
      ReplyWith(invocation, h.Open());
    } else if (name == "Export") {
      g_autoptr(GVariant) days = g_variant_get_child_value(params, 1);
      ReplyWith(invocation, h.Export(StringAt(params, 0), g_variant_get_int32(days)));
    } else {
      // Reached when a method is declared in kIntrospection but has no branch here. The caller
      // then gets an error at once instead of waiting for its timeout.
      g_dbus_method_invocation_return_dbus_error(
          invocation, "org.freedesktop.DBus.Error.UnknownMethod", ("no method " + name).c_str());
    }
  }
};

CommandService::CommandService(std::unique_ptr<State> state) : state_(std::move(state)) {}

CommandService::~CommandService() = default;

// Each error return destroys state, which undoes the steps done so far. The object is registered
// before the name is requested, so whoever sees the name owned also finds the object behind it.
Result<std::unique_ptr<CommandService>> CommandService::Start(CommandHandler& handler,
                                                              const std::string& bus_name) {
  auto state = std::make_unique<State>();
  state->handler = &handler;
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!address) return Error{"connect to the session bus: " + TakeMessage(error)};
  // A private connection: its own thread dispatches it, and closing it
  // releases the name without touching the connection the rest of the
  // process shares.
  state->conn = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (!state->conn) return Error{"connect to the session bus: " + TakeMessage(error)};
  // With exit-on-close set, losing the bus would end the whole process.
  g_dbus_connection_set_exit_on_close(state->conn, FALSE);

  state->node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
  if (!state->node) return Error{"command interface: " + TakeMessage(error)};

  // Method calls are dispatched in the context that is the thread default
  // while the object is registered: the service thread's.
  state->context = g_main_context_new();
  state->loop = g_main_loop_new(state->context, FALSE);
  g_main_context_push_thread_default(state->context);
  static const GDBusInterfaceVTable vtable = {&State::OnMethodCall, nullptr, nullptr, {}};
  // state.get() comes back as the data argument of OnMethodCall. An id of 0 means the registration
  // failed.
  state->registration =
      g_dbus_connection_register_object(state->conn, kCommandObjectPath, state->node->interfaces[0],
                                        &vtable, state.get(), nullptr, &error);
  g_main_context_pop_thread_default(state->context);
  if (!state->registration) return Error{"export the command interface: " + TakeMessage(error)};

  // DO_NOT_QUEUE (4): a second instance gets a clear answer instead of a
  // place in a queue.
  GVariant* reply = g_dbus_connection_call_sync(
      state->conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", bus_name.c_str(), 4u), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  if (!reply) return Error{"request bus name " + bus_name + ": " + TakeMessage(error)};
  // With the no-queue flag, a name held by another connection answers 3, which ends in the "is
  // taken" error below.
  guint32 answer = 0;
  g_variant_get(reply, "(u)", &answer);
  g_variant_unref(reply);
  // 1: now the primary owner; 4: already was.
  if (answer != 1 && answer != 4) return Error{"bus name " + bus_name + " is taken"};

  // The thread needs a plain pointer because state is moved into the service below. The move
  // leaves the State at the same address, and its destructor joins the thread before the memory
  // goes. Calls that arrive before the loop runs wait in the context.
  State* raw = state.get();
  state->thread = std::thread([raw] {
    g_main_context_push_thread_default(raw->context);
    g_main_loop_run(raw->loop);
    g_main_context_pop_thread_default(raw->context);
  });
  return std::unique_ptr<CommandService>(new CommandService(std::move(state)));
}

// The null destination broadcasts to every subscriber. A failed emit is dropped without a report
// or a retry.
void CommandService::EmitStatusChanged(const std::string& status_json) {
  GError* error = nullptr;
  if (!g_dbus_connection_emit_signal(state_->conn, nullptr, kCommandObjectPath, kCommandInterface,
                                     "StatusChanged", g_variant_new("(s)", status_json.c_str()),
                                     &error))
    g_clear_error(&error);
}

// --- client ------------------------------------------------------------------------

struct CommandClient::Conn {
  // One reference to the process's shared session connection. It is released but not closed, since
  // other code in the process may be using it.
  GDBusConnection* bus = nullptr;
  std::string name;
  ~Conn() {
    if (bus) g_object_unref(bus);
  }

  // Calls method with params (floating, consumed); the reply or an error
  // with the program's own message.
  Result<GVariant*> Call(const char* method, GVariant* params, const GVariantType* reply_type) {
    // On success the caller owns the reply and must unref it. The no-auto-start flag keeps the bus
    // from launching a program just to answer a command.
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, name.c_str(), kCommandObjectPath, kCommandInterface, method, params, reply_type,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &error);
    if (reply) return reply;
    // The program may have left since Connect, so absence is checked on each call too and gives
    // the same text as there.
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
      g_error_free(error);
      return Error{kNotRunning};
    }
    // The program's own text, without GDBus's "GDBus.Error:NAME: " prefix.
    if (g_dbus_error_is_remote_error(error)) g_dbus_error_strip_remote_error(error);
    // A handler error "GDBus.Error:app.lumivane.Lumivane1.Error.Failed: no such day" arrives here
    // as "no such day". Local failures such as a timeout keep GLib's own text.
    return Error{TakeMessage(error)};
  }

  Status CallVoid(const char* method, GVariant* params) {
    auto r = Call(method, params, nullptr);
    if (!r) return r.error();
    g_variant_unref(*r);
    return Ok();
  }

  // The reply type makes a differently shaped answer an error in Call, so the unpacking can rely
  // on one string. "&s" borrows the text from the reply, so it is copied before the unref.
  Result<std::string> CallString(const char* method, GVariant* params) {
    auto r = Call(method, params, G_VARIANT_TYPE("(s)"));
    if (!r) return r.error();
    const gchar* text = nullptr;
    g_variant_get(*r, "(&s)", &text);
    std::string out = text;
    g_variant_unref(*r);
    return out;
  }
};

CommandClient::CommandClient(std::unique_ptr<Conn> conn) : conn_(std::move(conn)) {}
CommandClient::CommandClient(CommandClient&&) noexcept = default;
CommandClient::~CommandClient() = default;

// Asks the bus itself, not the program, so a busy program does not delay the check. The answer
// holds only for that moment.
Result<CommandClient> CommandClient::Connect(const std::string& bus_name) {
  auto conn = std::make_unique<Conn>();
  conn->name = bus_name;
  GError* error = nullptr;
  conn->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!conn->bus) return Error{"connect to the session bus: " + TakeMessage(error)};
  GVariant* reply = g_dbus_connection_call_sync(
      conn->bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new("(s)", bus_name.c_str()), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  if (!reply) return Error{"ask the session bus: " + TakeMessage(error)};
  // "(b)" writes a gboolean, which is int-sized, so a C++ bool would be too small here.
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  if (!owned) return Error{kNotRunning};
  return CommandClient(std::move(conn));
}

Result<std::string> CommandClient::GetStatus() { return conn_->CallString("GetStatus", nullptr); }

Status CommandClient::SetDnd(const std::string& mode) {
  return conn_->CallVoid("SetDnd", g_variant_new("(s)", mode.c_str()));
}

Status CommandClient::MarkBreakTaken(const std::string& type) {
  return conn_->CallVoid("MarkBreakTaken", g_variant_new("(s)", type.c_str()));
}

Status CommandClient::Open() { return conn_->CallVoid("Open", nullptr); }

Result<std::string> CommandClient::Export(const std::string& format, int days) {
  return conn_->CallString("Export", g_variant_new("(si)", format.c_str(), days));
}

namespace {

// Lives on Follow's stack and is used only on its thread, so it needs no lock. ended_by_caller
// tells a stop asked for by on_status from the program's departure.
struct FollowState {
  const std::function<bool(const std::string&)>* on_status = nullptr;
  GMainLoop* loop = nullptr;
  bool ended_by_caller = false;
};

void OnStatusChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                     GVariant* params, gpointer data) {
  auto* st = static_cast<FollowState*>(data);
  // A subscription does not check the payload's type, so a signal of another shape is ignored
  // before it is unpacked.
  if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(s)"))) return;
  const gchar* text = nullptr;
  g_variant_get(params, "(&s)", &text);
  if (!(*st->on_status)(text)) {
    st->ended_by_caller = true;
    g_main_loop_quit(st->loop);
  }
}

void OnOwnerChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                    GVariant* params, gpointer data) {
  auto* st = static_cast<FollowState*>(data);
  const gchar *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
  g_variant_get(params, "(&s&s&s)", &name, &old_owner, &new_owner);
  // An empty new owner means the name was given up: (name, ":1.42", "") ends the loop. A handover
  // to another owner, (name, ":1.42", ":1.57"), lets it go on.
  if (new_owner == nullptr || *new_owner == '\0') g_main_loop_quit(st->loop);
}

}  // namespace

// Blocks the calling thread. The new context is made the thread default before subscribing because
// GDBus delivers signals to the context that is default at that moment. Signals arriving during
// GetStatus wait there until the loop runs, so the first status is handed over first, and a change
// already contained in it may be reported again.
Status CommandClient::Follow(const std::function<bool(const std::string&)>& on_status) {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  FollowState st;
  st.on_status = &on_status;
  st.loop = g_main_loop_new(context, FALSE);
  // Subscribed before the first status is read, so no change falls between.
  const guint status_sub = g_dbus_connection_signal_subscribe(
      conn_->bus, conn_->name.c_str(), kCommandInterface, "StatusChanged", kCommandObjectPath,
      nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &OnStatusChanged, &st, nullptr);
  const guint owner_sub = g_dbus_connection_signal_subscribe(
      conn_->bus, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
      "/org/freedesktop/DBus", conn_->name.c_str(), G_DBUS_SIGNAL_FLAGS_NONE, &OnOwnerChanged, &st,
      nullptr);
  Status result = Ok();
  // A failure here skips the loop but still goes through the cleanup below.
  auto first = GetStatus();
  if (!first) {
    result = first.error();
  } else if (on_status(*first)) {
    g_main_loop_run(st.loop);
    if (!st.ended_by_caller) result = Error{kNotRunning};
  }
  // Both subscriptions hold the address of st, so they end before its loop is released and before
  // st goes out of scope.
  g_dbus_connection_signal_unsubscribe(conn_->bus, status_sub);
  g_dbus_connection_signal_unsubscribe(conn_->bus, owner_sub);
  g_main_context_pop_thread_default(context);
  g_main_loop_unref(st.loop);
  // Pending dispatches of the unsubscribed handlers are dropped with it.
  while (g_main_context_iteration(context, FALSE)) {
  }
  g_main_context_unref(context);
  return result;
}

}  // namespace lumivane::platform
