#pragma once

// The window shell as the application sees it: a host that shows the
// dashboard, carries events to it and calls the lifecycle hooks. The GTK
// window, the browser-mode server and the headless runner implement it.

#include <string>

#include "common/result.h"

namespace lumivane::app {

class App;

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
  // Sends a named event with a JSON payload to the dashboard.
  virtual void EmitEvent(const std::string& name, const std::string& json) = 0;
  virtual void ShowWindow() = 0;
  virtual void HideWindow() = 0;
  virtual void UnminimiseWindow() = 0;
  virtual void ExecJS(const std::string& script) = 0;
  // Asks the shell to end; it then calls the shutdown hook.
  virtual void Quit() = 0;
};

class Shell {
 public:
  virtual ~Shell() = default;
  // Runs until the shell ends, calling App's lifecycle hooks. An error means
  // the shell could not start.
  virtual Status Run(App& app, const WindowOptions& options) = 0;
};

}  // namespace lumivane::app
