// The real program on a test display with a status-bar host that speaks the
// real protocol: a StatusNotifierWatcher on a private session bus that reads
// the item's menu over com.canonical.dbusmenu and clicks it. Also the window
// as its own process: shown from the menu, closed (hidden, the process ends
// after its linger), shown again, killed with SIGKILL and shown again, and
// the program's quit from the menu ending every process of ours.
// Skips without an X display or a session bus (scripts/with-display.sh
// provides both).

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <libdbusmenu-gtk/menu.h>
#include <sqlite3.h>
// After GoogleTest: X11's macros (None, Bool, Status) break its headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/test_support.h"
#include "common/test_support_glib.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using lumivane::testing::Eventually;
using lumivane::testing::RunMainLoopUntil;
using lumivane::testing::TempDir;

// The program's processes, windows and files are polled; 50 ms between
// looks unless a step says otherwise.
constexpr auto kPoll = 50ms;

// ---- a StatusNotifierWatcher of our own ----------------------------------

constexpr char kWatcherXml[] = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

class Watcher {
 public:
  Watcher() {
    thread_ = std::thread([this] { Loop(); });
    std::unique_lock l(mu_);
    cv_.wait_for(l, 10s, [&] { return started_; });
  }
  ~Watcher() {
    if (loop_) g_main_loop_quit(loop_);
    thread_.join();
  }
  bool Owned() {
    std::lock_guard l(mu_);
    return owned_;
  }
  // The first registered item: bus name and object path.
  bool WaitItem(std::string* bus, std::string* path) {
    std::unique_lock l(mu_);
    if (!cv_.wait_for(l, 60s, [&] { return !items_.empty(); })) return false;
    *bus = items_[0].first;
    *path = items_[0].second;
    return true;
  }

 private:
  void Loop() {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus != nullptr) {
      GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
      static const GDBusInterfaceVTable vtable = {
          [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
             GVariant* params, GDBusMethodInvocation* inv, gpointer self) {
            auto* w = static_cast<Watcher*>(self);
            if (std::string(method) == "RegisterStatusNotifierItem") {
              const gchar* service = nullptr;
              g_variant_get(params, "(&s)", &service);
              std::string path = service && service[0] == '/' ? service : "/StatusNotifierItem";
              std::string name = service && service[0] != '/' ? service : sender;
              std::lock_guard l(w->mu_);
              w->items_.emplace_back(name, path);
              w->cv_.notify_all();
            }
            g_dbus_method_invocation_return_value(inv, nullptr);
          },
          [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* prop,
             GError**, gpointer self) -> GVariant* {
            auto* w = static_cast<Watcher*>(self);
            std::string p = prop;
            if (p == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
            if (p == "ProtocolVersion") return g_variant_new_int32(0);
            GVariantBuilder b;
            g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
            std::lock_guard l(w->mu_);
            for (const auto& it : w->items_)
              g_variant_builder_add(&b, "s", (it.first + it.second).c_str());
            return g_variant_builder_end(&b);
          },
          nullptr,
          {}};
      g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", info->interfaces[0], &vtable,
                                        this, nullptr, nullptr);
      g_dbus_node_info_unref(info);
      g_bus_own_name_on_connection(
          bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
          [](GDBusConnection*, const gchar*, gpointer self) {
            auto* w = static_cast<Watcher*>(self);
            std::lock_guard l(w->mu_);
            w->owned_ = true;
            w->cv_.notify_all();
          },
          nullptr, this, nullptr);
    }
    g_clear_error(&error);
    {
      std::lock_guard l(mu_);
      started_ = true;
      cv_.notify_all();
    }
    g_main_loop_run(loop_);
    if (bus) g_object_unref(bus);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  std::mutex mu_;
  std::condition_variable cv_;
  bool started_ = false, owned_ = false;
  std::vector<std::pair<std::string, std::string>> items_;
};

// ---- the item's menu over com.canonical.dbusmenu ------------------------

struct MenuNode {
  int id = 0;
  std::string label;
  std::string type;  // "separator" or empty
  int toggle_state = -1;
  std::vector<MenuNode> children;
};

