/*
 * Runs the window process from one socket shared with the main program. OnStartup installs a watch
 * on it in the GLib loop; bytes gather in in_buf_, are cut into newline-ended JSON lines, and each
 * line becomes a call on ctx_. Hiding or closing the window starts a one-shot timer that quits the
 * process, and a show cancels it. Scripts that arrive before the page is ready queue until
 * OnDomReady. The callbacks share these fields without a lock, so they rely on running on the
 * loop's thread.
 */
#include "window/window_host.h"

#include <glib-unix.h>
#include <glib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "common/log.h"

namespace lumivane::window {

namespace {
constexpr size_t kMaxLine = 1 << 20;
}

WindowHost::WindowHost(BridgeClient& bridge, int control_fd, std::chrono::milliseconds linger,
                       bool start_hidden)
    : bridge_(bridge), fd_(control_fd), linger_(linger), start_hidden_(start_hidden) {}

WindowHost::~WindowHost() {
  if (fd_ >= 0) ::close(fd_);
}

void WindowHost::OnStartup(platform::ShellContext* ctx) {
  ctx_ = ctx;
  // Runs on the GTK thread: the control channel is read there too.
  watch_id_ = g_unix_fd_add(
      fd_, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
      [](gint, GIOCondition, gpointer self) -> gboolean {
        static_cast<WindowHost*>(self)->OnControlReadable();
        return G_SOURCE_CONTINUE;
      },
      this);
  // The linger must start before the buffered lines run: an early show then finds a timer to
  // cancel. In the other order the timer would start after the show and quit a visible window.
  if (start_hidden_) StartLinger();
  // Commands that came with the hand-over.
  HandleBufferedLines();
}

void WindowHost::OnDomReady(platform::ShellContext* ctx) {
  // Each page load listens anew; the main program then sends the status.
  bridge_.OpenEvents(
      [ctx](const std::string& name, const std::string& data) { ctx->EmitEvent(name, data); });
  page_ready_ = true;
  for (const auto& script : pending_scripts_) ctx->ExecJS(script);
  pending_scripts_.clear();
}

bool WindowHost::OnBeforeClose(platform::ShellContext*) {
  // The window hides; the main program decides what closing means (hide to
  // the status bar, or quit and end us).
  SendEvent("close");
  StartLinger();
  return true;
}

// The watch and the timer both hold a raw pointer to this object, so they have to be removed
// before it is destroyed.
void WindowHost::OnShutdown(platform::ShellContext*) {
  CancelLinger();
  if (watch_id_ != 0) g_source_remove(watch_id_);
  watch_id_ = 0;
  bridge_.CloseEvents();
}

void WindowHost::SendEvent(const char* name) {
  const std::string line = nlohmann::json{{"event", name}}.dump() + "\n";
  // MSG_DONTWAIT keeps a full socket from blocking the GTK thread, and MSG_NOSIGNAL turns a
  // vanished reader into an error instead of a SIGPIPE that would end the process.
  if (fd_ >= 0) (void)::send(fd_, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

void WindowHost::StartLinger() {
  CancelLinger();
  linger_id_ = g_timeout_add(
      static_cast<guint>(linger_.count()),
      [](gpointer data) -> gboolean {
        auto* self = static_cast<WindowHost*>(data);
        // Returning G_SOURCE_REMOVE destroys this source, so its id is forgotten first; otherwise
        // a later CancelLinger would remove an id that no longer exists.
        self->linger_id_ = 0;
        Log("[window] hidden for a while: ending the window process");
        self->SendEvent("ending");
        if (self->ctx_) self->ctx_->Quit();
        return G_SOURCE_REMOVE;
      },
      this);
}

void WindowHost::CancelLinger() {
  if (linger_id_ != 0) g_source_remove(linger_id_);
  linger_id_ = 0;
}

void WindowHost::OnControlReadable() {
  char buf[4096];
  for (;;) {
    ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      // The main program is gone or wants us gone.
      if (watch_id_ != 0) g_source_remove(watch_id_);
      watch_id_ = 0;
      if (ctx_) ctx_->Quit();
      return;
    }
    in_buf_.append(buf, static_cast<size_t>(n));
    // Bounds memory when no newline comes: past 1 MiB (1 << 20 bytes) the unfinished line is
    // dropped.
    if (in_buf_.size() > kMaxLine && in_buf_.find('\n') == std::string::npos) in_buf_.clear();
  }
  HandleBufferedLines();
}

void WindowHost::HandleBufferedLines() {
  size_t nl;
  // Text after the last newline stays in in_buf_ until a later read completes it.
  while ((nl = in_buf_.find('\n')) != std::string::npos) {
    std::string line = in_buf_.substr(0, nl);
    in_buf_.erase(0, nl + 1);
    HandleCommand(line);
  }
}

void WindowHost::HandleCommand(const std::string& line) {
  // With exceptions off, malformed text gives a discarded value, which is not an object, so the
  // line is ignored.
  auto msg = nlohmann::json::parse(line, nullptr, false);
  if (!msg.is_object() || !ctx_) return;
  const std::string cmd = msg.value("cmd", "");
  if (cmd == "show") {
    CancelLinger();
    ctx_->ShowWindow();
    ctx_->UnminimiseWindow();
  } else if (cmd == "hide") {
    ctx_->HideWindow();
    StartLinger();
  } else if (cmd == "exec" && msg.contains("script") && msg["script"].is_string()) {
    if (page_ready_) {
      ctx_->ExecJS(msg["script"].get<std::string>());
    } else {
      pending_scripts_.push_back(msg["script"].get<std::string>());
    }
  }
}

}  // namespace lumivane::window
