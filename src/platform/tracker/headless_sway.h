#pragma once

// Test and benchmark helper: sway in headless mode with a runtime folder of
// its own, native GTK windows in it and keys typed through the virtual
// keyboard protocol (wtype).

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/concurrency.h"
#include "platform/tracker/test_helpers.h"

extern char** environ;

namespace lumivane::platform::testing {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The environment without the session's display variables, plus `extra`.
inline std::vector<std::string> CleanEnv(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool drop = false;
    for (const char* name : {"DISPLAY=", "WAYLAND_DISPLAY=", "XDG_RUNTIME_DIR=",
                             "XDG_SESSION_TYPE=", "SWAYSOCK=", "DBUS_SESSION_BUS_ADDRESS="})
      drop = drop || entry.rfind(name, 0) == 0;
    if (!drop) env.push_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// A child process with its output in `log`, killed with the object.
class Child {
 public:
  Child(std::vector<std::string> argv, std::vector<std::string> env, const std::string& log) {
    std::vector<char*> args, envp;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() { Kill(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  bool started() const { return pid_ > 0; }
  // Sends a signal; false when the process is gone.
  bool SendSignal(int signal) const { return pid_ > 0 && kill(pid_, signal) == 0; }
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
  }
  // Waits for the process to end on its own; its exit status, -1 on a signal.
  int Wait() {
    int status = 0;
    if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = 0;
};

// sway with the headless backend, no input devices and, unless asked, no
// XWayland. sway refuses to run as root, so under root it runs as nobody
// (root can still use its sockets).
class HeadlessSway {
 public:
  enum class XWayland { kOff, kOn };

  explicit HeadlessSway(XWayland xwayland = XWayland::kOff) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "lumivane-sway-XXXXXX").string();
    runtime_ = mkdtemp(pattern.data());
    log_ = runtime_ + ".log";
    if (xwayland == XWayland::kOn) {
      // Started at once; its display name is what sway gives its children.
      // XWayland runs as sway's user, so the test's own user (root runs
      // sway as nobody) is let in first.
      const passwd* me = getpwuid(geteuid());
      std::ofstream(runtime_ + "/config")
          << "xwayland force\nexec sh -c 'xhost +si:localuser:" << (me ? me->pw_name : "root")
          << " >/dev/null 2>&1; echo $DISPLAY > " << runtime_ << "/x-display'\n";
    } else {
      std::ofstream(runtime_ + "/config") << "xwayland disable\n";
    }
    std::vector<std::string> argv;
    if (geteuid() == 0) {
      const passwd* nobody = getpwnam("nobody");
      if (!nobody || !OnPath("setpriv")) return;
      if (chown(runtime_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) return;
      argv = {"setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
              "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups"};
    }
    for (const char* a : {"sway", "-c"}) argv.push_back(a);
    argv.push_back(runtime_ + "/config");
    sway_ = std::make_unique<Child>(
        argv,
        CleanEnv({"XDG_RUNTIME_DIR=" + runtime_, "HOME=" + runtime_, "WLR_BACKENDS=headless",
                  "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman"}),
        log_);
    if (!sway_->started()) return;
    // sway names its socket wayland-N, the first free N.
    const auto deadline = SteadyClock::now() + std::chrono::seconds(10);
    Signal never;
    while (SteadyClock::now() < deadline) {
      if (DIR* dir = opendir(runtime_.c_str())) {
        while (dirent* e = readdir(dir)) {
          std::string name = e->d_name;
          if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos)
            socket_ = runtime_ + "/" + name;
        }
        closedir(dir);
      }
      if (!socket_.empty()) break;
      never.WaitFor(std::chrono::milliseconds(20));
    }
  }
  ~HeadlessSway() {
    sway_.reset();
    std::error_code ec;
    std::filesystem::remove_all(runtime_, ec);
    std::filesystem::remove(log_, ec);
  }
  bool ok() const { return !socket_.empty(); }
  // XWayland's display name (":N") once sway has started it; empty before,
  // and always without XWayland.
  std::string XDisplay() const {
    std::string name = ReadFile(runtime_ + "/x-display");
    while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
    return name;
  }
  // The IPC socket swaymsg talks to; empty while there is none.
  std::string IpcSocket() const {
    std::string found;
    if (DIR* dir = opendir(runtime_.c_str())) {
      while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name.rfind("sway-ipc.", 0) == 0) found = runtime_ + "/" + name;
      }
      closedir(dir);
    }
    return found;
  }
  // The socket's full path: a display name for wl_display_connect.
  const std::string& socket() const { return socket_; }
  const std::string& runtime() const { return runtime_; }
  std::string Log() const { return ReadFile(log_); }

  // Environment for a client of this compositor.
  std::vector<std::string> ClientEnv(std::vector<std::string> extra = {}) const {
    extra.push_back("XDG_RUNTIME_DIR=" + runtime_);
    extra.push_back("WAYLAND_DISPLAY=" + std::filesystem::path(socket_).filename().string());
    return CleanEnv(extra);
  }

  // A native GTK window with this app id, opened by `program` (the
  // wayland_test_window program).
  std::unique_ptr<Child> OpenWindow(const std::string& program, const std::string& app_id,
                                    bool fullscreen = false) const {
    std::vector<std::string> argv = {program, app_id};
    if (fullscreen) argv.push_back("fullscreen");
    return std::make_unique<Child>(argv, ClientEnv({"GDK_BACKEND=wayland", "NO_AT_BRIDGE=1"}),
                                   log_);
  }
  // Types the text through the virtual keyboard protocol, with `delay_ms`
  // between the keys.
  bool Type(const std::string& text, int delay_ms = 0) const {
    std::vector<std::string> argv = {"wtype"};
    if (delay_ms > 0) argv.insert(argv.end(), {"-d", std::to_string(delay_ms)});  // 0 is refused
    argv.push_back(text);
    Child wtype(argv, ClientEnv(), log_);
    return wtype.started() && wtype.Wait() == 0;
  }

 private:
  std::string runtime_, log_, socket_;
  std::unique_ptr<Child> sway_;
};

}  // namespace lumivane::platform::testing