MenuNode ParseNode(GVariant* node) {
  MenuNode n;
  GVariant* props = nullptr;
  GVariant* children = nullptr;
  g_variant_get(node, "(i@a{sv}@av)", &n.id, &props, &children);
  const gchar* s = nullptr;
  if (g_variant_lookup(props, "label", "&s", &s)) n.label = s;
  if (g_variant_lookup(props, "type", "&s", &s)) n.type = s;
  gint32 toggle = -1;
  if (g_variant_lookup(props, "toggle-state", "i", &toggle)) n.toggle_state = toggle;
  GVariantIter iter;
  g_variant_iter_init(&iter, children);
  GVariant* child = nullptr;
  while (g_variant_iter_next(&iter, "v", &child)) {
    n.children.push_back(ParseNode(child));
    g_variant_unref(child);
  }
  g_variant_unref(props);
  g_variant_unref(children);
  return n;
}

class ItemClient {
 public:
  ItemClient(std::string bus, std::string path)
      : bus_name_(std::move(bus)), path_(std::move(path)) {
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  }
  ~ItemClient() {
    if (bus_) g_object_unref(bus_);
  }
  std::string StringProperty(const char* name) {
    GVariant* v = Call(path_, "org.freedesktop.DBus.Properties", "Get",
                       g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
    if (!v) return "";
    GVariant* inner = nullptr;
    g_variant_get(v, "(v)", &inner);
    std::string out = g_variant_is_of_type(inner, G_VARIANT_TYPE_STRING) ||
                              g_variant_is_of_type(inner, G_VARIANT_TYPE_OBJECT_PATH)
                          ? g_variant_get_string(inner, nullptr)
                          : "";
    g_variant_unref(inner);
    g_variant_unref(v);
    return out;
  }
  MenuNode Layout() {
    if (menu_path_.empty()) menu_path_ = StringProperty("Menu");
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("as"));
    GVariant* v = Call(menu_path_, "com.canonical.dbusmenu", "GetLayout",
                       g_variant_new("(iias)", 0, -1, &props));
    if (!v) return {};
    guint32 revision = 0;
    GVariant* root = nullptr;
    g_variant_get(v, "(u@(ia{sv}av))", &revision, &root);
    MenuNode n = ParseNode(root);
    g_variant_unref(root);
    g_variant_unref(v);
    return n;
  }
  // What a host sends as it opens the menu.
  void AboutToShow() {
    if (menu_path_.empty()) menu_path_ = StringProperty("Menu");
    GVariant* v =
        Call(menu_path_, "com.canonical.dbusmenu", "AboutToShow", g_variant_new("(i)", 0));
    if (v) g_variant_unref(v);
  }
  void Click(int id) {
    if (menu_path_.empty()) menu_path_ = StringProperty("Menu");
    GVariant* v = Call(menu_path_, "com.canonical.dbusmenu", "Event",
                       g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
    if (v) g_variant_unref(v);
  }

 private:
  GVariant* Call(const std::string& path, const char* iface, const char* method, GVariant* args) {
    GError* error = nullptr;
    GVariant* v =
        g_dbus_connection_call_sync(bus_, bus_name_.c_str(), path.c_str(), iface, method, args,
                                    nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    if (!v) {
      ADD_FAILURE() << method << ": " << (error ? error->message : "failed");
      g_clear_error(&error);
    }
    return v;
  }

  GDBusConnection* bus_ = nullptr;
  std::string bus_name_, path_, menu_path_;
};

const MenuNode* FindLabel(const MenuNode& n, const std::string& label) {
  if (n.label == label) return &n;
  for (const auto& c : n.children)
    if (const MenuNode* f = FindLabel(c, label)) return f;
  return nullptr;
}

// ---- processes and windows ----------------------------------------------

// Children of a process whose name is comm.
std::vector<pid_t> Children(pid_t parent, const std::string& comm) {
  std::vector<pid_t> out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string c = stat.substr(open + 1, close - open - 1);
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && c == comm && state != 'Z') out.push_back(std::stoi(name));
  }
  return out;
}

bool Alive(pid_t pid) { return ::kill(pid, 0) == 0 && fs::exists("/proc/" + std::to_string(pid)); }

