/*
 * Combines two bus properties, an xfconf property and a GSettings key into one on/off state and
 * reports its changes. Start spawns a thread that subscribes to the sources, reads them, reports
 * the first state and then runs a GLib main loop; Start blocks until that report is made or the
 * bus connection fails. Handlers on that thread update the flag of their own source and call
 * Recompute, which joins the flags and calls on_change when the result differs. Other threads read
 * the result through an atomic. The destructor queues a quit into the loop, joins the thread and
 * then frees loop and context.
 */
#include "platform/desktop/desktop_dnd_watcher.h"

#include <gio/gio.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace lumivane::platform {
namespace {

// Reads of a property are short; a server that does not answer in time
// counts as off until its next change signal.
constexpr int kReadTimeoutMs = 2000;

// A boolean property of an object on the bus, read at start and whenever
// its owner comes, followed through PropertiesChanged.
struct BusFlag {
  BusFlag(const char* n, const char* p, const char* i, const char* prop)
      : name(n), path(p), iface(i), property(prop) {}
  // The four strings are kept as pointers, not copied, so they must outlive the flag; State below
  // passes literals.
  const char* name;
  const char* path;
  const char* iface;
  const char* property;
  bool on = false;
  guint owner_sub = 0, props_sub = 0;
};

// Xfce's notification daemon keeps it in xfconf rather than on its own
// object.
constexpr char kXfconfName[] = "org.xfce.Xfconf";
constexpr char kXfconfPath[] = "/org/xfce/Xfconf";
constexpr char kXfconfIface[] = "org.xfce.Xfconf";
constexpr char kXfceChannel[] = "xfce4-notifyd";
constexpr char kXfceProperty[] = "/do-not-disturb";

constexpr char kGnomeSchema[] = "org.gnome.desktop.notifications";
constexpr char kGnomeKey[] = "show-banners";

// A GVariant (possibly boxed in "v") as a boolean; false for other types.
bool AsBool(GVariant* v) {
  if (!v) return false;
  // Unboxes one level per call: a boolean boxed twice takes two recursions and still comes out as
  // its own value.
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
    g_autoptr(GVariant) inner = g_variant_get_variant(v);
    return AsBool(inner);
  }
  return g_variant_is_of_type(v, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(v);
}

}  // namespace

struct DesktopDndWatcher::State {
  OnChange on_change;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  GDBusConnection* bus = nullptr;
  GSettings* gnome = nullptr;
  std::thread thread;
  // Subscribe hands out pointers to these elements, so the vector must not grow or be reordered
  // while the subscriptions live.
  std::vector<BusFlag> flags = {
      {"org.freedesktop.Notifications", "/org/freedesktop/Notifications",
       "org.freedesktop.Notifications", "Inhibited"},
      {"org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.dunstproject.cmd0",
       "paused"},
  };
  bool xfce_on = false, gnome_on = false;
  guint xfce_owner_sub = 0, xfce_changed_sub = 0;
  // Written on the watcher's thread and read by Active from others, hence atomic; the source flags
  // around it stay on the watcher's thread and need no lock.
  std::atomic<bool> active{false};
  bool reported = false;

  // --- the combined state ---------------------------------------------------
  void Recompute() {
    bool on = xfce_on || gnome_on;
    for (const auto& f : flags) on = on || f.on;
    // The first call reports even when the state is off and so equal to the initial value of
    // `active`. After that, a source that turns on while another already is on changes nothing and
    // is not reported.
    if (reported && on == active.load()) return;
    reported = true;
    // Stored before the callback runs, so code woken by on_change already reads the new value.
    active = on;
    on_change(on);
  }

  // --- bus properties ------------------------------------------------------
  void ReadFlag(BusFlag& f) {
    // Blocks the watcher's thread for up to kReadTimeoutMs. No auto-start: asking must not launch
    // a server that is not running. An error, a timeout or a reply of another type than "(v)"
    // gives null, which leaves the flag off.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, f.name, f.path, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", f.iface, f.property), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, kReadTimeoutMs, nullptr, nullptr);
    f.on = false;
    if (reply) {
      g_autoptr(GVariant) value = g_variant_get_child_value(reply, 0);
      f.on = AsBool(value);
      g_variant_unref(reply);
    }
  }

