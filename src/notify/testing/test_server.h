/*
 * Gives a test the listening side of a Unix-socket link to one helper process. Listen comes first,
 * then Accept, which starts a thread that decodes incoming lines into a queue; Next and NextEvent
 * take from that queue, while Send writes straight to the connection. One mutex guards the queue
 * and the closed flag, which both threads use. A later Accept replaces the connection and starts
 * with an empty queue.
 */
#pragma once

// A stand-in for the main program's end of the popup link: listens on a
// Unix socket, accepts one helper at a time and exchanges lines with it.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/unique_fd.h"
#include "notifier/line_framing.h"
#include "notifier/link_socket.h"
#include "notifier/pipe_msg.h"

namespace lumivane::notify::testing {

using namespace std::chrono_literals;

class TestServer {
 public:
  explicit TestServer(std::string path) : path_(std::move(path)) {}
  ~TestServer() {
    Drop();
    StopListening();
  }

  // bind fails when the path already exists, so a socket file left there is removed first.
  bool Listen() {
    ::unlink(path_.c_str());
    listen_fd_.Reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    unsigned len = 0;
    if (!link::MakeUnixAddress(path_, &addr, &len)) return false;
    return ::bind(listen_fd_.Get(), reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
           ::listen(listen_fd_.Get(), 4) == 0;
  }
  void StopListening() {
    listen_fd_.Reset();
    ::unlink(path_.c_str());
  }

  // Waits for a helper to connect.
  bool Accept(std::chrono::milliseconds timeout = 10s) {
    pollfd p{listen_fd_.Get(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1) return false;
    int fd = ::accept4(listen_fd_.Get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return false;
    // Joins the old reader before the queue is reset, so it can neither add a stale message nor
    // mark the new connection closed.
    Drop();
    conn_.Reset(fd);
    {
      std::lock_guard lock(mu_);
      inbox_.clear();
      closed_ = false;
    }
    reader_ = std::thread([this, fd] { ReadLoop(fd); });
    return true;
  }

  void SendRaw(const std::string& bytes) { (void)link::SendAll(conn_.Get(), bytes); }
  void Send(const link::PipeMsg& m) {
    SendRaw(*link::EncodePipeLine(m, link::EncodeRule::kOmitEmpty));
  }

  std::optional<link::PipeMsg> Next(std::chrono::milliseconds timeout = 10s) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, timeout, [&] { return !inbox_.empty(); });
    if (inbox_.empty()) return std::nullopt;
    auto m = inbox_.front();
    inbox_.pop_front();
    return m;
  }
  // The next message whose ev is not "hb".
  std::optional<link::PipeMsg> NextEvent(std::chrono::milliseconds timeout = 10s) {
    // One deadline covers the whole call, so heartbeats do not extend it: with 10 s and a
    // heartbeat after 4 s, the next wait gets about 6 s.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      auto m = Next(left);
      if (!m || m->ev != "hb") return m;
    }
  }
  // The flag stays set until the next Accept; messages queued before the close can still be taken
  // with Next.
  bool WaitClosed(std::chrono::milliseconds timeout = 10s) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return closed_; });
  }

  // Ends the current connection from our side.
  void Drop() {
    // shutdown wakes the reader's blocked recv so that join can finish; closing comes last, so the
    // reader never holds a descriptor number that has been reused.
    if (conn_.Valid()) ::shutdown(conn_.Get(), SHUT_RDWR);
    if (reader_.joinable()) reader_.join();
    conn_.Reset();
  }

 private:
  void ReadLoop(int fd) {
    link::LineReader reader;
    char buf[4096];
    for (;;) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      (void)reader.Feed(std::string_view(buf, static_cast<size_t>(n)), [&](std::string_view l) {
        // Lines that do not decode are dropped and never reach the queue.
        auto m = link::DecodePipeMsg(l);
        if (!m) return;
        std::lock_guard lock(mu_);
        inbox_.push_back(*m);
        cv_.notify_all();
      });
    }
    std::lock_guard lock(mu_);
    closed_ = true;
    cv_.notify_all();
  }

  std::string path_;
  UniqueFd listen_fd_;
  UniqueFd conn_;
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<link::PipeMsg> inbox_;
  bool closed_ = false;
};

}  // namespace lumivane::notify::testing
