/*
 * Starts child processes with posix_spawn, giving it argv[0] as the path. Both entry points build
 * a filtered copy of the environment, pointer arrays over copied strings, and a SpawnAttrs with
 * the signal setup and redirections. RunAndCapture then reads two pipes until both end or the
 * deadline passes and reaps the child itself; SpawnDetached returns once the child is started and
 * leaves reaping to a thread.
 */
#include "updater/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace lumivane::updater {
namespace {

// 25 is the length of the compared prefix including "=", so a variable whose name merely starts
// the same way is still passed on.
std::vector<std::string> ChildEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view kv(*e);
    if (kv.substr(0, 25) == "FIREBASE_SERVICE_ACCOUNT=") continue;
    env.emplace_back(kv);
  }
  return env;
}

// The pointers refer into v, so v must outlive the spawn call and stay unchanged until then. The
// closing null ends the array as exec expects.
std::vector<char*> Pointers(std::vector<std::string>& v) {
  std::vector<char*> p;
  for (auto& s : v) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

struct SpawnAttrs {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnAttrs() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnAttrs() {
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
  }
  // Blocked and ignored signals would otherwise be inherited across exec. setflags replaces the
  // whole flag set, so extra flags have to be passed in here.
  void ClearSignals(short extra_flags) {
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(
        &attr, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | extra_flags));
  }
};

// Bytes past the cap are still taken from the pipe and dropped, so a child that writes a lot does
// not block on a full pipe. Returns read's result: 0 at the end, negative on failure.
int ReadSome(int fd, std::string* out, size_t cap) {
  char buf[4096];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  if (n > 0 && out->size() < cap)
    out->append(buf, std::min(static_cast<size_t>(n), cap - out->size()));
  return static_cast<int>(n);
}

}  // namespace

Result<std::string> RunAndCapture(const std::vector<std::string>& argv,
                                  std::chrono::milliseconds timeout) {
  if (argv.empty()) return Error{"nothing to run"};
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return Error{std::strerror(errno)};
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return Error{std::strerror(errno)};
  }
  SpawnAttrs s;
  s.ClearSignals(0);
  posix_spawn_file_actions_addopen(&s.actions, 0, "/dev/null", O_RDONLY, 0);
  // The copies 1 and 2 lose close-on-exec, while the original pipe ends close in the child. The
  // parent closes its own write ends after the spawn, since an open one would keep the reads from
  // reaching the end.
  posix_spawn_file_actions_adddup2(&s.actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&s.actions, err_pipe[1], 2);
  std::vector<std::string> args = argv, env = ChildEnvironment();
  auto argp = Pointers(args), envp = Pointers(env);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0].c_str(), &s.actions, &s.attr, argp.data(), envp.data());
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (rc != 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return Error{"start " + argv[0] + ": " + std::strerror(rc)};
  }
  std::string out, err;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool out_open = true, err_open = true, timed_out = false;
  while (out_open || err_open) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    // poll skips an entry with a negative descriptor, so a stream that has ended no longer wakes
    // the loop.
    pollfd fds[2] = {{out_open ? out_pipe[0] : -1, POLLIN, 0},
                     {err_open ? err_pipe[0] : -1, POLLIN, 0}};
    const int n = ::poll(fds, 2, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    if (out_open && fds[0].revents && ReadSome(out_pipe[0], &out, 1 << 20) <= 0) out_open = false;
    if (err_open && fds[1].revents && ReadSome(err_pipe[0], &err, 500) <= 0) err_open = false;
  }
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  // The kill comes before waitpid, which would otherwise wait for a child that is still running.
  if (timed_out) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timed_out) return Error{argv[0] + " did not finish in time"};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string why = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                        : "killed by signal " + std::to_string(WTERMSIG(status));
    while (!err.empty() && (err.back() == '\n' || err.back() == ' ')) err.pop_back();
    return Error{argv[0] + " failed (" + why + ")" + (err.empty() ? "" : ": " + err)};
  }
  return out;
}

Status SpawnDetached(const std::vector<std::string>& argv) {
  if (argv.empty()) return Error{"nothing to run"};
  SpawnAttrs s;
  // A new session detaches the child from our terminal, so a hangup there does not reach it.
  s.ClearSignals(POSIX_SPAWN_SETSID);
  posix_spawn_file_actions_addopen(&s.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&s.actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&s.actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = argv, env = ChildEnvironment();
  auto argp = Pointers(args), envp = Pointers(env);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0].c_str(), &s.actions, &s.attr, argp.data(), envp.data());
  if (rc != 0) return Error{"start " + argv[0] + ": " + std::strerror(rc)};
  // Reaped on a thread of its own so it never lingers as a zombie while we
  // still run; the program usually ends first and init adopts it.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return Ok();
}

}  // namespace lumivane::updater
