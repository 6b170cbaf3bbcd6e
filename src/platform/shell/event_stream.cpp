/*
 * Formats events as Server-Sent Event text and passes messages from publishers to client
 * connections. Publish copies a message into the queue of each listed stream, and the stream's
 * reader collects them in batches through Next. CloseAll ends the streams but leaves them listed,
 * so WaitUntilEmpty succeeds only after Unsubscribe has removed each one. Where both locks are
 * held, the fan-out's is taken before the stream's.
 */
#include "platform/shell/event_stream.h"

#include <algorithm>

namespace lumivane::platform {

std::string FormatServerSentEvent(std::string_view name, std::string_view data) {
  std::string out = "event: ";
  out.append(name);
  out.push_back('\n');
  if (data.empty()) data = "null";
  size_t start = 0;
  // Using <= gives a trailing line break its own empty line: for "a\n" start goes 0, 2, 3 and
  // writes "data: a" and "data: ".
  while (start <= data.size()) {
    size_t end = data.find('\n', start);
    if (end == std::string_view::npos) end = data.size();
    std::string_view line = data.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out += "data: ";
    out.append(line);
    out.push_back('\n');
    start = end + 1;
  }
  out.push_back('\n');
  return out;
}

EventStream::Wait EventStream::Next(std::chrono::steady_clock::duration timeout,
                                    std::vector<std::string>* out) {
  std::unique_lock lock(mu_);
  cv_.wait_for(lock, timeout, [&] { return closed_ || !queue_.empty(); });
  if (queue_.empty()) return closed_ ? Wait::kClosed : Wait::kTimeout;
  while (!queue_.empty()) {
    out->push_back(std::move(queue_.front()));
    queue_.pop_front();
  }
  return Wait::kMessages;
}

void EventStream::Push(const std::string& message) {
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
    if (queue_.size() >= kMaxQueued) queue_.pop_front();
    queue_.push_back(message);
  }
  cv_.notify_all();
}

void EventStream::Close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  cv_.notify_all();
}

std::shared_ptr<EventStream> EventFanout::Subscribe(size_t max_streams) {
  auto stream = std::make_shared<EventStream>();
  std::lock_guard lock(mu_);
  // After CloseAll the limit no longer applies: a late subscriber gets a stream that is already
  // closed, not null, and its reader ends at once.
  if (!closed_ && streams_.size() >= max_streams) return nullptr;
  if (closed_) {
    stream->Close();
  } else {
    streams_.push_back(stream);
  }
  return stream;
}

void EventFanout::Unsubscribe(const std::shared_ptr<EventStream>& stream) {
  {
    std::lock_guard lock(mu_);
    streams_.erase(std::remove(streams_.begin(), streams_.end(), stream), streams_.end());
  }
  empty_cv_.notify_all();
}

bool EventFanout::WaitUntilEmpty(std::chrono::steady_clock::duration timeout) {
  std::unique_lock lock(mu_);
  return empty_cv_.wait_for(lock, timeout, [&] { return streams_.empty(); });
}

void EventFanout::Publish(const std::string& message) {
  std::lock_guard lock(mu_);
  for (auto& s : streams_) s->Push(message);
}

void EventFanout::CloseAll() {
  std::lock_guard lock(mu_);
  closed_ = true;
  for (auto& s : streams_) s->Close();
}

}  // namespace lumivane::platform
