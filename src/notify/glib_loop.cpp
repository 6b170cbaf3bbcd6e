#include "notify/glib_loop.h"

#include <glib.h>

#include <algorithm>
#include <limits>

namespace lumivane::notify {
namespace {

gboolean RunOnce(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void Free(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

std::chrono::milliseconds TimerStep(std::chrono::milliseconds remaining) {
  const auto max = std::chrono::milliseconds(std::numeric_limits<guint>::max());
  return std::clamp(remaining, std::chrono::milliseconds(0), max);
}

void GlibMainThread::Post(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT, RunOnce, new std::function<void()>(std::move(fn)), Free);
}

void GlibTimerSource::After(std::chrono::milliseconds delay, std::function<void()> fn) {
  // GLib counts a timeout in guint milliseconds (49.7 days); a longer delay
  // is waited out in steps instead of wrapping around to a short one.
  const auto step = TimerStep(delay);
  std::function<void()> job;
  if (step < delay) {
    job = [this, rest = delay - step, fn = std::move(fn)]() mutable { After(rest, std::move(fn)); };
  } else {
    job = std::move(fn);
  }
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(step.count()), RunOnce,
                     new std::function<void()>(std::move(job)), Free);
}

}  // namespace lumivane::notify
