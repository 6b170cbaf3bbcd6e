#include "app/update_ops.h"

#include <chrono>
#include <thread>

#include "app/app.h"
#include "common/log.h"
#include "updater/updater.h"

namespace lumivane::app {

UpdateOps::UpdateOps(App& app, const updater::UpdaterConfig& config)
    : app_(app), updater_(std::make_unique<updater::Updater>(config)) {}

UpdateOps::~UpdateOps() = default;

UpdateOps::Json UpdateOps::CheckForUpdate() {
  const std::string& local = updater_->config().local_version;
  // An install the helper rolled back is told once, with the next answer.
  const std::optional<std::string> failed = updater_->TakeFailedUpdate();
  auto r = updater_->Check();
  Json j;
  if (!r) {
    j["available"] = false;
    j["error"] = r.error().message;
    j["localVersion"] = local;
    if (failed) j["failedVersion"] = *failed;
    return j;
  }
  j["available"] = r->available;
  j["version"] = r->version;
  j["notes"] = r->notes;
  j["url"] = r->url;
  j["localVersion"] = local;
  if (failed) j["failedVersion"] = *failed;
  return j;
}

Status UpdateOps::InstallUpdate(const std::string& url) {
  auto emit = [this](const std::string& name, const std::string& payload) {
    if (platform::ShellContext* ctx = app_.context()) ctx->EmitEvent(name, payload);
  };
  auto outcome = updater_->Install(
      url, [&](int pct) { emit("update:progress", std::to_string(pct)); },
      [&] { emit("update:installing", "null"); });
  if (!outcome) {
    Logf("InstallUpdate: %s", outcome.error().message.c_str());
    return outcome.error();
  }
  if (*outcome == updater::InstallOutcome::kHandedToDesktop) {
    // Nothing was replaced: the program keeps running and reminding.
    Log("InstallUpdate: the update was opened for a manual install");
    return Ok();
  }
  // The helper waits for this process to end. Closing the window no longer
  // hides it; the dashboard gets a moment to show "installing".
  app_.SetQuitting();
  const bool started = app_.runAsync("update-quit", [this] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    app_.Quit();
  });
  if (!started) app_.Quit();
  return Ok();
}

}  // namespace lumivane::app