// A process's environment, as it was given at start.
std::vector<std::string> EnvironOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  std::vector<std::string> out;
  for (std::string entry; std::getline(in, entry, '\0');) out.push_back(entry);
  return out;
}

class TestDisplay {
 public:
  TestDisplay() : dpy_(XOpenDisplay(nullptr)) {}
  ~TestDisplay() {
    if (dpy_) XCloseDisplay(dpy_);
  }
  explicit operator bool() const { return dpy_ != nullptr; }
  // A viewable top-level window of that title, or 0.
  Window Find(const std::string& title) { return Find(title, XDefaultRootWindow(dpy_)); }
  void Close(Window w) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy_, w, False, NoEventMask, &ev);
    XFlush(dpy_);
  }
  // WM_CLASS as "instance/class"; empty when the window has none.
  std::string Class(Window w) {
    XClassHint hint{};
    if (!XGetClassHint(dpy_, w, &hint)) return "";
    std::string out = std::string(hint.res_name ? hint.res_name : "") + "/" +
                      (hint.res_class ? hint.res_class : "");
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return out;
  }

 private:
  Window Find(const std::string& title, Window w) {
    char* name = nullptr;
    if (XFetchName(dpy_, w, &name) && name) {
      const bool match = title == name;
      XFree(name);
      XWindowAttributes attrs;
      if (match && XGetWindowAttributes(dpy_, w, &attrs) && attrs.map_state == IsViewable) return w;
    }
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy_, w, &root, &parent, &kids, &n)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < n && !found; ++i) found = Find(title, kids[i]);
    if (kids) XFree(kids);
    return found;
  }
  ::Display* dpy_;
};

int IgnoreXErrors(::Display*, XErrorEvent*) { return 0; }

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Saves the screen once the window shows the painted dashboard (many
// colours, not the blank background), or as it is after the deadline.
void Screenshot(const std::string& name, Window w) {
  const fs::path dir = fs::path(LUMIVANE_ARTIFACTS_DIR);
  fs::create_directories(dir);
  const std::string colours_cmd =
      "import -window " + std::to_string(w) +
      " png:- 2>/dev/null | convert png:- -format '%k' info: 2>/dev/null";
  Eventually(
      [&] {
        FILE* p = ::popen(colours_cmd.c_str(), "r");
        if (!p) return true;
        int colours = 0;
        if (std::fscanf(p, "%d", &colours) != 1) colours = 0;
        ::pclose(p);
        return colours > 50;
      },
      90s, 200ms);
  const std::string cmd = "import -window root '" + (dir / name).string() + "' >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) {
    // Best effort: a missing screenshot fails nothing.
  }
}

// Draws the item's exported menu the way a status-bar host does (dbusmenu-gtk
// builds a GtkMenu from the menu on the bus), opens it with its
// do-not-disturb submenu and saves the screen.
void ScreenshotMenu(const std::string& bus, const std::string& menu_path, const std::string& name) {
  if (!gtk_init_check(nullptr, nullptr)) return;
  GtkWidget* menu = GTK_WIDGET(
      dbusmenu_gtkmenu_new(const_cast<char*>(bus.c_str()), const_cast<char*>(menu_path.c_str())));
  g_object_ref_sink(menu);
  auto items = [&] {
    GList* list = gtk_container_get_children(GTK_CONTAINER(menu));
    std::vector<GtkWidget*> out;
    for (GList* l = list; l; l = l->next) out.push_back(GTK_WIDGET(l->data));
    g_list_free(list);
    return out;
  };
  if (RunMainLoopUntil([&] { return items().size() == 5; }, 10s)) {
    GtkWidget* anchor = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_move(GTK_WINDOW(anchor), 360, 24);
    gtk_window_resize(GTK_WINDOW(anchor), 24, 24);
    gtk_widget_show(anchor);
    RunMainLoopUntil([&] { return gtk_widget_get_mapped(anchor); }, 5s);
    gtk_menu_popup_at_widget(GTK_MENU(menu), anchor, GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST,
                             nullptr);
    GtkWidget* dnd = items()[2];
    gtk_menu_shell_select_item(GTK_MENU_SHELL(menu), dnd);
    GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(dnd));
    if (sub) gtk_menu_shell_select_first(GTK_MENU_SHELL(sub), TRUE);
    RunMainLoopUntil([&] { return sub && gtk_widget_get_mapped(sub); }, 5s);
    RunMainLoopUntil([] { return false; }, 500ms);  // let the frames paint
    const fs::path dir = fs::path(LUMIVANE_ARTIFACTS_DIR);
    fs::create_directories(dir);
    const std::string cmd =
        "import -window root -crop 700x260+300+0 '" + (dir / name).string() + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) {
      // Best effort: a missing screenshot fails nothing.
    }
    gtk_menu_popdown(GTK_MENU(menu));
    gtk_widget_destroy(anchor);
  }
  g_object_unref(menu);
  RunMainLoopUntil([] { return false; }, 100ms);
}

