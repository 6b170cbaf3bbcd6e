#include "platform/tray/ayatana_tray.h"

#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <atomic>
#include <map>
#include <mutex>

#include "common/log.h"
#include "platform/tray/dbusmenu_opening.h"

namespace lumivane::platform {

// The icon's PNG bytes (lumivane-tray.png, embedded at build time). A PNG,
// not an SVG: drawing it where no status-bar host runs (the fallback icon)
// then needs no SVG library in the process.
extern const unsigned char kTrayIconPng[];
extern const unsigned kTrayIconPngSize;

namespace {

constexpr char kIconName[] = "lumivane-tray";
constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";

std::string WriteIcon(const std::string& wanted_dir) {
  std::string dir = wanted_dir;
  if (dir.empty()) {
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    dir = std::string(runtime && *runtime ? runtime : g_get_user_cache_dir()) + "/lumivane-icons";
  }
  g_mkdir_with_parents(dir.c_str(), 0700);
  const std::string path = dir + "/" + kIconName + ".png";
  g_autoptr(GError) error = nullptr;
  if (!g_file_set_contents(path.c_str(), reinterpret_cast<const char*>(kTrayIconPng),
                           static_cast<gssize>(kTrayIconPngSize), &error)) {
    Logf("[tray] write icon %s: %s", path.c_str(), error ? error->message : "failed");
  }
  return dir;
}

class AyatanaTray final : public TrayIndicator, public std::enable_shared_from_this<AyatanaTray> {
 public:
  explicit AyatanaTray(AyatanaTrayConfig config) : config_(std::move(config)) {}
  ~AyatanaTray() override {
    if (filter_id_ != 0) g_dbus_connection_remove_filter(bus_, filter_id_);
    g_clear_object(&bus_);
  }

  void Register(std::vector<TrayMenuEntry> entries, std::function<void(int)> on_click,
                std::function<void()> on_menu_opening) override {
    Invoke([entries = std::move(entries), on_click = std::move(on_click),
            on_opening = std::move(on_menu_opening)](AyatanaTray& self) mutable {
      self.RegisterNow(std::move(entries), std::move(on_click), std::move(on_opening));
    });
  }
  void Update(std::vector<TrayMenuEntry> entries) override {
    Invoke([entries = std::move(entries)](AyatanaTray& self) { self.UpdateNow(entries); });
  }
  void SetTooltip(const std::string& text) override {
    Invoke([text](AyatanaTray& self) {
      if (self.indicator_ != nullptr) app_indicator_set_title(self.indicator_, text.c_str());
    });
  }
  void Remove() override {
    Invoke([](AyatanaTray& self) { self.RemoveNow(); });
  }
  bool HostPresent() const override { return host_present_; }

 private:
  // Runs fn on the main context, keeping the tray alive until it ran.
  void Invoke(std::function<void(AyatanaTray&)> fn) {
    struct Job {
      std::shared_ptr<AyatanaTray> self;
      std::function<void(AyatanaTray&)> fn;
    };
    // Always queued, never run inline: only the main loop's thread touches
    // GTK, even while it is not running the loop.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* job = static_cast<Job*>(data);
          job->fn(*job->self);
          return G_SOURCE_REMOVE;
        },
        new Job{shared_from_this(), std::move(fn)},
        [](gpointer data) { delete static_cast<Job*>(data); });
  }

