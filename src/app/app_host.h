/*
 * Adapts the shell's callbacks to one App. Lifecycle hooks are forwarded to it as they come, while
 * named dashboard operations go to a DashboardAPI built over the same App, their arguments and
 * results crossing as JSON text.
 */
#pragma once

#include "app/app.h"
#include "app/dashboard_api.h"
#include "platform/shell/shell_host.h"

namespace lumivane::app {

// Connects App to a window shell: lifecycle hooks and dashboard operations.
class AppHost final : public platform::ShellHost {
 public:
  explicit AppHost(App& app) : app_(app), api_(app) {}

  void OnStartup(platform::ShellContext* ctx) override { app_.startup(ctx); }
  void OnDomReady(platform::ShellContext* ctx) override { app_.domReady(ctx); }
  bool OnBeforeClose(platform::ShellContext* ctx) override { return app_.beforeClose(ctx); }
  void OnShutdown(platform::ShellContext* ctx) override { app_.shutdown(ctx); }
  void OnSecondInstance(platform::ShellContext* ctx) override;

  bool HasOperation(const std::string& op) const override { return api_.Has(op); }
  Result<std::string> Call(const std::string& op, const std::string& args_json) override;
  Status CheckCall(const std::string& op, const std::string& args_json) override;

  DashboardAPI& api() { return api_; }

 private:
  // Held by reference: the App must outlive this host.
  App& app_;
  DashboardAPI api_;
};

}  // namespace lumivane::app