  void ReadXfce() {
    // The same steps as ReadFlag, through xfconf's own GetProperty, which takes a channel and a
    // property instead of an interface and a property.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, kXfconfName, kXfconfPath, kXfconfIface, "GetProperty",
        g_variant_new("(ss)", kXfceChannel, kXfceProperty), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, kReadTimeoutMs, nullptr, nullptr);
    xfce_on = false;
    if (reply) {
      g_autoptr(GVariant) value = g_variant_get_child_value(reply, 0);
      xfce_on = AsBool(value);
      g_variant_unref(reply);
    }
  }

  void Subscribe(BusFlag& f) {
    // What a handler needs beyond the signal. Each subscription gets its own copy, deleted by the
    // destroy callback given with it.
    struct Ctx {
      State* self;
      BusFlag* flag;
    };
    // The bus daemon sends NameOwnerChanged for every name; matching the first argument against
    // f.name leaves just this server's comings and goings.
    f.owner_sub = g_dbus_connection_signal_subscribe(
        bus, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
        "/org/freedesktop/DBus", f.name, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
           GVariant* params, gpointer data) {
          auto* c = static_cast<Ctx*>(data);
          const gchar *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
          g_variant_get(params, "(&s&s&s)", &name, &old_owner, &new_owner);
          // An empty new owner means the name left the bus. Otherwise a server has taken it,
          // perhaps in place of another, and its value has to be read afresh.
          if (new_owner && *new_owner)
            c->self->ReadFlag(*c->flag);
          else
            c->flag->on = false;
          c->self->Recompute();
        },
        new Ctx{this, &f}, [](gpointer data) { delete static_cast<Ctx*>(data); });
    // The first argument of PropertiesChanged is the interface, so the match on f.iface keeps
    // apart the two flags that share one object.
    f.props_sub = g_dbus_connection_signal_subscribe(
        bus, f.name, "org.freedesktop.DBus.Properties", "PropertiesChanged", f.path, f.iface,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
           GVariant* params, gpointer data) {
          auto* c = static_cast<Ctx*>(data);
          if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(sa{sv}as)"))) return;
          g_autoptr(GVariant) changed = g_variant_get_child_value(params, 1);
          g_autoptr(GVariant) invalidated = g_variant_get_child_value(params, 2);
          // Null when the property is not among the changed ones or is not a boolean.
          g_autoptr(GVariant) value =
              g_variant_lookup_value(changed, c->flag->property, G_VARIANT_TYPE_BOOLEAN);
          if (value) {
            c->flag->on = g_variant_get_boolean(value);
          } else {
            // A server may name a property as invalidated without sending its value; then it has
            // to be asked. Just the array is freed here, as its strings belong to `invalidated`.
            g_autofree const gchar** names = g_variant_get_strv(invalidated, nullptr);
            bool listed = false;
            for (const gchar** n = names; n && *n; ++n)
              listed = listed || g_str_equal(*n, c->flag->property);
            // The signal was about other properties of the interface, so the flag stands.
            if (!listed) return;
            c->self->ReadFlag(*c->flag);
          }
          c->self->Recompute();
        },
        new Ctx{this, &f}, [](gpointer data) { delete static_cast<Ctx*>(data); });
  }

  void SubscribeXfce() {
    xfce_owner_sub = g_dbus_connection_signal_subscribe(
        bus, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
        "/org/freedesktop/DBus", kXfconfName, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
           GVariant* params, gpointer data) {
          auto* self = static_cast<State*>(data);
          const gchar *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
          g_variant_get(params, "(&s&s&s)", &name, &old_owner, &new_owner);
          if (new_owner && *new_owner)
            self->ReadXfce();
          else
            self->xfce_on = false;
          self->Recompute();
        },
        this, nullptr);
    // With no signal name given, one subscription takes both PropertyChanged and PropertyRemoved.
    // The match on the first argument limits it to the notification daemon's channel.
    xfce_changed_sub = g_dbus_connection_signal_subscribe(
        bus, kXfconfName, kXfconfIface, nullptr, kXfconfPath, kXfceChannel,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
           GVariant* params, gpointer data) {
          auto* self = static_cast<State*>(data);
          if (g_variant_n_children(params) < 2) return;
          g_autoptr(GVariant) prop = g_variant_get_child_value(params, 1);
          if (!g_variant_is_of_type(prop, G_VARIANT_TYPE_STRING) ||
              !g_str_equal(g_variant_get_string(prop, nullptr), kXfceProperty))
            return;
          if (g_str_equal(signal, "PropertyChanged") && g_variant_n_children(params) >= 3) {
            g_autoptr(GVariant) value = g_variant_get_child_value(params, 2);
            self->xfce_on = AsBool(value);
          } else if (g_str_equal(signal, "PropertyRemoved")) {
            // A removed property has no value any more, which counts as off.
            self->xfce_on = false;
          } else {
            return;
          }
          self->Recompute();
        },
        this, nullptr);
  }

  // --- GNOME's setting -----------------------------------------------------
  void FollowGnome() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return;
    // g_settings_new aborts the process when the schema is not installed, and so does reading a
    // key the schema lacks. Both are looked up first; without them `gnome` stays null and gnome_on
    // false.
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, kGnomeSchema, TRUE);
    if (!schema) return;
    const bool has_key = g_settings_schema_has_key(schema, kGnomeKey);
    g_settings_schema_unref(schema);
    if (!has_key) return;
    gnome = g_settings_new(kGnomeSchema);
    // The key has the opposite sense: show-banners false makes gnome_on true.
    gnome_on = !g_settings_get_boolean(gnome, kGnomeKey);
    g_signal_connect(gnome, (std::string("changed::") + kGnomeKey).c_str(),
                     G_CALLBACK(+[](GSettings* s, gchar*, gpointer data) {
                       auto* self = static_cast<State*>(data);
                       self->gnome_on = !g_settings_get_boolean(s, kGnomeKey);
                       self->Recompute();
                     }),
                     this);
  }

  // --- the thread --------------------------------------------------------------
  void Run(std::promise<Status>& started) {
    // GDBus and GSettings deliver signals to the context that is the thread's default at the time
    // of subscribing, so this must come before any of that.
    g_main_context_push_thread_default(context);
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address) {
      // A connection of the watcher's own rather than the process-wide shared one, so that Run can
      // close it at the end without cutting off other users.
      bus = g_dbus_connection_new_for_address_sync(
          address,
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &error);
      g_free(address);
    }
    if (!bus) {
      std::string message = error ? error->message : "unknown error";
      g_clear_error(&error);
      g_main_context_pop_thread_default(context);
      started.set_value(Error{"connect to the session bus: " + message});
      return;
    }
    // With exit-on-close set, GDBus would end the process when the bus closes the connection.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    // Subscribed first, then read: a change between the two is not lost.
    for (auto& f : flags) Subscribe(f);
    SubscribeXfce();
    for (auto& f : flags) ReadFlag(f);
    ReadXfce();
    FollowGnome();
    Recompute();
    started.set_value(Ok());

    // Signals that arrived since the subscriptions were made have waited in the context and are
    // dispatched from here on.
    g_main_loop_run(loop);

    for (auto& f : flags) {
      g_dbus_connection_signal_unsubscribe(bus, f.owner_sub);
      g_dbus_connection_signal_unsubscribe(bus, f.props_sub);
    }
    g_dbus_connection_signal_unsubscribe(bus, xfce_owner_sub);
    g_dbus_connection_signal_unsubscribe(bus, xfce_changed_sub);
    if (gnome) g_object_unref(gnome);
    // The connection is still needed for the unsubscribe calls above, so it is closed after them.
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    // Let the unsubscribed handlers' pending calls and data go.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
  }
};