// The window's mean luminance, 0 (black) to 1 (white); -1 when it cannot
// be captured.
double Luminance(Window w) {
  const std::string cmd = "import -window " + std::to_string(w) +
                          " png:- 2>/dev/null | convert png:- -resize 1x1 -colorspace Gray "
                          "-format '%[fx:mean]' info: 2>/dev/null";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return -1;
  double mean = -1;
  if (std::fscanf(p, "%lf", &mean) != 1) mean = -1;
  ::pclose(p);
  return mean;
}

// The keys of a web view's local storage file.
std::vector<std::string> LocalStorageKeys(const fs::path& file) {
  std::vector<std::string> keys;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT key FROM ItemTable", -1, &st, nullptr) == SQLITE_OK) {
      while (sqlite3_step(st) == SQLITE_ROW)
        keys.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return keys;
}

// Stores a value the way the web view does: UTF-16 little-endian.
void SetLocalStorageItem(const fs::path& file, const std::string& key, const std::string& ascii) {
  std::string utf16;
  for (char c : ascii) {
    utf16.push_back(c);
    utf16.push_back('\0');
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO ItemTable (key, value) VALUES (?, ?)",
                               -1, &st, nullptr),
            SQLITE_OK);
  sqlite3_bind_text(st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_blob(st, 2, utf16.data(), static_cast<int>(utf16.size()), SQLITE_TRANSIENT);
  EXPECT_EQ(sqlite3_step(st), SQLITE_DONE) << sqlite3_errmsg(db);
  sqlite3_finalize(st);
  sqlite3_close(db);
}

// One run of the program on the test display, driven from its status-bar
// menu step by step. The steps share the program, its window processes and
// what the earlier ones saw; each asserts what the user would see.
class DesktopProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
      GTEST_SKIP() << "needs an X display and a session bus (scripts/with-display.sh)";
    }
    XSetErrorHandler(IgnoreXErrors);
    display_ = std::make_unique<TestDisplay>();
    ASSERT_TRUE(*display_);
    watcher_ = std::make_unique<Watcher>();
    ASSERT_TRUE(Eventually([&] { return watcher_->Owned(); }, 10s, kPoll))
        << "could not own the watcher name";
  }
  void TearDown() override {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  void StartProgram();
  void MenuIsInTheUsersLanguage();
  void MenuOpeningReadiesAWindowThatEndsUnused();
  void OneHourOfDoNotDisturbShowsInTheMenu();
  void OpenShowsTheReadiedWindow();
  void ClosingHidesAndTheProcessEndsAfterItsLinger();
  void PageStorageOutlivesItsProcess();
  void OpenAgainPaintsTheStoredTheme();
  void KilledWindowProcessIsSurvived();
  void SecondLaunchShowsTheHiddenWindow();
  void QuitEndsEveryProcessOfOurs();

  std::string Log() const { return ReadFile(log_); }

  TempDir home_{"lv-desktop"};
  fs::path log_;
  std::vector<std::string> env_strings_;
  std::vector<char*> envp_;
  std::string binary_ = LUMIVANE_BINARY;
  std::unique_ptr<TestDisplay> display_;
  std::unique_ptr<Watcher> watcher_;
  std::unique_ptr<ItemClient> item_;
  pid_t pid_ = 0;
  bool reaped_ = false;
  std::string bus_;
  MenuNode root_;
  int open_id_ = 0;
  Window w_ = 0;
  std::vector<pid_t> readied_, first_, second_, windows_, helpers_;
  double light_ = -1;
};

