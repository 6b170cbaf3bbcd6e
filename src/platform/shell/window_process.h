#pragma once

// The dashboard window as a child process (lumivane-window), seen from the
// main program. The child gets one end of a socket pair as descriptor 3; the
// first line on it is the hand-over (bridge address, one-run token, web data
// folder, linger, whether to start hidden) — the token never appears on a command line or in the
// environment. Then newline-delimited JSON both ways:
//   to the window:   {"cmd":"show"} {"cmd":"hide"} {"cmd":"exec","script":S}
//   from the window: {"event":"close"}  (the user closed it; it has hidden)
//                    {"event":"ending"} (hidden for its linger; it ends now)
// The window ends by itself a while after it was hidden and when its
// descriptor closes; then the next Show starts a new one.
//
// Lives on the GLib main context: every method must be called there (the
// shell posts to it).

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace lumivane::platform {

struct WindowProcessConfig {
  // The program to start; empty: "lumivane-window" beside this executable.
  std::string binary;
  std::string bridge_url;  // unix:/PATH/OF/SOCKET (or http://127.0.0.1:PORT)
  std::string token;
  std::string web_data_dir;
  // How long a hidden window stays before it ends.
  std::chrono::milliseconds linger{10000};
  // Called on the main context when the user closed the window.
  std::function<void()> on_close;
};

class WindowProcess {
 public:
  explicit WindowProcess(WindowProcessConfig config) : config_(std::move(config)) {}
  ~WindowProcess() { Stop(); }
  WindowProcess(const WindowProcess&) = delete;
  WindowProcess& operator=(const WindowProcess&) = delete;

  // Shows and raises the window, starting the process when none runs.
  void Show();
  // Starts the process with its window hidden when none runs, so that a
  // Show soon after finds the page loaded. Unless shown, it ends after its
  // linger like a hidden window.
  void Prepare();
  void Hide();
  // Runs a script in the next page that loads (or the current one).
  void Exec(const std::string& script);
  // Ends the process (closes its descriptor, then SIGTERM) and waits up to
  // the deadline before SIGKILL.
  void Stop(std::chrono::milliseconds deadline = std::chrono::milliseconds(1500));

  // The running window's process id, 0 when none runs.
  pid_t Pid() const { return pid_; }

 private:
  bool Start(bool hidden);
  void ShowNow();
  void LetEndingWindowGo();
  void OnEnded();
  void Send(const std::string& json_line);
  void OnReadable();
  void Forget();

  WindowProcessConfig config_;
  pid_t pid_ = 0;
  int fd_ = -1;
  unsigned watch_id_ = 0;
  unsigned child_watch_id_ = 0;
  std::string in_buf_;
  // Shown, not hidden or closed since, and not yet started again for it.
  bool show_may_restart_ = false;
  bool lingered_out_ = false;  // the window said it ends: hidden too long
};

// lumivane-window beside the running executable.
std::string DefaultWindowBinary();

}  // namespace lumivane::platform
