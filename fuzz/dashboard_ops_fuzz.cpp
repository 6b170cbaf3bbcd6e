// The dashboard's operation calls as the window and the loopback bridge hand
// them to the application: an operation name and the request body, the JSON
// text of its argument array, through AppHost::Call into every bound
// operation. Each input runs against a fresh application (in memory, on a
// fake clock, without a popup helper).
//
// Input: up to 12 lines, each one call, "<Operation> <body>" (no body: no
// arguments). The line "@tick" moves the clock on by 20 minutes and runs the
// engine's tick, so answers can meet alerts that are really pending.
//
// Checked beyond "no crash" and "no exception out of a call":
// - a call either fails with a message or returns JSON text;
// - afterwards every read the dashboard makes still answers with JSON, and
//   every "health:status" event carries JSON.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/app_host.h"
#include "common/clock.h"
#include "common/log.h"
#include "fuzz_check.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace lumivane;

class EventContext final : public platform::ShellContext {
 public:
  void EmitEvent(const std::string& name, const std::string& json) override {
    std::lock_guard lock(mu_);
    events_.emplace_back(name, json);
  }
  void ShowWindow() override {}
  void HideWindow() override {}
  void UnminimiseWindow() override {}
  void ExecJS(const std::string&) override {}
  void Quit() override {}
  std::vector<std::pair<std::string, std::string>> Take() {
    std::lock_guard lock(mu_);
    return std::exchange(events_, {});
  }

 private:
  std::mutex mu_;
  std::vector<std::pair<std::string, std::string>> events_;
};

bool IsJson(const std::string& text) { return nlohmann::json::accept(text); }

const char* const kReads[] = {"GetHealthStatus",     "GetSettings",           "GetUserProfile",
                              "GetBehavioralVector", "GetReminderActionLogs", "GetReminderGuide"};

fs::path g_home;

void CheckEvents(EventContext& ctx) {
  for (const auto& [name, json] : ctx.Take()) FUZZ_CHECK(IsJson(json));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The application reads and writes the autostart entry under the user's
  // configuration folder; keep it in a private folder of this run.
  g_home = fuzz::ScratchDir("ops");
  setenv("HOME", g_home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (g_home / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (g_home / "data").c_str(), 1);
  unsetenv("XDG_RUNTIME_DIR");
  SetLogSinkForTest([](std::string_view) {});
  std::atexit([] { fs::remove_all(g_home); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::pair<std::string, std::string>> calls;
  while (!input.empty() && calls.size() < 12) {
    size_t nl = input.find('\n');
    std::string_view line = input.substr(0, nl);
    input = nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1);
    size_t sp = line.find(' ');
    calls.emplace_back(std::string(line.substr(0, sp)), sp == std::string_view::npos
                                                            ? std::string()
                                                            : std::string(line.substr(sp + 1)));
  }

  FakeClock clock;
  EventContext ctx;
  {
    app::App app(clock, std::make_unique<engine::StubTracker>(), app::App::Options{});
    app::AppHost host(app);
    app.startup(&ctx);

    for (const auto& [op, body] : calls) {
      if (op == "@tick") {
        clock.Advance(minutes(20));
        app.healthService().TickForTest();
        continue;
      }
      // The bridge answers unknown operations itself.
      if (!host.HasOperation(op)) continue;
      // The bridge sends no body as an empty argument list.
      auto result = host.Call(op, body.empty() ? "[]" : body);
      if (result) {
        FUZZ_CHECK(IsJson(*result));
      } else {
        FUZZ_CHECK(!result.error().message.empty());
      }
    }

    app.healthService().TickForTest();
    for (const char* read : kReads) {
      auto result = host.Call(read, "[]");
      FUZZ_CHECK(result && IsJson(*result));
    }
    app.shutdown(&ctx);
  }
  CheckEvents(ctx);
  std::error_code ec;
  fs::remove_all(g_home / "config", ec);
  return 0;
}