void DesktopProcess::StartProgram() {
  const fs::path home = home_.path();
  fs::create_directories(home / "run");
  fs::permissions(home / "run", fs::perms::owner_all);
  log_ = home / "stderr.log";

  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    for (const char* drop : {"HOME=", "XDG_DATA_HOME=", "XDG_CONFIG_HOME=", "XDG_RUNTIME_DIR=",
                             "LUMIVANE_DEBUG=", "LUMIVANE_WINDOW_LINGER_MS="}) {
      if (kv.rfind(drop, 0) == 0) kv.clear();
    }
    if (!kv.empty()) env_strings_.push_back(kv);
  }
  env_strings_.push_back("HOME=" + home.string());
  env_strings_.push_back("XDG_RUNTIME_DIR=" + (home / "run").string());
  env_strings_.push_back("LUMIVANE_WINDOW_LINGER_MS=1500");
  for (auto& s : env_strings_) envp_.push_back(s.data());
  envp_.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  char arg1[] = "--startup";
  char* argv[] = {binary_.data(), arg1, nullptr};
  ASSERT_EQ(posix_spawn(&pid_, LUMIVANE_BINARY, &actions, nullptr, argv, envp_.data()), 0);
  posix_spawn_file_actions_destroy(&actions);

  std::string path;
  ASSERT_TRUE(watcher_->WaitItem(&bus_, &path)) << Log();
  item_ = std::make_unique<ItemClient>(bus_, path);
}

// The menu in the user's language (Vietnamese for a new user): open,
// do-not-disturb with its three choices, quit.
void DesktopProcess::MenuIsInTheUsersLanguage() {
  ASSERT_TRUE(Eventually(
      [&] {
        root_ = item_->Layout();
        return root_.children.size() == 5;
      },
      20s, kPoll));
  std::vector<std::string> top;
  for (const auto& c : root_.children) top.push_back(c.type == "separator" ? "-" : c.label);
  EXPECT_EQ(top,
            (std::vector<std::string>{"Mở Lumivane AI", "-", "🔕 Không làm phiền", "-", "Thoát"}));
  ASSERT_EQ(root_.children[2].children.size(), 3u);
  EXPECT_EQ(root_.children[2].children[0].label, "Tập trung: 30 phút");
  EXPECT_EQ(root_.children[2].children[1].label, "Tập trung: 1 giờ");
  EXPECT_EQ(root_.children[2].children[2].label, "Đến khi tắt");
  EXPECT_EQ(item_->StringProperty("Title"), "Lumivane AI - Chăm sóc sức khỏe văn phòng");
  // Started hidden: no window process at all.
  EXPECT_TRUE(Children(pid_, "lumivane-window").empty());
}

// The menu opening starts the window process with its window hidden; when
// Open does not follow, it ends after its linger.
void DesktopProcess::MenuOpeningReadiesAWindowThatEndsUnused() {
  item_->AboutToShow();
  ASSERT_TRUE(Eventually([&] { return (readied_ = Children(pid_, "lumivane-window")).size() == 1; },
                         20s, kPoll))
      << Log();
  EXPECT_TRUE(Eventually([&] { return !Alive(readied_[0]); }, 30s, kPoll))
      << "the readied window's process stayed";
  EXPECT_EQ(display_->Find("Lumivane AI"), 0u) << "a readied window showed";
}

// "1 hour" sets do-not-disturb: the tooltip and the check mark follow.
void DesktopProcess::OneHourOfDoNotDisturbShowsInTheMenu() {
  item_->Click(root_.children[2].children[1].id);
  EXPECT_TRUE(Eventually(
      [&] { return item_->StringProperty("Title") == "Lumivane AI — Không làm phiền: 60 phút"; },
      20s, kPoll))
      << item_->StringProperty("Title");
  EXPECT_TRUE(Eventually(
      [&] {
        const MenuNode* one_hour = FindLabel(item_->Layout(), "Tập trung: 1 giờ");
        return one_hour && one_hour->toggle_state == 1;
      },
      20s, kPoll));

  ScreenshotMenu(bus_, item_->StringProperty("Menu"), "tray-menu.png");
}

