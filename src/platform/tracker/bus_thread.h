#pragma once

// A message-bus connection of a probe's own, dispatched on a thread of its
// own: calls to the objects it exports, signals it subscribes to and replies
// to its asynchronous calls all run on that thread, so the engine's tick
// never waits on the bus and the probe's traffic never queues behind the
// program's other connections.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "common/result.h"

typedef struct _GDBusConnection GDBusConnection;

namespace lumivane::platform {

class BusThread {
 public:
  // Connects to `address` ("" for the session bus) and starts the thread.
  // Fails with the cause ("cannot connect: …").
  static Result<std::unique_ptr<BusThread>> Open(const std::string& address);
  // Stops the thread (if Stop was not called), then closes the connection.
  ~BusThread();
  BusThread(const BusThread&) = delete;
  BusThread& operator=(const BusThread&) = delete;

  GDBusConnection* connection() const { return connection_; }
  // The connection's unique name (":1.42").
  std::string UniqueName() const;

  // Runs `setup` with the bus thread's context as the thread's default, and
  // returns when it ran: objects exported and signals subscribed there are
  // served on the bus thread. Never call it from the bus thread's handlers.
  void OnBusContext(const std::function<void()>& setup);

  // Ends the thread and waits for it; no handler runs afterwards. Owners
  // call it before unregistering what their handlers use. Idempotent.
  void Stop();

  // The unique name owning `name`, "" when nobody owns it or the bus does
  // not answer within `timeout`. Blocks the calling thread.
  std::string NameOwner(const char* name, std::chrono::milliseconds timeout) const;

  // Asks for `name` without queueing. True when the connection became its
  // primary owner.
  bool RequestName(const char* name, std::chrono::milliseconds timeout) const;

 private:
  struct Loop;
  BusThread();
  std::unique_ptr<Loop> loop_;
  GDBusConnection* connection_ = nullptr;
};

}  // namespace lumivane::platform
