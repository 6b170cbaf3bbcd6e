#pragma once

// Runs a step when a flow ends, however it ends (a return or an exception a
// flow's task catches): ends its session, frees its break type.

#include <functional>
#include <utility>

namespace lumivane::app {

class FlowCleanup {
 public:
  explicit FlowCleanup(std::function<void()> fn) : fn_(std::move(fn)) {}
  ~FlowCleanup() { fn_(); }
  FlowCleanup(const FlowCleanup&) = delete;
  FlowCleanup& operator=(const FlowCleanup&) = delete;

 private:
  std::function<void()> fn_;
};

}  // namespace lumivane::app