// The menu opens, then Open: the readied window process shows the window.
// (Drawing the menu above readied one too: it ends first.)
void DesktopProcess::OpenShowsTheReadiedWindow() {
  ASSERT_TRUE(Eventually([&] { return Children(pid_, "lumivane-window").empty(); }, 30s, kPoll));
  item_->AboutToShow();
  ASSERT_TRUE(Eventually([&] { return (readied_ = Children(pid_, "lumivane-window")).size() == 1; },
                         20s, kPoll))
      << Log();
  open_id_ = root_.children[0].id;
  item_->Click(open_id_);
  ASSERT_TRUE(Eventually([&] { return (w_ = display_->Find("Lumivane AI")) != 0; }, 60s, 100ms))
      << Log();
  first_ = Children(pid_, "lumivane-window");
  ASSERT_EQ(first_.size(), 1u);
  EXPECT_EQ(first_[0], readied_[0]) << Log();
  Screenshot("desktop-window.png", w_);
  light_ = Luminance(w_);
  // Docks and window switchers match the window to the desktop entry by
  // its class.
  EXPECT_EQ(display_->Class(w_), "app.lumivane.Lumivane/app.lumivane.Lumivane");
  if (!std::getenv("WAYLAND_DISPLAY") && !std::getenv("__EGL_VENDOR_LIBRARY_FILENAMES")) {
    // On X11 the window process keeps the GL stack out (its page draws on
    // the CPU), and gives the page's process back the way to find it.
    const std::string maps = ReadFile("/proc/" + std::to_string(first_[0]) + "/maps");
    EXPECT_EQ(maps.find("libEGL_mesa"), std::string::npos);
    EXPECT_EQ(maps.find("_dri.so"), std::string::npos);
    const std::vector<pid_t> pages = Children(first_[0], "WebKitWebProces");
    ASSERT_EQ(pages.size(), 1u);
    for (const std::string& entry : EnvironOf(pages[0])) {
      EXPECT_NE(entry.rfind("__EGL_VENDOR_LIBRARY_FILENAMES=", 0), 0u) << entry;
    }
  }
}

// Closing hides it; the program stays; the window's process ends after
// its linger.
void DesktopProcess::ClosingHidesAndTheProcessEndsAfterItsLinger() {
  display_->Close(w_);
  EXPECT_TRUE(Eventually([&] { return display_->Find("Lumivane AI") == 0; }, 20s, kPoll));
  EXPECT_TRUE(Eventually([&] { return !Alive(first_[0]); }, 30s, kPoll))
      << "the hidden window's process stayed";
  EXPECT_TRUE(Alive(pid_));
}

// The page's local storage outlived its process, under the dashboard's
// fixed origin (not the bridge's port of this run): the settings the page
// saved are on disk. A theme put there while no window runs is the one
// the next window paints with.
void DesktopProcess::PageStorageOutlivesItsProcess() {
  const fs::path local_storage =
      home_.path() / ".local/share/Lumivane/webview/localstorage/lumivane_app_0.localstorage";
  ASSERT_TRUE(fs::exists(local_storage));
  EXPECT_THAT(LocalStorageKeys(local_storage), ::testing::Contains("lumivane_settings"));
  SetLocalStorageItem(local_storage, "lumivane_theme", "dark");
}

// Open again: a new window process, painted with the stored theme.
void DesktopProcess::OpenAgainPaintsTheStoredTheme() {
  item_->Click(open_id_);
  ASSERT_TRUE(Eventually([&] { return (w_ = display_->Find("Lumivane AI")) != 0; }, 60s, 100ms))
      << Log();
  second_ = Children(pid_, "lumivane-window");
  ASSERT_EQ(second_.size(), 1u);
  EXPECT_NE(second_[0], first_[0]);
  EXPECT_GT(light_, 0.6) << "the first window paints the light theme";
  EXPECT_TRUE(Eventually([&] { return Luminance(w_) < 0.35; }, 30s, 250ms))
      << "the stored theme was not read back: luminance " << Luminance(w_);
}