DesktopDndWatcher::DesktopDndWatcher(std::unique_ptr<State> state) : state_(std::move(state)) {}

DesktopDndWatcher::~DesktopDndWatcher() {
  // The quit goes through the context instead of being called directly: Start may have returned
  // before the thread reached g_main_loop_run, and a quit made ahead of that would be lost. As a
  // queued source it waits until the loop runs.
  GSource* quit = g_idle_source_new();
  g_source_set_callback(
      quit,
      [](gpointer l) {
        g_main_loop_quit(static_cast<GMainLoop*>(l));
        return G_SOURCE_REMOVE;
      },
      state_->loop, nullptr);
  g_source_attach(quit, state_->context);
  g_source_unref(quit);
  // The thread uses the loop, the context and State until it ends, so they are freed after the
  // join. For the same reason the watcher must not be destroyed from within on_change, where the
  // thread would join itself.
  state_->thread.join();
  g_main_loop_unref(state_->loop);
  g_main_context_unref(state_->context);
}

bool DesktopDndWatcher::Active() const { return state_->active.load(); }

Result<std::unique_ptr<DesktopDndWatcher>> DesktopDndWatcher::Start(OnChange on_change) {
  auto state = std::make_unique<State>();
  state->on_change = std::move(on_change);
  state->context = g_main_context_new();
  state->loop = g_main_loop_new(state->context, FALSE);
  std::promise<Status> started;
  auto ready = started.get_future();
  // Stays valid when `state` is moved into the watcher below, since the move passes on ownership
  // and leaves the State object where it is.
  State* raw = state.get();
  state->thread = std::thread([raw, &started] { raw->Run(started); });
  // on_change has its first call while this waits, so the callback must not wait for the thread
  // that called Start.
  Status st = ready.get();
  if (!st) {
    // Run has given up, but a std::thread must be joined before it is destroyed.
    state->thread.join();
    g_main_loop_unref(state->loop);
    g_main_context_unref(state->context);
    return st.error();
  }
  // The constructor is private, which rules out std::make_unique.
  return std::unique_ptr<DesktopDndWatcher>(new DesktopDndWatcher(std::move(state)));
}

}  // namespace lumivane::platform
