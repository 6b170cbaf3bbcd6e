#include "notify/glib_loop.h"

#include <glib.h>

namespace lumivane::notify {
namespace {

gboolean RunOnce(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void Free(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void GlibMainThread::Post(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT, RunOnce, new std::function<void()>(std::move(fn)), Free);
}

void GlibTimerSource::After(std::chrono::milliseconds delay, std::function<void()> fn) {
  const auto ms = delay.count() < 0 ? 0 : delay.count();
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(ms), RunOnce,
                     new std::function<void()>(std::move(fn)), Free);
}

}  // namespace lumivane::notify
