#pragma once

// Test doubles for the popup link: a fake helper that speaks the protocol
// over the real socket, and a launcher whose "processes" are test objects.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/test_support.h"
#include "common/unique_fd.h"
#include "notifier/child_process.h"
#include "notifier/line_framing.h"
#include "notifier/link_socket.h"
#include "notifier/pipe_msg.h"

namespace lumivane::notifier::testing {

using namespace std::chrono_literals;

// Connects to the daemon's socket and records every message it receives.
// Replies are sent by the test, step by step.
class FakeHelper {
 public:
  FakeHelper() = default;
  ~FakeHelper() { Close(); }

  // Connects, retrying until the timeout (the socket appears once the daemon
  // listens).
  bool Connect(const std::string& path, std::chrono::milliseconds timeout = 10s) {
    const bool connected = lumivane::testing::Eventually(
        [&] {
          UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
          sockaddr_un addr{};
          unsigned len = 0;
          if (!fd.Valid() || !link::MakeUnixAddress(path, &addr, &len) ||
              ::connect(fd.Get(), reinterpret_cast<sockaddr*>(&addr), len) != 0) {
            return false;
          }
          fd_ = std::move(fd);
          return true;
        },
        timeout);
    if (connected) reader_ = std::thread([this] { ReadLoop(); });
    return connected;
  }

  void Send(const link::PipeMsg& msg) {
    SendRaw(*link::EncodePipeLine(msg, link::EncodeRule::kPresent));
  }
  void SendRaw(const std::string& bytes) {
    std::lock_guard lock(write_mu_);
    if (fd_.Valid()) (void)link::SendAll(fd_.Get(), bytes);
  }
  void Ready(const std::string& id) { Send({.id = id, .ev = "ready"}); }
  void Result(const std::string& id, int code) { Send({.id = id, .ev = "result", .code = code}); }

  // The next message from the daemon, or none within the timeout.
  std::optional<link::PipeMsg> Next(std::chrono::milliseconds timeout = 10s) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, timeout, [&] { return !inbox_.empty(); });
    if (inbox_.empty()) return std::nullopt;
    auto m = inbox_.front();
    inbox_.pop_front();
    return m;
  }

  // True once the daemon has closed the connection.
  bool WaitClosedByPeer(std::chrono::milliseconds timeout = 10s) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return peer_closed_; });
  }

  void Close() {
    if (fd_.Valid()) ::shutdown(fd_.Get(), SHUT_RDWR);
    if (reader_.joinable()) reader_.join();
    std::lock_guard lock(write_mu_);
    fd_.Reset();
  }

 private:
  void ReadLoop() {
    link::LineReader reader;
    char buf[4096];
    for (;;) {
      ssize_t n = ::recv(fd_.Get(), buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      (void)reader.Feed(std::string_view(buf, static_cast<size_t>(n)), [&](std::string_view l) {
        auto m = link::DecodePipeMsg(l);
        if (!m) return;
        std::lock_guard lock(mu_);
        inbox_.push_back(*m);
        cv_.notify_all();
      });
    }
    std::lock_guard lock(mu_);
    peer_closed_ = true;
    cv_.notify_all();
  }

  UniqueFd fd_;
  std::mutex write_mu_;
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<link::PipeMsg> inbox_;
  bool peer_closed_ = false;
};

// A launcher whose processes are test objects. on_start runs for each start
// (a test connects a FakeHelper from there, on its own thread).
class FakeLauncher final : public ProcessLauncher {
 public:
  class Process final : public ChildProcess {
   public:
    explicit Process(pid_t pid) : pid_(pid) {}
    pid_t Pid() const override { return pid_; }
    bool Exited() const override { return killed_; }
    void Kill() override { killed_ = true; }
    bool Killed() const { return killed_; }

   private:
    pid_t pid_;
    std::atomic<bool> killed_{false};
  };

  Result<std::shared_ptr<ChildProcess>> Start(const std::string& binary,
                                              const std::vector<std::string>& args) override {
    std::lock_guard lock(mu_);
    auto p = std::make_shared<Process>(static_cast<pid_t>(1000 + starts_.size()));
    if (die_at_once) p->Kill();  // a helper that cannot even start
    starts_.push_back({binary, args, p});
    cv_.notify_all();
    return std::shared_ptr<ChildProcess>(p);
  }

  std::atomic<bool> die_at_once{false};

  struct StartCall {
    std::string binary;
    std::vector<std::string> args;
    std::shared_ptr<Process> process;
  };

  // Waits until at least n starts happened; returns the n-th (1-based).
  std::optional<StartCall> WaitStart(size_t n, std::chrono::milliseconds timeout = 10s) {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, timeout, [&] { return starts_.size() >= n; })) return std::nullopt;
    return starts_[n - 1];
  }
  size_t Starts() const {
    std::lock_guard lock(mu_);
    return starts_.size();
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<StartCall> starts_;
};

}  // namespace lumivane::notifier::testing
