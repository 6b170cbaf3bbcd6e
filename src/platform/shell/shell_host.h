#pragma once

// The window shell's contract. A shell (the GTK window, the browser-mode
// server, the headless runner) shows the dashboard, carries events to it,
// forwards the dashboard's operation calls, and calls the lifecycle hooks of
// its host — the application.

#include <string>

#include "common/result.h"

namespace lumivane::platform {

struct WindowOptions {
  std::string title = "Lumivane AI";
  int width = 900, height = 600;
  bool start_hidden = false;
  // rgba(240, 249, 255, 255)
  unsigned char background[4] = {240, 249, 255, 255};
  std::string single_instance_id = "lumivane.single.instance";
};

// Operations the application performs on the running shell. Thread-safe:
// implementations post UI work to their own thread.
class ShellContext {
 public:
  virtual ~ShellContext() = default;
  // Sends a named event with a JSON payload ("null" for none) to the dashboard.
  virtual void EmitEvent(const std::string& name, const std::string& json) = 0;
  virtual void ShowWindow() = 0;
  virtual void HideWindow() = 0;
  virtual void UnminimiseWindow() = 0;
  // Readies the window so that a ShowWindow soon after shows it sooner (the
  // user is about to ask for it); shows nothing. Shells where showing costs
  // nothing ignore it.
  virtual void PrepareWindow() {}
  virtual void ExecJS(const std::string& script) = 0;
  // Asks the shell to end; it then calls OnShutdown.
  virtual void Quit() = 0;
};

// What a shell calls. Hooks run on the shell's own threads.
class ShellHost {
 public:
  virtual ~ShellHost() = default;
  virtual void OnStartup(ShellContext* ctx) = 0;
  // Each time the dashboard page has loaded.
  virtual void OnDomReady(ShellContext* ctx) = 0;
  // True keeps the window open (the shell hides it instead of closing).
  virtual bool OnBeforeClose(ShellContext* ctx) = 0;
  virtual void OnShutdown(ShellContext* ctx) = 0;
  // A second launch of the program asked this instance to come forward.
  virtual void OnSecondInstance(ShellContext* ctx) = 0;

  // Dashboard operations: args_json is a JSON array of arguments; the result
  // is the JSON text of the operation's result ("null" for none). An error
  // rejects the dashboard's call with the error's text. May block; shells
  // call it off their UI thread.
  virtual bool HasOperation(const std::string& op) const = 0;
  virtual Result<std::string> Call(const std::string& op, const std::string& args_json) = 0;
  // Refuses a call whose arguments the operation cannot take (their number,
  // types or values) before anything runs: the caller's mistake, which the
  // bridge answers apart from an operation's own error. Shells call it
  // before Call; the default refuses nothing.
  virtual Status CheckCall(const std::string& op, const std::string& args_json) {
    (void)op;
    (void)args_json;
    return Ok();
  }
};

class Shell {
 public:
  virtual ~Shell() = default;
  // Runs until the shell ends. An error means the shell could not start.
  virtual Status Run(ShellHost& host, const WindowOptions& options) = 0;
};

}  // namespace lumivane::platform