// SIGKILL of the window's process is survived; the next open starts one.
void DesktopProcess::KilledWindowProcessIsSurvived() {
  ::kill(second_[0], SIGKILL);
  ASSERT_TRUE(Eventually([&] { return Children(pid_, "lumivane-window").empty(); }, 20s, kPoll));
  ASSERT_TRUE(Eventually([&] { return display_->Find("Lumivane AI") == 0; }, 20s, kPoll));
  EXPECT_TRUE(Alive(pid_));
  item_->Click(open_id_);
  std::vector<pid_t> third;
  ASSERT_TRUE(Eventually([&] { return (third = Children(pid_, "lumivane-window")).size() == 1; },
                         20s, kPoll));
  EXPECT_NE(third[0], second_[0]);
  ASSERT_TRUE(Eventually([&] { return (w_ = display_->Find("Lumivane AI")) != 0; }, 60s, 100ms))
      << Log();
}

// A second launch (from the applications menu) shows the hidden window and
// ends at once, leaving the running program alone.
void DesktopProcess::SecondLaunchShowsTheHiddenWindow() {
  display_->Close(w_);
  ASSERT_TRUE(Eventually([&] { return display_->Find("Lumivane AI") == 0; }, 20s, kPoll));
  pid_t second_launch = 0;
  char* plain_argv[] = {binary_.data(), nullptr};
  ASSERT_EQ(
      posix_spawn(&second_launch, LUMIVANE_BINARY, nullptr, nullptr, plain_argv, envp_.data()), 0);
  int second_status = -1;
  ASSERT_TRUE(
      Eventually([&] { return ::waitpid(second_launch, &second_status, WNOHANG) == second_launch; },
                 30s, kPoll));
  EXPECT_TRUE(WIFEXITED(second_status) && WEXITSTATUS(second_status) == 0) << second_status;
  EXPECT_TRUE(Eventually([&] { return display_->Find("Lumivane AI") != 0; }, 60s, 100ms)) << Log();
  EXPECT_TRUE(Alive(pid_));
  windows_ = Children(pid_, "lumivane-window");
  helpers_ = Children(pid_, "lumivane-notify");
}

// Quit from the menu ends the program with status 0 and every process of
// ours with it.
void DesktopProcess::QuitEndsEveryProcessOfOurs() {
  item_->Click(root_.children[4].id);
  int status = -1;
  ASSERT_TRUE(Eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, 30s, kPoll))
      << Log();
  reaped_ = true;
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (pid_t p : windows_)
    EXPECT_TRUE(Eventually([&] { return !Alive(p); }, 10s, kPoll)) << "window " << p;
  for (pid_t p : helpers_)
    EXPECT_TRUE(Eventually([&] { return !Alive(p); }, 10s, kPoll)) << "helper " << p;
  const std::string out = Log();
  EXPECT_NE(out.find("Lumivane AI application shutting down"), std::string::npos) << out;
}

TEST_F(DesktopProcess, TrayMenuDrivesTheProgramAndItsWindowProcess) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  ASSERT_NO_FATAL_FAILURE(MenuIsInTheUsersLanguage());
  ASSERT_NO_FATAL_FAILURE(MenuOpeningReadiesAWindowThatEndsUnused());
  ASSERT_NO_FATAL_FAILURE(OneHourOfDoNotDisturbShowsInTheMenu());
  ASSERT_NO_FATAL_FAILURE(OpenShowsTheReadiedWindow());
  ASSERT_NO_FATAL_FAILURE(ClosingHidesAndTheProcessEndsAfterItsLinger());
  ASSERT_NO_FATAL_FAILURE(PageStorageOutlivesItsProcess());
  ASSERT_NO_FATAL_FAILURE(OpenAgainPaintsTheStoredTheme());
  ASSERT_NO_FATAL_FAILURE(KilledWindowProcessIsSurvived());
  ASSERT_NO_FATAL_FAILURE(SecondLaunchShowsTheHiddenWindow());
  ASSERT_NO_FATAL_FAILURE(QuitEndsEveryProcessOfOurs());
}

}  // namespace
