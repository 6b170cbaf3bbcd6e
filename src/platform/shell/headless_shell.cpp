/*
 * Runs the host from start-up to shutdown on the calling thread, sleeping in poll until a
 * termination signal is pending or the wake descriptor fires. If either descriptor source fails to
 * open, Run returns that error before the host has seen OnStartup; once started, the host gets
 * OnShutdown on each way out of the loop.
 */
#include "platform/shell/headless_shell.h"

#include <poll.h>

#include <cerrno>

#include "platform/shell/termination_signals.h"

namespace lumivane::platform {
namespace {

class HeadlessContext final : public ShellContext {
 public:
  explicit HeadlessContext(WakeFd* wake) : wake_(wake) {}
  void EmitEvent(const std::string&, const std::string&) override {}
  void ShowWindow() override {}
  void HideWindow() override {}
  void UnminimiseWindow() override {}
  void ExecJS(const std::string&) override {}
  void Quit() override { wake_->Notify(); }

 private:
  WakeFd* wake_;
};

}  // namespace

Status HeadlessShell::Run(ShellHost& host, const WindowOptions& /*options*/) {
  auto signals = TerminationSignals::Open();
  if (!signals) return Wrap("termination signals", signals.error());
  auto wake = WakeFd::Open();
  if (!wake) return Wrap("wake descriptor", wake.error());
  // The context points into wake and both live on this stack frame, so the host's pointer to it is
  // good only until Run returns.
  HeadlessContext ctx(&*wake);
  host.OnStartup(&ctx);
  pollfd fds[3] = {
      {signals->fds()[0], POLLIN, 0}, {signals->fds()[1], POLLIN, 0}, {wake->fd(), POLLIN, 0}};
  for (;;) {
    const int n = ::poll(fds, 3, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    if (fds[2].revents) break;
    // Zero means no signal was taken, so the loop polls again.
    if (signals->TakePending() != 0) break;
  }
  host.OnShutdown(&ctx);
  return Ok();
}

}  // namespace lumivane::platform
