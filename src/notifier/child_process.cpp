#include "notifier/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "notifier/link_socket.h"

extern char** environ;

namespace lumivane::notifier {
namespace {

class Proc final : public ChildProcess {
 public:
  explicit Proc(pid_t pid) : pid_(pid) {}
  pid_t Pid() const override { return pid_; }
  bool Exited() const override {
    std::lock_guard lock(mu_);
    return exited_;
  }
  void Kill() override {
    std::lock_guard lock(mu_);
    // Until the process is reaped (which happens under this lock) its pid
    // cannot be reused, so this never signals a stranger.
    if (!exited_) ::kill(pid_, SIGKILL);
  }
  // Waits for the end, then reaps. Runs on the process's own waiting thread.
  void WaitAndReap() {
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 &&
           errno == EINTR) {
    }
    std::lock_guard lock(mu_);
    exited_ = true;
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }

 private:
  const pid_t pid_;
  mutable std::mutex mu_;
  bool exited_ = false;
};

void CloseFrom(unsigned first, unsigned last) {
  if (first > last) return;
  syscall(SYS_close_range, first, last, 0u);
}

}  // namespace

struct SpawningLauncher::Impl {
  struct Job {
    std::string binary;
    std::vector<std::string> args;
    std::promise<Result<std::shared_ptr<ChildProcess>>> done;
  };

  std::mutex mu;
  std::condition_variable cv;
  std::deque<Job*> jobs;
  bool stopping = false;
  std::vector<std::shared_ptr<Proc>> procs;
  std::vector<std::thread> waiters;
  // Forks happen on this one thread, which lives as long as the launcher: a
  // child's parent-death signal follows the thread that forked it, so a
  // short-lived caller thread would take the helper down with it.
  std::thread spawner;

  void Loop() {
    std::unique_lock lock(mu);
    for (;;) {
      cv.wait(lock, [&] { return stopping || !jobs.empty(); });
      if (jobs.empty()) return;
      Job* job = jobs.front();
      jobs.pop_front();
      PruneEnded();
      lock.unlock();
      auto r = Spawn(job->binary, job->args);
      lock.lock();
      if (r) {
        auto proc = std::static_pointer_cast<Proc>(*r);
        procs.push_back(proc);
        waiters.emplace_back([proc] { proc->WaitAndReap(); });
      }
      job->done.set_value(std::move(r));
    }
  }

  // Joins the waiting threads of processes that have ended (called with mu
  // held), so a long run with many restarts keeps no dead threads around.
  void PruneEnded() {
    for (size_t i = 0; i < procs.size();) {
      if (procs[i]->Exited()) {
        waiters[i].join();
        procs.erase(procs.begin() + static_cast<std::ptrdiff_t>(i));
        waiters.erase(waiters.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
  }

  static Result<std::shared_ptr<ChildProcess>> Spawn(const std::string& binary,
                                                     const std::vector<std::string>& args) {
    std::vector<std::string> argv_store;
    argv_store.push_back(binary);
    argv_store.insert(argv_store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_store) argv.push_back(a.data());
    argv.push_back(nullptr);

    const std::string drop = std::string(kServiceAccountEnv) + "=";
    std::vector<char*> envp;
    for (char** e = environ; e && *e; ++e) {
      if (std::strncmp(*e, drop.c_str(), drop.size()) != 0) envp.push_back(*e);
    }
    envp.push_back(nullptr);

    int errpipe[2];
    if (pipe2(errpipe, O_CLOEXEC) != 0) return Error{"pipe: " + link::ErrnoText(errno)};
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
      int err = errno;
      close(errpipe[0]);
      close(errpipe[1]);
      return Error{"fork: " + link::ErrnoText(err)};
    }
    if (pid == 0) {
      // Child: only async-signal-safe calls from here on.
      // The main program blocks its termination signals in every thread and
      // a blocked mask survives exec: clear it, or the parent-death signal
      // below would stay pending forever and the helper outlive a crash.
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      struct sigaction dfl {};
      dfl.sa_handler = SIG_DFL;
      for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) sigaction(sig, &dfl, nullptr);
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
      int devnull = open("/dev/null", O_RDWR);
      if (devnull >= 0) {
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
      }
      const auto keep = static_cast<unsigned>(errpipe[1]);
      CloseFrom(3, keep - 1);
      CloseFrom(keep + 1, ~0u);
      execve(binary.c_str(), argv.data(), envp.data());
      int err = errno;
      ssize_t ignored = write(errpipe[1], &err, sizeof err);
      (void)ignored;
      _exit(127);
    }
    close(errpipe[1]);
    int child_err = 0;
    ssize_t n;
    while ((n = read(errpipe[0], &child_err, sizeof child_err)) < 0 && errno == EINTR) {
    }
    close(errpipe[0]);
    if (n > 0) {
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      return Error{"start " + binary + ": " + link::ErrnoText(child_err)};
    }
    return std::shared_ptr<ChildProcess>(std::make_shared<Proc>(pid));
  }
};

SpawningLauncher::SpawningLauncher() : impl_(std::make_unique<Impl>()) {
  impl_->spawner = std::thread([impl = impl_.get()] { impl->Loop(); });
}

SpawningLauncher::~SpawningLauncher() {
  {
    std::lock_guard lock(impl_->mu);
    impl_->stopping = true;
  }
  impl_->cv.notify_all();
  impl_->spawner.join();
  for (auto& p : impl_->procs) p->Kill();
  for (auto& t : impl_->waiters) t.join();
}

Result<std::shared_ptr<ChildProcess>> SpawningLauncher::Start(
    const std::string& binary, const std::vector<std::string>& args) {
  Impl::Job job{binary, args, {}};
  auto fut = job.done.get_future();
  {
    std::lock_guard lock(impl_->mu);
    if (impl_->stopping) return Error{"launcher stopped"};
    impl_->jobs.push_back(&job);
  }
  impl_->cv.notify_all();
  return fut.get();
}

}  // namespace lumivane::notifier
