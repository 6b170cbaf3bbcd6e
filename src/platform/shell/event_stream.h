#pragma once

// Fan-out of dashboard events to the browser page's event streams
// (Server-Sent Events). Publishers never wait on a client: each stream has its
// own queue that its connection thread drains.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace lumivane::platform {

// One Server-Sent Event: "event: NAME\ndata: JSON\n\n". A payload with line
// breaks becomes one "data:" line per line, as the format requires.
std::string FormatServerSentEvent(std::string_view name, std::string_view data);

class EventStream {
 public:
  enum class Wait { kMessages, kTimeout, kClosed };

  // Waits up to `timeout` for queued messages and moves them into `out`.
  // Messages queued before the stream closed are still delivered first.
  Wait Next(std::chrono::steady_clock::duration timeout, std::vector<std::string>* out);
  // Ends the stream: Next returns kClosed once the queue is empty. Any
  // thread (the fan-out at shutdown, or whoever sees the client go).
  void Close();

 private:
  friend class EventFanout;
  // A client that stops reading must not grow the queue without bound; the
  // oldest messages go first (the next status supersedes them anyway).
  static constexpr size_t kMaxQueued = 512;

  void Push(const std::string& message);

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> queue_;
  bool closed_ = false;
};

class EventFanout {
 public:
  // A new stream receives every message published from now on; null when
  // max_streams are open already.
  std::shared_ptr<EventStream> Subscribe(size_t max_streams = SIZE_MAX);
  void Unsubscribe(const std::shared_ptr<EventStream>& stream);
  // Queues the message on every open stream.
  void Publish(const std::string& message);
  // Ends every stream (current and future); their Next returns kClosed.
  void CloseAll();
  // Waits until every stream has been unsubscribed (its connection ended).
  bool WaitUntilEmpty(std::chrono::steady_clock::duration timeout);

 private:
  mutable std::mutex mu_;
  std::condition_variable empty_cv_;
  std::vector<std::shared_ptr<EventStream>> streams_;
  bool closed_ = false;
};

}  // namespace lumivane::platform
