#pragma once

// App: the one application object. Owns the engine and the process's
// long-lived parts, and implements the window shell's lifecycle hooks. Work
// is delegated: start-up steps to the storage bootstrap, popups to the
// notifier side, dashboard operations to the bindings.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "app/app_settings.h"
#include "app/cloud_link.h"
#include "app/popup_flows.h"
#include "common/tasks.h"
#include "engine/break_type.h"
#include "engine/health_service.h"
#include "platform/shell/shell_host.h"
#include "platform/tray/tray_indicator.h"

namespace lumivane::app {

class DaemonPopupPort;
class DebugServer;
class StatusMenu;
class StorageSession;

using platform::ShellContext;

class App {
 public:
  struct Options {
    bool debug_enabled = false;
    bool reset_mode = false;
    // Folder for the database; empty keeps the program in memory.
    std::string data_dir;
    FlowTimings flow_timings;
    // Start the notifier daemon (and its popup helper) when the page loads.
    bool start_notifier = false;
    // How background tasks get their threads (tests make it fail).
    TaskGroup::ThreadStarter thread_starter;
    // The cloud service-account key (JSON); empty leaves the cloud link off.
    std::string service_account_json;
    CloudLinkTimings cloud_timings;
    // The status-bar item; none runs the program without a status-bar menu
    // (closing the window then ends it).
    std::shared_ptr<platform::TrayIndicator> tray;
    // Port of the debug HTTP server (0: any free port); it runs only when
    // the debug backend is enabled.
    int debug_port = 34200;
  };

  App(const Clock& clock, std::unique_ptr<engine::ActivityTracker> tracker, Options options);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Lifecycle hooks, called by the shell.
  void startup(ShellContext* ctx);
  void domReady(ShellContext* ctx);
  // True prevents closing (the window is hidden instead).
  bool beforeClose(ShellContext* ctx);
  void shutdown(ShellContext* ctx);

  AppSettings currentSettings() const;
  void applySettings(const AppSettings& s);
  bool notificationsAllowed() const;
  bool soundAllowed() const;
  std::string language() const;

  // Runs fn on a new background task; a failure is logged as
  // "async panic [name]: what" and contained.
  // Runs fn on a background task; false when no task could be started (fn
  // is then dropped, releasing what it holds).
  bool runAsync(std::string name, std::function<void()> fn);

  // Emits "health:status" with the engine's current status.
  void EmitStatus();
  // Also hands every emitted status (JSON text) to fn, on the emitting
  // thread, with or without a window; null stops it. Returns once no call
  // to the previous observer runs.
  void SetStatusObserver(std::function<void(const std::string& status_json)> fn);

  // Stores the dashboard's settings when a database and user are present;
  // without them nothing is stored and the call succeeds.
  Status StoreSettings(const AppSettings& s);

  // Shows an information card (placement "default") on a background task.
  void ShowInfoPopup(std::string title, std::string message);

  // Do-not-disturb changed: the status-bar menu refreshes its items.
  void OnDNDChanged();

  // Shows, un-minimises and raises the window, and lets the engine run a
  // tick so that a due alert shows (the menu's "open", a second launch).
  void ShowMainWindow();
  // Gets the window ready without showing it (the status-bar menu opened:
  // Open may follow).
  void PrepareMainWindow();
  // The menu's "quit": marks the program as quitting, takes the status-bar
  // item away and asks the shell to end (which runs shutdown).
  void Quit();
  // Hides the window and notes the time; the first time this happens
  // without a visible status-bar item, a card says where to find the
  // program again.
  void HideToTray();

  ShellContext* context() const { return ctx_.load(); }

  PopupFlows& flows() { return *flows_; }
  // The cloud operations; present from start-up on.
  CloudLink* cloud() { return cloud_.get(); }

  // Time since the main window was last hidden (a day when never hidden).
  Duration SinceWindowHidden() const;
  void NoteWindowHidden();
  // The user's answer to a morning prompt: forgets its inline-only mark and
  // hands it to the engine (an answer to a stale prompt changes nothing).
  Status SubmitMorningAnswer(const std::string& prompt_id, const std::string& value,
                             bool dismissed);

  bool isDebugBackendEnabled() const { return debugEnabled_; }
  // The debug HTTP server's port; 0 when it is not running.
  int debugServerPort() const;
  engine::HealthService& healthService() { return *healthService_; }
  void SetQuitting() { quitting_ = true; }
  bool Quitting() const { return quitting_; }
  bool TrayRegistered() const { return trayRegistered_; }
  bool HasStorage() const;
  // The application data folder; empty when the program runs in memory.
  const std::string& dataDir() const { return dataDir_; }
  // Why changes are not being saved, for the dashboard: "newerVersion" (the
  // database belongs to a newer version and is left alone), "memoryOnly"
  // (the database could not be opened); empty while they are saved, and
  // when the program was started without a data folder on purpose.
  std::string StorageNotice() const;

 private:
  void InstallEngineHandlers();
  void EmitStatusPayload(const engine::HealthStatus& status);

  std::atomic<ShellContext*> ctx_{nullptr};
  std::unique_ptr<engine::HealthService> healthService_;
  std::unique_ptr<StorageSession> storage_;
  // The message-variant selector; outlives the flows that use it.
  std::unique_ptr<VariantSelector> selector_;
  std::string userID_;
  const bool debugEnabled_;
  bool resetMode_;
  const bool startNotifier_;
  std::string dataDir_;
  std::atomic<bool> quitting_{false};
  std::atomic<bool> trayRegistered_{false};
  std::atomic<bool> domStarted_{false};
  std::shared_ptr<platform::TrayIndicator> tray_;
  std::unique_ptr<StatusMenu> statusMenu_;
  std::atomic<bool> hiddenNoticeShown_{false};

  const Clock& clock_;
  std::unique_ptr<PopupFlows> flows_;
  std::unique_ptr<DaemonPopupPort> popupPort_;
  std::string serviceAccount_;
  CloudLinkTimings cloudTimings_;
  std::unique_ptr<CloudLink> cloud_;
  std::atomic<int64_t> windowHiddenAtNs_{0};
  const int debugPort_;
  std::unique_ptr<DebugServer> debugServer_;

  std::mutex statusObserverMu_;
  std::function<void(const std::string&)> statusObserver_;

  mutable std::shared_mutex settingsMu_;
  bool notificationsEnabled_ = true;
  bool soundEnabled_ = false;
  std::string language_ = "vi-VN";

  TaskGroup tasks_;
};

}  // namespace lumivane::app