  void RegisterNow(std::vector<TrayMenuEntry> entries, std::function<void(int)> on_click,
                   std::function<void()> on_opening) {
    if (indicator_ != nullptr || removed_) return;
    on_click_ = std::move(on_click);
    on_opening_ = std::move(on_opening);
    if (on_opening_) WatchMenuOpening();
    watch_id_ = g_bus_watch_name(
        G_BUS_TYPE_SESSION, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer self) {
          static_cast<AyatanaTray*>(self)->host_present_ = true;
        },
        [](GDBusConnection*, const gchar*, gpointer self) {
          static_cast<AyatanaTray*>(self)->host_present_ = false;
        },
        this, nullptr);
    const std::string icon_dir = WriteIcon(config_.icon_dir);
    indicator_ = app_indicator_new_with_path(
        config_.id.c_str(), kIconName, APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_dir.c_str());
    menu_ = gtk_menu_new();
    g_object_ref_sink(menu_);
    for (const auto& e : entries) AddEntry(e);
    gtk_widget_show_all(menu_);
    app_indicator_set_menu(indicator_, GTK_MENU(menu_));
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  }

  // The indicator exports its menu on the shared session connection; a
  // filter there sees a host's calls on it before libdbusmenu handles them.
  // The filter runs on GDBus's worker thread: it only posts.
  void WatchMenuOpening() {
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus_ == nullptr) return;
    filter_id_ = g_dbus_connection_add_filter(
        bus_,
        [](GDBusConnection*, GDBusMessage* message, gboolean incoming,
           gpointer data) -> GDBusMessage* {
          if (incoming &&
              g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL &&
              g_strcmp0(g_dbus_message_get_interface(message), "com.canonical.dbusmenu") == 0 &&
              IsDbusmenuOpening(g_dbus_message_get_member(message),
                                g_dbus_message_get_body(message))) {
            if (auto self = static_cast<std::weak_ptr<AyatanaTray>*>(data)->lock()) {
              self->Invoke([](AyatanaTray& tray) {
                if (!tray.removed_ && tray.on_opening_) tray.on_opening_();
              });
            }
          }
          return message;
        },
        new std::weak_ptr<AyatanaTray>(weak_from_this()),
        [](gpointer data) { delete static_cast<std::weak_ptr<AyatanaTray>*>(data); });
  }

  void AddEntry(const TrayMenuEntry& e) {
    GtkWidget* item = nullptr;
    if (e.separator) {
      item = gtk_separator_menu_item_new();
    } else if (e.checkable) {
      item = gtk_check_menu_item_new_with_label(e.title.c_str());
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), e.checked);
    } else {
      item = gtk_menu_item_new_with_label(e.title.c_str());
    }
    if (!e.tooltip.empty()) gtk_widget_set_tooltip_text(item, e.tooltip.c_str());
    g_object_set_data(G_OBJECT(item), "lumivane-id", GINT_TO_POINTER(e.id));
    if (!e.separator) {
      g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* mi, gpointer self) {
                         static_cast<AyatanaTray*>(self)->OnActivate(mi);
                       }),
                       this);
    }
    GtkWidget* parent_menu = menu_;
    if (e.parent != 0) {
      auto it = items_.find(e.parent);
      if (it == items_.end()) {
        Logf("[tray] entry %d: no parent %d", e.id, e.parent);
        gtk_widget_destroy(item);
        return;
      }
      parent_menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(it->second));
      if (parent_menu == nullptr) {
        parent_menu = gtk_menu_new();
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(it->second), parent_menu);
      }
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(parent_menu), item);
    items_[e.id] = item;
  }

  void UpdateNow(const std::vector<TrayMenuEntry>& entries) {
    if (indicator_ == nullptr) return;
    updating_ = true;
    for (const auto& e : entries) {
      auto it = items_.find(e.id);
      if (it == items_.end() || e.separator) continue;
      GtkMenuItem* item = GTK_MENU_ITEM(it->second);
      gtk_menu_item_set_label(item, e.title.c_str());
      gtk_widget_set_tooltip_text(it->second, e.tooltip.empty() ? nullptr : e.tooltip.c_str());
      if (GTK_IS_CHECK_MENU_ITEM(item)) {
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), e.checked);
      }
    }
    updating_ = false;
  }

  void OnActivate(GtkMenuItem* item) {
    // Setting a check mark from the model activates the item too.
    if (updating_ || removed_) return;
    const int id = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "lumivane-id"));
    // A check item with a submenu parent is never the parent itself; the
    // parent's own activation (opening its submenu) is not a choice.
    if (gtk_menu_item_get_submenu(item) != nullptr) return;
    if (on_click_) on_click_(id);
  }

  void RemoveNow() {
    if (removed_) return;
    removed_ = true;
    if (indicator_ != nullptr) {
      app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
      g_clear_object(&indicator_);
    }
    items_.clear();
    if (menu_ != nullptr) {
      gtk_widget_destroy(menu_);
      g_clear_object(&menu_);
    }
    if (watch_id_ != 0) g_bus_unwatch_name(watch_id_);
    watch_id_ = 0;
    if (filter_id_ != 0) g_dbus_connection_remove_filter(bus_, filter_id_);
    filter_id_ = 0;
    g_clear_object(&bus_);
  }

  AyatanaTrayConfig config_;
  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  std::map<int, GtkWidget*> items_;
  std::function<void(int)> on_click_;
  std::function<void()> on_opening_;
  GDBusConnection* bus_ = nullptr;
  guint filter_id_ = 0;
  guint watch_id_ = 0;
  bool updating_ = false;
  bool removed_ = false;
  std::atomic<bool> host_present_{false};
};

}  // namespace

std::shared_ptr<TrayIndicator> NewAyatanaTray(AyatanaTrayConfig config) {
  return std::make_shared<AyatanaTray>(std::move(config));
}

}  // namespace lumivane::platform
