#pragma once

// Knows when the user is in a call: another application records from a
// microphone, i.e. a running capture stream from a source that is not the
// monitor of an output. Asks the sound server (PulseAudio, or PipeWire's
// pulse server) and follows its events; level meters (streams that only
// detect peaks) do not count.

#include <functional>
#include <memory>

#include "common/result.h"

namespace lumivane::platform {

class CallDetector {
 public:
  // on_change(in_call) runs on the detector's own thread: once with the
  // first state, then at each change.
  using OnChange = std::function<void(bool in_call)>;

  // Connects to the session's sound server (PULSE_SERVER or the user's
  // default) and returns once the first state is known and reported.
  // Error: no sound server ("connect to the sound server: ..."). A server
  // that goes away later counts as no call; the detector connects again
  // when it is back.
  static Result<std::unique_ptr<CallDetector>> Start(OnChange on_change);
  ~CallDetector();
  CallDetector(const CallDetector&) = delete;
  CallDetector& operator=(const CallDetector&) = delete;

  bool InCall() const;

  struct State;

 private:
  explicit CallDetector(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace lumivane::platform
