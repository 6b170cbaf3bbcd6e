/*
 * Runs the host without a window, holding the calling thread in sigwait between start-up and
 * shutdown. Quit sends this process SIGTERM, so it ends the wait just as an outside signal does.
 * The signals must be blocked before other threads start, or one could take its default action
 * there.
 */
#include "app/headless_shell.h"

#include <signal.h>
#include <unistd.h>

#include "common/log.h"

namespace lumivane::app {
namespace {

sigset_t TerminationSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

class HeadlessContext final : public platform::ShellContext {
 public:
  void EmitEvent(const std::string&, const std::string&) override {}
  void ShowWindow() override {}
  void HideWindow() override {}
  void UnminimiseWindow() override {}
  void ExecJS(const std::string&) override {}
  void Quit() override { ::kill(::getpid(), SIGTERM); }
};

}  // namespace

void BlockTerminationSignals() {
  sigset_t set = TerminationSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int WaitForTerminationSignal() {
  sigset_t set = TerminationSet();
  int sig = 0;
  // sigwait returns an error number on failure, so zero means sig is set.
  while (sigwait(&set, &sig) != 0) {
  }
  return sig;
}

Status HeadlessShell::Run(platform::ShellHost& host, const platform::WindowOptions& /*options*/) {
  HeadlessContext ctx;
  host.OnStartup(&ctx);
  WaitForTerminationSignal();
  host.OnShutdown(&ctx);
  return Ok();
}

}  // namespace lumivane::app
