/*
 * Follows a PulseAudio server on the library's own threaded main loop and reduces what it says to
 * one flag. Once the context is ready, source and stream events start a scan, which lists the
 * sources, then the recording streams, and ends in Report. The callbacks run on the loop thread
 * with the loop's lock held, and Start and the destructor take the same lock, which guards the
 * plain fields of State. Losing the server after the first report counts as no call and leads to
 * attempts to connect 30 seconds apart.
 */
#include "platform/desktop/call_detector.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>

namespace lumivane::platform {
namespace {

// How long to wait before connecting again to a sound server that went
// away (restarted, or the user's session changed servers).
constexpr pa_usec_t kReconnectAfter = 30 * PA_USEC_PER_SEC;

}  // namespace

struct CallDetector::State {
  OnChange on_change;
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  // Set while a reconnect is pending, so that only one timer exists at a time.
  pa_time_event* retry = nullptr;
  // Atomic because InCall reads it from other threads without the loop's lock.
  std::atomic<bool> in_call{false};
  // Tells "nothing known yet" from a known false, so that the first state is passed on even when
  // it is false.
  bool reported = false;
  bool stopping = false;
  // The first state: Start waits for it (or for the first failure).
  bool first_done = false;
  std::string first_error;
  // One scan at a time; events during a scan ask for one more.
  bool scanning = false, rescan = false;
  // Indices of the monitor sources found by the current scan; streams recording from them are not
  // calls.
  std::set<uint32_t> monitors;
  bool found = false;

  pa_mainloop_api* Api() { return pa_threaded_mainloop_get_api(loop); }

  // The flag is stored before on_change runs, so InCall agrees with the value being delivered.
  // Start is signalled only afterwards, so it returns after the first callback has finished.
  void Report(bool on) {
    const bool changed = !reported || in_call.load() != on;
    in_call = on;
    reported = true;
    if (changed) on_change(on);
    if (!first_done) {
      first_done = true;
      pa_threaded_mainloop_signal(loop, 0);
    }
  }

  bool Connect() {
    context = pa_context_new(Api(), "Lumivane");
    if (!context) return false;
    pa_context_set_state_callback(context, &State::OnContextState, this);
    // This only begins the connection; the outcome arrives in OnContextState. NOAUTOSPAWN keeps
    // the library from launching a server when none is running.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      Drop();
      return false;
    }
    return true;
  }

  void Drop() {
    if (!context) return;
    // The callbacks go first, since disconnecting changes the context's state and would call
    // OnContextState again from here.
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_set_subscribe_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    context = nullptr;
    // Replies for the old context will not come. If scanning stayed set, Scan on the next
    // connection would only ask for a rescan and never start.
    scanning = rescan = false;
  }

  void ScheduleReconnect() {
    if (stopping || retry) return;
    timeval when;
    pa_timeval_add(pa_gettimeofday(&when), kReconnectAfter);
    retry = Api()->time_new(
        Api(), &when,
        [](pa_mainloop_api* api, pa_time_event* e, const struct timeval*, void* data) {
          auto* self = static_cast<State*>(data);
          // The timer is released and retry cleared before connecting; otherwise ScheduleReconnect
          // would take it for a pending attempt and return.
          api->time_free(e);
          self->retry = nullptr;
          if (!self->Connect()) self->ScheduleReconnect();
        },
        this);
  }

