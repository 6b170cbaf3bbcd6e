#pragma once

// The program's session-bus interface, for the command line and for
// scripts: one object whose methods reach the running program and whose
// StatusChanged signal carries every new status. The service side answers
// on a thread of its own with a private bus connection; the client side is
// what `lumivane status` and the other commands use. GLib stays in the .cpp.

#include <functional>
#include <memory>
#include <string>

#include "common/result.h"

namespace lumivane::platform {

inline constexpr char kCommandBusName[] = "app.lumivane.Lumivane";
// The development build's name, so a development run and the installed
// program can run side by side.
inline constexpr char kCommandBusDevName[] = "app.lumivane.Lumivane.Dev";
inline constexpr char kCommandObjectPath[] = "/app/lumivane/Lumivane";
inline constexpr char kCommandInterface[] = "app.lumivane.Lumivane1";

// The program's side of each method. Called on the service's bus thread,
// one call at a time; an error's text becomes the D-Bus error's message.
class CommandHandler {
 public:
  virtual ~CommandHandler() = default;
  // The status as JSON text (the dashboard's status object).
  virtual Result<std::string> GetStatus() = 0;
  // "30m", "1h", "indefinite" or "off"; anything else is an error.
  virtual Status SetDnd(const std::string& mode) = 0;
  // "sitting", "eye", "stress" or "water", marked as taken now.
  virtual Status MarkBreakTaken(const std::string& type) = 0;
  // Shows the dashboard window (or its address in browser mode).
  virtual Status Open() = 0;
  // Every stored day of the last `days` (0: all) as "csv" or "json" text.
  virtual Result<std::string> Export(const std::string& format, int days) = 0;
};

// Owns the bus name and the object while it lives. Thread-safe.
class CommandService {
 public:
  // Connects to the session bus, exports the object and takes bus_name.
  // Errors: no session bus ("connect to the session bus: ..."), the name
  // held by another process ("bus name NAME is taken").
  static Result<std::unique_ptr<CommandService>> Start(CommandHandler& handler,
                                                       const std::string& bus_name);
  ~CommandService();
  CommandService(const CommandService&) = delete;
  CommandService& operator=(const CommandService&) = delete;

  // Emits StatusChanged(status_json) from any thread.
  void EmitStatusChanged(const std::string& status_json);

  struct State;

 private:
  explicit CommandService(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// A caller of the running program's interface.
class CommandClient {
 public:
  // The error when nobody owns bus_name.
  static constexpr char kNotRunning[] = "not running";

  // Connects to the session bus and checks that bus_name has an owner.
  // Errors: kNotRunning, or "connect to the session bus: ...".
  static Result<CommandClient> Connect(const std::string& bus_name);
  CommandClient(CommandClient&&) noexcept;
  ~CommandClient();

  Result<std::string> GetStatus();
  Status SetDnd(const std::string& mode);
  Status MarkBreakTaken(const std::string& type);
  Status Open();
  Result<std::string> Export(const std::string& format, int days);
  // Calls on_status with the current status, then with each StatusChanged
  // payload, until the program leaves the bus (an error "not running") or
  // on_status returns false (success).
  Status Follow(const std::function<bool(const std::string& status_json)>& on_status);

 private:
  struct Conn;
  explicit CommandClient(std::unique_ptr<Conn> conn);
  std::unique_ptr<Conn> conn_;
};

}  // namespace lumivane::platform
