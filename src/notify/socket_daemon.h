#pragma once

// The helper's end of the popup link: connects to the main program's socket
// (retrying every 2 s without limit), splits the byte stream into messages,
// dispatches them, sends a heartbeat every 10 s, and writes the cards'
// events. All socket work runs on one I/O thread; window work is handed to
// the main thread. Cards on screen outlive a lost connection: their results
// go out on whatever connection exists when they close.

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/unique_fd.h"
#include "notifier/line_framing.h"
#include "notifier/link_socket.h"
#include "notifier/link_timings.h"
#include "notifier/pipe_msg.h"
#include "notify/main_thread.h"
#include "notify/window_manager.h"

namespace lumivane::notify {

class SocketDaemon : public std::enable_shared_from_this<SocketDaemon> {
 public:
  struct Options {
    std::string socketPath;
    std::shared_ptr<WindowManager> windowManager;
    MainThread* mainThread = nullptr;  // must outlive the daemon's posted jobs
    link::LinkTimings timings;
    // The user the main program must run as; default: our own real user.
    std::optional<uid_t> serverUid;
  };

  static std::shared_ptr<SocketDaemon> Create(Options options);
  // Stops the I/O thread and closes the connection. Never call it from the
  // I/O thread (nothing there holds a strong reference).
  ~SocketDaemon();
  SocketDaemon(const SocketDaemon&) = delete;
  SocketDaemon& operator=(const SocketDaemon&) = delete;

  // Starts connecting on the I/O thread and returns.
  void start();

  // Writes one message as a line, with only its present keys; callable from
  // any thread. Lost when not connected.
  void sendRaw(const link::PipeMsg& msg);

  bool Connected() const;

 private:
  explicit SocketDaemon(Options options);
  void IoLoop();
  bool connectOnce();
  void readable();
  void onDisconnect();
  void dispatch(std::string_view line);

  const Options options_;
  const uid_t server_uid_;
  mutable std::mutex writeLock_;
  int fd_ = -1;  // changed on the I/O thread only, under writeLock_
  link::HelperLineBuffer buffer_;
  UniqueFd wake_fd_;
  std::atomic<bool> stopping_{false};
  std::thread io_thread_;
  std::chrono::steady_clock::time_point next_connect_{};
  std::chrono::steady_clock::time_point next_heartbeat_{};
};

}  // namespace lumivane::notify