  static void OnContextState(pa_context* c, void* data) {
    auto* self = static_cast<State*>(data);
    switch (pa_context_get_state(c)) {
      case PA_CONTEXT_READY: {
        // Subscribing comes before the first scan, so a stream that starts while the scan runs
        // still brings an event and a rescan.
        pa_context_set_subscribe_callback(
            c,
            [](pa_context*, pa_subscription_event_type_t, uint32_t, void* d) {
              static_cast<State*>(d)->Scan();
            },
            self);
        pa_operation* op = pa_context_subscribe(
            c,
            static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE |
                                                PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT),
            nullptr, nullptr);
        // This gives up only our reference; the request itself goes on.
        if (op) pa_operation_unref(op);
        self->Scan();
        break;
      }
      case PA_CONTEXT_FAILED:
      case PA_CONTEXT_TERMINATED: {
        if (self->stopping) break;
        // The reason is copied while the context still exists, because Drop releases it.
        const std::string why = pa_strerror(pa_context_errno(c));
        self->Drop();
        // A failure before the first state ends Start with an error instead of a retry, and
        // on_change is not called.
        if (!self->first_done) {
          self->first_error = why;
          self->first_done = true;
          pa_threaded_mainloop_signal(self->loop, 0);
          break;
        }
        self->Report(false);
        self->ScheduleReconnect();
        break;
      }
      default:
        break;
    }
  }

  void Scan() {
    if (!context) return;
    if (scanning) {
      rescan = true;
      return;
    }
    scanning = true;
    monitors.clear();
    found = false;
    pa_operation* op = pa_context_get_source_info_list(context, &State::OnSource, this);
    if (op)
      pa_operation_unref(op);
    else
      ScanFailed();
  }

  // A list the server would not give: the last state stands (no call when
  // there is none yet); its next event scans again.
  void ScanFailed() {
    scanning = rescan = false;
    if (!reported) Report(false);
  }

  static void OnSource(pa_context* c, const pa_source_info* info, int eol, void* data) {
    auto* self = static_cast<State*>(data);
    if (eol < 0) {
      self->ScanFailed();
      return;
    }
    if (eol == 0) {
      // eol is 0 for each item, positive after the last one and negative on failure. info may be
      // read only in the first case.
      if (info->monitor_of_sink != PA_INVALID_INDEX) self->monitors.insert(info->index);
      return;
    }
    // The streams are requested only after the source list has ended, because OnOutput needs the
    // full set of monitors to judge them.
    pa_operation* op = pa_context_get_source_output_info_list(c, &State::OnOutput, self);
    if (op)
      pa_operation_unref(op);
    else
      self->ScanFailed();
  }

  static void OnOutput(pa_context*, const pa_source_output_info* info, int eol, void* data) {
    auto* self = static_cast<State*>(data);
    if (eol == 0) {
      // A level meter ("peaks" resampling) listens without recording; a
      // paused (corked) stream records nothing.
      const bool peaks = info->resample_method && std::strcmp(info->resample_method, "peaks") == 0;
      // One matching stream is enough. With monitors {0}, a running stream on source 1 sets found,
      // while one on source 0 does not.
      if (!info->corked && !peaks && self->monitors.count(info->source) == 0) self->found = true;
      return;
    }
    if (eol < 0) {
      self->ScanFailed();
      return;
    }
    self->scanning = false;
    self->Report(self->found);
    // However many events came in during the scan, a single further scan covers them, as it reads
    // the lists afresh.
    if (self->rescan) {
      self->rescan = false;
      self->Scan();
    }
  }
};

CallDetector::CallDetector(std::unique_ptr<State> state) : state_(std::move(state)) {}

// Clean-up of the timer and context needs the lock, because the loop thread may be in a callback.
// The lock must be released before the stop, which waits for that thread to end. For the same
// reason a detector must not be destroyed from within on_change.
CallDetector::~CallDetector() {
  pa_threaded_mainloop_lock(state_->loop);
  state_->stopping = true;
  if (state_->retry) {
    state_->Api()->time_free(state_->retry);
    state_->retry = nullptr;
  }
  state_->Drop();
  pa_threaded_mainloop_unlock(state_->loop);
  pa_threaded_mainloop_stop(state_->loop);
  pa_threaded_mainloop_free(state_->loop);
}

bool CallDetector::InCall() const { return state_->in_call.load(); }

Result<std::unique_ptr<CallDetector>> CallDetector::Start(OnChange on_change) {
  auto state = std::make_unique<State>();
  state->on_change = std::move(on_change);
  state->loop = pa_threaded_mainloop_new();
  if (!state->loop) return Error{"connect to the sound server: no main loop"};
  if (pa_threaded_mainloop_start(state->loop) < 0) {
    pa_threaded_mainloop_free(state->loop);
    return Error{"connect to the sound server: the main loop did not start"};
  }
  pa_threaded_mainloop_lock(state->loop);
  // An immediate failure is recorded as a finished first state, so the wait below is skipped.
  if (!state->Connect()) {
    state->first_done = true;
    state->first_error = "no connection";
  }
  while (!state->first_done) pa_threaded_mainloop_wait(state->loop);
  // reported separates success from failure, since first_done is set in both cases. On failure the
  // context is already gone and only the loop is left to free.
  const std::string error = state->reported ? "" : state->first_error;
  if (!state->reported) state->stopping = true;
  pa_threaded_mainloop_unlock(state->loop);
  if (!error.empty() || !state->reported) {
    pa_threaded_mainloop_stop(state->loop);
    pa_threaded_mainloop_free(state->loop);
    return Error{"connect to the sound server: " + (error.empty() ? "no answer" : error)};
  }
  // Moving the pointer leaves State at the same address, which the callbacks keep as their data
  // pointer.
  return std::unique_ptr<CallDetector>(new CallDetector(std::move(state)));
}

}  // namespace lumivane::platform
