#include "platform/shell/window_process.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/log.h"

namespace lumivane::platform {
namespace {

constexpr int kChildControlFd = 3;
// A line from the window longer than this is not ours.
constexpr size_t kMaxLine = 64 * 1024;

// Starts the window program with the control socket as its descriptor 3,
// standard input from /dev/null, every other descriptor of ours closed, no
// signal blocked (the main program blocks its termination signals in every
// thread) and those signals and SIGPIPE at their defaults. Unlike a fork,
// posix_spawn does not copy the main program's memory map, which took a
// measurable part of the window's start. The window sets its own
// parent-death signal.
int SpawnWindow(const std::string& binary, int control_fd, pid_t* pid) {
  const std::string drop = "FIREBASE_SERVICE_ACCOUNT=";
  std::vector<char*> envp;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (std::strncmp(*e, drop.c_str(), drop.size()) != 0) envp.push_back(*e);
  }
  envp.push_back(nullptr);
  std::string arg0 = binary;
  char* argv[] = {arg0.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, control_fd, kChildControlFd);
  posix_spawn_file_actions_addclosefrom_np(&actions, kChildControlFd + 1);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  const int err = ::posix_spawn(pid, binary.c_str(), &actions, &attr, argv, envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return err;
}

bool WriteAll(int fd, const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::string DefaultWindowBinary() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "lumivane-window";
  std::string exe(buf, static_cast<size_t>(n));
  return exe.substr(0, exe.rfind('/') + 1) + "lumivane-window";
}

bool WindowProcess::Start(bool hidden) {
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
    Logf("[window] socket pair: %s", g_strerror(errno));
    return false;
  }
  const std::string binary = config_.binary.empty() ? DefaultWindowBinary() : config_.binary;
  int child_end = sv[1];
  if (child_end == kChildControlFd) {
    // Moved away from the number it takes in the child: a dup2 onto itself
    // would leave it closed at exec.
    child_end = ::fcntl(sv[1], F_DUPFD_CLOEXEC, kChildControlFd + 1);
    ::close(sv[1]);
    if (child_end < 0) {
      Logf("[window] socket pair: %s", g_strerror(errno));
      ::close(sv[0]);
      return false;
    }
  }
  pid_t pid = 0;
  const int err = SpawnWindow(binary, child_end, &pid);
  ::close(child_end);
  if (err != 0) {
    Logf("[window] start %s: %s", binary.c_str(), g_strerror(err));
    ::close(sv[0]);
    return false;
  }
  pid_ = pid;
  fd_ = sv[0];
  lingered_out_ = false;
  in_buf_.clear();
  child_watch_id_ = g_child_watch_add(
      pid,
      [](GPid child, gint, gpointer data) {
        auto* self = static_cast<WindowProcess*>(data);
        g_spawn_close_pid(child);
        if (self->pid_ == child) {
          self->child_watch_id_ = 0;
          if (self->fd_ >= 0) self->OnReadable();  // what it said last
          self->Forget();
          self->OnEnded();
        }
      },
      this);
  watch_id_ = g_unix_fd_add(
      fd_, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
      [](gint, GIOCondition, gpointer data) -> gboolean {
        static_cast<WindowProcess*>(data)->OnReadable();
        return G_SOURCE_CONTINUE;
      },
      this);
  nlohmann::json hello = {{"bridge", config_.bridge_url},
                          {"token", config_.token},
                          {"webDataDir", config_.web_data_dir},
                          {"lingerMs", config_.linger.count()},
                          {"hidden", hidden}};
  Send(hello.dump());
  return true;
}

void WindowProcess::Send(const std::string& json_line) {
  if (fd_ < 0) return;
  if (!WriteAll(fd_, json_line + "\n")) Log("[window] the window process does not listen");
}

void WindowProcess::Show() {
  show_may_restart_ = true;
  ShowNow();
}

void WindowProcess::ShowNow() {
  LetEndingWindowGo();
  if (pid_ == 0 && !Start(/*hidden=*/false)) return;
  Send(R"({"cmd":"show"})");
}

void WindowProcess::OnEnded() {
  // A window that ended because its linger ran out, with a show asked for
  // since, never saw that show (it was on its way): it starts again, once
  // per show. A crash, a kill or a window that was told to end waits for
  // the next show.
  if (lingered_out_ && show_may_restart_) {
    show_may_restart_ = false;
    Log("[window] the window ended before it could show: starting it again");
    ShowNow();
  }
}

void WindowProcess::Prepare() {
  LetEndingWindowGo();
  if (pid_ == 0) Start(/*hidden=*/true);
}

void WindowProcess::LetEndingWindowGo() {
  // It said it ends, or its end of the channel closed: it is on its way out
  // (tearing down the page can take a while). It is reaped in the
  // background, and the next start does not wait for that.
  if (pid_ != 0 && fd_ >= 0) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0) OnReadable();  // what it said, a closed end
  }
  if (pid_ == 0 || (fd_ >= 0 && !lingered_out_)) return;
  if (child_watch_id_ != 0) g_source_remove(child_watch_id_);
  child_watch_id_ = 0;
  g_child_watch_add(
      pid_, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
  Forget();
}

void WindowProcess::Hide() {
  show_may_restart_ = false;
  Send(R"({"cmd":"hide"})");
}

void WindowProcess::Exec(const std::string& script) {
  Send(nlohmann::json{{"cmd", "exec"}, {"script", script}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void WindowProcess::OnReadable() {
  char buf[4096];
  bool gone = false;
  for (;;) {
    ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      gone = true;
      break;
    }
    in_buf_.append(buf, static_cast<size_t>(n));
    if (in_buf_.size() > kMaxLine && in_buf_.find('\n') == std::string::npos) in_buf_.clear();
  }
  if (gone) {
    // The window went away (ended, crashed, killed): what it said last
    // still counts; the next show starts a new one. The child watch reaps it.
    if (watch_id_ != 0) g_source_remove(watch_id_);
    watch_id_ = 0;
    ::close(fd_);
    fd_ = -1;
  }
  size_t nl;
  while ((nl = in_buf_.find('\n')) != std::string::npos) {
    auto msg = nlohmann::json::parse(in_buf_.substr(0, nl), nullptr, false);
    in_buf_.erase(0, nl + 1);
    if (msg.is_object() && msg.value("event", "") == "ending") lingered_out_ = true;
    if (msg.is_object() && msg.value("event", "") == "close") {
      show_may_restart_ = false;
      if (config_.on_close) config_.on_close();
    }
  }
}

void WindowProcess::Forget() {
  if (watch_id_ != 0) g_source_remove(watch_id_);
  watch_id_ = 0;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  pid_ = 0;
}

void WindowProcess::Stop(std::chrono::milliseconds deadline) {
  show_may_restart_ = false;
  if (pid_ == 0) return;
  const pid_t pid = pid_;
  if (child_watch_id_ != 0) g_source_remove(child_watch_id_);
  child_watch_id_ = 0;
  Forget();  // closing the descriptor asks the window to end
  ::kill(pid, SIGTERM);
  const gint64 end = g_get_monotonic_time() + deadline.count() * 1000;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) return;
    if (g_get_monotonic_time() >= end) break;
    g_usleep(10 * 1000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace lumivane::platform
