/*
 * Ties the health engine, popup flows, cloud link, storage and status menu together and drives
 * them through the shell's lifecycle calls. Engine results arrive in the handlers set during
 * startup and go on to the page as events, to the popup flows and to the cloud link; break alerts
 * run as background tasks. startup builds what needs storage, domReady adds the tray and notifier
 * daemon on the first page load, and shutdown takes things down in an order that matters. The
 * shell context is shared between these paths and is null outside startup to shutdown, so users
 * load it once and check it.
 */
#include "app/app.h"

#include <algorithm>
#include <cctype>

#include "app/bandit_selector.h"
#include "app/daemon_popup_port.h"
#include "app/debug_server.h"
#include "app/hidden_notice.h"
#include "app/status_menu.h"
#include "app/storage_session.h"
#include "common/json_text.h"
#include "common/log.h"
#include "common/strings.h"
#include "learning/observer.h"
#include "lumivane/version.h"
#include "notifier/notifier_daemon.h"
#include "notifier/popup_requests.h"
#include "platform/autostart.h"
#include "storage/db.h"

namespace lumivane::app {

// Builds the parts but does not open storage, start the engine or set its handlers; startup does
// that. Without a tray there is no status menu, so code that uses statusMenu_ has to check it.
App::App(const Clock& clock, std::unique_ptr<engine::ActivityTracker> tracker, Options options)
    : healthService_(std::make_unique<engine::HealthService>(clock, std::move(tracker))),
      debugEnabled_(options.debug_enabled),
      resetMode_(options.reset_mode),
      startNotifier_(options.start_notifier),
      dataDir_(std::move(options.data_dir)),
      clock_(clock),
      flows_(std::make_unique<PopupFlows>(*this, clock, options.flow_timings)),
      popupPort_(std::make_unique<DaemonPopupPort>(clock)),
      serviceAccount_(std::move(options.service_account_json)),
      cloudTimings_(options.cloud_timings),
      debugPort_(options.debug_port),
      tasks_(std::move(options.thread_starter)) {
  // Until storage is bound the classifier works on what this run observes.
  healthService_->SetAppObserver(std::make_unique<learning::Observer>(clock, nullptr, ""));
  tray_ = std::move(options.tray);
  if (tray_) statusMenu_ = std::make_unique<StatusMenu>(*this, *tray_);
}

// Also covers an App that is dropped without shutdown, which is why cloud_ and debugServer_ may be
// null. After shutdown the same stops simply run again. Background tasks capture this, so they get
// time to finish before the members go.
App::~App() {
  if (debugServer_) debugServer_->Stop();
  flows_->Shutdown();
  if (cloud_) cloud_->Shutdown();
  healthService_->Stop();
  tasks_.WaitIdle(std::chrono::seconds(5));
}

bool App::HasStorage() const { return storage_ != nullptr; }

int App::debugServerPort() const { return debugServer_ ? debugServer_->port() : 0; }

bool App::runAsync(std::string name, std::function<void()> fn) {
  return tasks_.Run(std::move(name), std::move(fn));
}

// --- lifecycle -------------------------------------------------------------------

void App::startup(ShellContext* ctx) {
  ctx_ = ctx;
  if (debugEnabled_) {
    Log("[DEBUG] backend debug APIs enabled");
    // A server that fails to start is only logged; startup goes on without it.
    auto server = DebugServer::Start(*this, debugPort_);
    if (server)
      debugServer_ = std::move(*server);
    else
      Logf("[DEBUG-HTTP] server error: %s", server.error().message.c_str());
  }

  std::optional<model::Settings> settings;
  if (!dataDir_.empty()) {
    StorageSession::Started started = StorageSession::Start(dataDir_);
    storage_ = std::move(started.session);
    userID_ = started.user_id;
    settings = started.settings;
    // Session, store and user id must all be there. Otherwise the engine stays on the memory-only
    // observer that the constructor gave it.
    if (storage_ && storage_->Store() && !userID_.empty()) {
      healthService_->LoadFromDB(storage_->Store(), userID_);
      healthService_->SetAppObserver(
          std::make_unique<learning::Observer>(clock_, storage_->Apps(), userID_));
      flows_->SetRecommendationLog(storage_->Recommendations());
    }
  }
  // The message-variant selector, on the user's stored arms when there are
  // any; in memory only otherwise.
  learning::ArmStore* arms = storage_ && !userID_.empty() ? storage_->Arms() : nullptr;
  selector_ = std::make_unique<BanditSelector>(learning::Bandit::New(arms, clock_));
  flows_->SetSelector(selector_.get());
  // Applied before the engine starts below, so it begins with the user's own module choices.
  if (settings) {
    AppSettings s;
    s.SittingEnabled = settings->SittingModuleEnabled;
    s.EyeEnabled = settings->EyeModuleEnabled;
    s.StressEnabled = settings->StressModuleEnabled;
    s.WaterEnabled = settings->WaterModuleEnabled;
    s.MorningEnabled = settings->MorningModuleEnabled;
    s.NotificationsEnabled = settings->NotificationsEnabled;
    s.SoundEnabled = settings->SoundEnabled;
    s.Language = settings->Language;
    applySettings(s);
  }

  CloudLink::Deps cloud;
  cloud.clock = &clock_;
  cloud.db = storage_ ? storage_->Database() : nullptr;
  cloud.user_id = userID_;
  cloud.service_account_json = serviceAccount_;
  // Callbacks instead of values, so the link gets the status as it is at the time of asking.
  cloud.status = [this]() -> std::optional<engine::HealthStatus> {
    return healthService_->GetStatus();
  };
  cloud.emit = [this](const std::string& name, const std::string& json) {
    // Loaded on each event because shutdown clears ctx_. The local copy keeps the check and the
    // call on the same pointer.
    if (ShellContext* c = ctx_.load()) c->EmitEvent(name, json);
  };
  cloud.timings = cloudTimings_;
  cloud_ = std::make_unique<CloudLink>(std::move(cloud));

  // The handlers go in before Start so that no early alert or status is lost, and after cloud_ is
  // set because the status handler reads it.
  InstallEngineHandlers();
  healthService_->Start();
  cloud_->initFirebaseIfEnabled();
  flows_->SetPhonePush(cloud_.get());
  Logf("%s application started", kAppName);
}

void App::InstallEngineHandlers() {
  healthService_->SetAlertHandler([this](const engine::BreakAlert& alert) {
    // The alert is copied into the task, since the reference may not outlive the handler.
    runAsync("break_alert_flow", [this, alert] { flows_->runBreakAlertFlow(alert); });
  });
  healthService_->SetStatusHandler([this](engine::HealthStatus status) {
    EmitStatusPayload(status);
    if (status.PendingAppFeedback) flows_->tryShowAppFeedbackNotifier(*status.PendingAppFeedback);
    if (status.MorningIntervention)
      flows_->tryShowMorningInterventionNotifier(*status.MorningIntervention, status);
    if (cloud_) cloud_->updatePresence(status);
  });
  healthService_->SetModeChangeHandler([this](const engine::ModeEvent& ev) {
    flows_->tryShowInfoNotifierWithPlacement(ev.Title, ev.Message, "default");
    // The tooltip returns to the default text of the user's language.
    if (statusMenu_) statusMenu_->ResetTooltip();
  });
}

void App::domReady(ShellContext* ctx) {
  ctx_ = ctx;
  // The status-bar menu and the notifier daemon start once per process,
  // however often the page loads.
  const bool first = !domStarted_.exchange(true);
  if (first && statusMenu_) {
    statusMenu_->InitTray();
    // From here on beforeClose hides the window instead of letting it close.
    trayRegistered_ = true;
  }
  if (first && startNotifier_) {
    runAsync("notifier_daemon_start", [this] {
      notifier::NotifierDaemonOptions opts;
      opts.ns = debugEnabled_ ? "lumivane-dev" : "lumivane";
      auto daemon = notifier::NotifierDaemon::Create(std::move(opts));
      if (!daemon) {
        Log("[notify] notifier daemon could not start — popups are off");
        return;
      }
      // Attached before the flows get the port, so they do not see a port without a daemon.
      popupPort_->Attach(std::move(daemon));
      flows_->SetPort(popupPort_.get());
    });
  }
  // Sent on every page load, because a freshly loaded page has no status yet.
  EmitStatus();
  // The reload leads to another page load and so to this method again; clearing the flag keeps it
  // to one reload.
  if (resetMode_) {
    ctx->ExecJS("sessionStorage.setItem('lumivane_reset','1');location.reload();");
    resetMode_ = false;
  }
}

bool App::beforeClose(ShellContext* /*ctx*/) {
  // While quitting, or with no tray entry to bring the window back, the close goes ahead. True
  // below means it was hidden instead.
  if (quitting_ || !trayRegistered_) return false;
  HideToTray();
  return true;
}

void App::HideToTray() {
  NoteWindowHidden();
  if (ShellContext* ctx = ctx_.load()) ctx->HideWindow();
  // The exchange comes last on purpose: the once-per-process flag is used up only when the menu
  // exists but is not visible, which is when the user needs telling.
  if (statusMenu_ && !statusMenu_->Visible() && !hiddenNoticeShown_.exchange(true)) {
    HiddenNotice notice = HiddenNoticeFor(language());
    ShowInfoPopup(std::move(notice.title), std::move(notice.message));
  }
}

void App::ShowMainWindow() {
  if (ShellContext* ctx = ctx_.load()) {
    ctx->ShowWindow();
    ctx->UnminimiseWindow();
  }
  healthService_->TriggerAlertOnWindowShow();
}

void App::PrepareMainWindow() {
  if (quitting_) return;
  if (ShellContext* ctx = ctx_.load()) ctx->PrepareWindow();
}

void App::Quit() {
  // Set before the shell is asked to quit; otherwise a close request that follows would reach
  // beforeClose and only hide the window.
  quitting_ = true;
  if (statusMenu_) statusMenu_->Remove();
  if (ShellContext* ctx = ctx_.load()) ctx->Quit();
}

void App::shutdown(ShellContext* /*ctx*/) {
  // Stop what produces work first, then drain, then close the database.
  if (debugServer_) debugServer_->Stop();
  // The flows let go of their pointer to the link before it shuts down.
  if (cloud_) {
    flows_->SetPhonePush(nullptr);
    cloud_->Shutdown();
  }
  flows_->Shutdown();
  healthService_->Stop();
  // Handlers start tasks, so they have to finish before the task waits below can mean anything.
  healthService_->WaitForHandlers(std::chrono::seconds(5));
  // The daemon goes before the flows are drained: its stop ends every card
  // still waiting, so no flow waits for a helper that is going away.
  tasks_.WaitIdle(std::chrono::milliseconds(200));
  // Taken from the flows before the daemon is detached, so no new popup is sent to a daemon that
  // is stopping.
  flows_->SetPort(nullptr);
  if (startNotifier_) {
    // The last reference (usually this one) waits for the daemon's threads.
    if (auto daemon = popupPort_->Detach()) daemon->Stop();
    notifier::WaitBackgroundRequests(std::chrono::seconds(5));
  }
  // The longer wait comes after the daemon's stop has released the waiting cards, and before the
  // database closes, as a flow may still use it.
  tasks_.WaitIdle(std::chrono::seconds(5));
  if (storage_) {
    // The flows, the engine and its observer got pointers out of the session in startup, so they
    // go back to memory-only work before it closes.
    flows_->SetRecommendationLog(nullptr);
    healthService_->LoadFromDB(nullptr, "");
    healthService_->SetAppObserver(std::make_unique<learning::Observer>(clock_, nullptr, ""));
    storage_->Close();
  }
  ctx_ = nullptr;
  Logf("%s application shutting down", kAppName);
}

// --- status ----------------------------------------------------------------------

void App::EmitStatus() { EmitStatusPayload(healthService_->GetStatus()); }

// The lock is held while the observer runs, so once SetStatusObserver returns, the old observer is
// no longer running and will not be called again. The event goes out after the unlock, so the
// shell is not called under the lock. With neither a context nor an observer the JSON is not built
// at all.
void App::EmitStatusPayload(const engine::HealthStatus& status) {
  ShellContext* ctx = ctx_.load();
  std::unique_lock observer_lock(statusObserverMu_);
  if (!ctx && !statusObserver_) return;
  const std::string json = ToJsonText(engine::ToJson(status));
  if (statusObserver_) statusObserver_(json);
  observer_lock.unlock();
  if (ctx) ctx->EmitEvent("health:status", json);
}

void App::SetStatusObserver(std::function<void(const std::string& status_json)> fn) {
  std::lock_guard lock(statusObserverMu_);
  statusObserver_ = std::move(fn);
}

// Answers Ok without writing when there is no storage or user; StorageNotice is what tells the
// dashboard that settings will not last. StartupEnabled has no place in the row, since
// currentSettings reads it from the system.
Status App::StoreSettings(const AppSettings& s) {
  if (!storage_ || userID_.empty()) return Ok();
  model::Settings row;
  row.UserID = userID_;
  row.NotificationsEnabled = s.NotificationsEnabled;
  row.SoundEnabled = s.SoundEnabled;
  row.SittingModuleEnabled = s.SittingEnabled;
  row.EyeModuleEnabled = s.EyeEnabled;
  row.StressModuleEnabled = s.StressEnabled;
  row.WaterModuleEnabled = s.WaterEnabled;
  row.MorningModuleEnabled = s.MorningEnabled;
  row.Language = s.Language;
  return storage_->SaveSettings(userID_, row);
}

// Without a data folder the answer is empty, although nothing is saved then either. With a folder,
// a missing database and any notice other than the newer-version one both read as "memoryOnly".
std::string App::StorageNotice() const {
  if (dataDir_.empty()) return "";
  storage::DB* db = storage_ ? storage_->Database() : nullptr;
  if (!db) return "memoryOnly";
  if (db->UnsavedNotice() == storage::kNewerVersionNotice) return "newerVersion";
  return db->UnsavedNotice().empty() ? "" : "memoryOnly";
}

void App::ShowInfoPopup(std::string title, std::string message) {
  // Off the caller's thread: the dashboard's call returns at once.
  runAsync("info_popup", [this, title = std::move(title), message = std::move(message)] {
    flows_->tryShowInfoNotifierWithPlacement(title, message, "default");
  });
}

Duration App::SinceWindowHidden() const {
  const int64_t ns = windowHiddenAtNs_.load();
  // Zero means the window has not been hidden in this run, and a full day stands in for "long
  // ago". Hidden at 10:00:00 and asked at 10:00:05, the answer is 5 s.
  if (ns == 0) return hours(24);
  return clock_.Now() -
         TimePoint(std::chrono::duration_cast<Duration>(std::chrono::nanoseconds(ns)));
}

void App::NoteWindowHidden() {
  // Kept as a plain nanosecond count so that SinceWindowHidden can read it in a single load.
  windowHiddenAtNs_ =
      std::chrono::duration_cast<std::chrono::nanoseconds>(clock_.Now().time_since_epoch()).count();
}

Status App::SubmitMorningAnswer(const std::string& prompt_id, const std::string& value,
                                bool dismissed) {
  // The answer is Ok whatever the engine makes of the prompt id.
  flows_->clearMorningPromptInlineOnly(prompt_id);
  healthService_->SubmitMorningIntervention(prompt_id, value, dismissed);
  return Ok();
}

void App::OnDNDChanged() {
  if (statusMenu_) statusMenu_->RefreshDND();
}

// --- settings --------------------------------------------------------------------

AppSettings App::currentSettings() const {
  // Gathered from three places: the engine for the modules, this object for notifications, sound
  // and language, and the system for autostart. They are read one after another, so a change in
  // between can give a mix of old and new.
  AppSettings s;
  std::tie(s.SittingEnabled, s.EyeEnabled, s.StressEnabled, s.WaterEnabled) =
      healthService_->ModuleSettings();
  s.MorningEnabled = healthService_->MorningEnabled();
  {
    std::shared_lock lock(settingsMu_);
    s.NotificationsEnabled = notificationsEnabled_;
    s.SoundEnabled = soundEnabled_;
    s.Language = language_;
  }
  auto enabled = platform::isStartupEnabled();
  // A failed query counts as off.
  s.StartupEnabled = enabled && *enabled;
  return s;
}

// Changes the running program only: saving is left to StoreSettings, and StartupEnabled is not
// acted on here.
void App::applySettings(const AppSettings& s) {
  healthService_->SetModuleSettings(s.SittingEnabled, s.EyeEnabled, s.StressEnabled,
                                    s.WaterEnabled);
  healthService_->SetMorningEnabled(s.MorningEnabled);
  healthService_->SetLanguage(s.Language);
  {
    std::unique_lock lock(settingsMu_);
    notificationsEnabled_ = s.NotificationsEnabled;
    soundEnabled_ = s.SoundEnabled;
    std::string lang = TrimSpace(s.Language);
    // A blank language falls back to Vietnamese, so language() does not return an empty string
    // after this; " en-US " is stored as "en-US".
    language_ = lang.empty() ? "vi-VN" : lang;
  }
  // Has to stay outside the block above: language() takes settingsMu_ again, and this thread would
  // deadlock if it still held the lock.
  if (statusMenu_) statusMenu_->RefreshTrayLocale(language());
}

bool App::notificationsAllowed() const {
  std::shared_lock lock(settingsMu_);
  return notificationsEnabled_;
}

bool App::soundAllowed() const {
  std::shared_lock lock(settingsMu_);
  return soundEnabled_;
}

// Returns a copy, because a reference could be read while applySettings is writing the string.
std::string App::language() const {
  std::shared_lock lock(settingsMu_);
  return language_;
}

}  // namespace lumivane::app
