#pragma once

// The window program's side of the window shell: operations and the page's
// event stream go to the main program's bridge; commands from the main
// program (show, hide, run a script) come over the control descriptor; a
// closed window tells the main program, hides, and the process ends after its
// linger unless it is shown again; so does a window started hidden that is
// never shown. The descriptor closing ends it at once.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/shell/shell_host.h"
#include "window/bridge_client.h"

namespace lumivane::window {

class WindowHost final : public platform::ShellHost {
 public:
  // control_fd: the main program's end of the control channel (owned).
  // start_hidden: the window starts hidden, so the linger runs from the
  // start.
  WindowHost(BridgeClient& bridge, int control_fd, std::chrono::milliseconds linger,
             bool start_hidden = false);
  ~WindowHost() override;

  // What was read from the control descriptor past the hand-over line: the
  // commands in it run at start-up.
  void AddEarlyInput(const std::string& rest) { in_buf_ += rest; }

  void OnStartup(platform::ShellContext* ctx) override;
  void OnDomReady(platform::ShellContext* ctx) override;
  bool OnBeforeClose(platform::ShellContext* ctx) override;
  void OnShutdown(platform::ShellContext* ctx) override;
  void OnSecondInstance(platform::ShellContext*) override {}
  bool HasOperation(const std::string&) const override { return true; }
  Result<std::string> Call(const std::string& op, const std::string& args_json) override {
    return bridge_.Call(op, args_json);
  }

 private:
  void OnControlReadable();
  void HandleBufferedLines();
  void HandleCommand(const std::string& line);
  void StartLinger();
  void CancelLinger();
  void SendEvent(const char* name);

  BridgeClient& bridge_;
  int fd_;
  std::chrono::milliseconds linger_;
  bool start_hidden_;
  platform::ShellContext* ctx_ = nullptr;
  unsigned watch_id_ = 0;
  unsigned linger_id_ = 0;
  bool page_ready_ = false;
  std::vector<std::string> pending_scripts_;
  std::string in_buf_;
};

}  // namespace lumivane::window
