// The dashboard's history and trends reads over a year of stored data: 365
// days of statistics and about 20,000 break response events, through the
// engine and the real database exactly as the dashboard operations call
// them. Target: each read within 20 ms on the development machine.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>

#include "app/storage_session.h"
#include "common/clock.h"
#include "engine/activity_tracker.h"
#include "engine/health_service.h"
#include "storage/db.h"
#include "storage/migrations.h"
#include "storage/settings_repo.h"
#include "storage/testing/history_fixture.h"

namespace lumivane {
namespace {

struct YearOfData {
  YearOfData() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "lumivane-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir = tmpl;
    {
      auto db = storage::DB::Open((dir / "lumivane.db").string());
      if (!db) std::abort();
      if (!storage::Migrate(**db) || !storage::EnsureLocalUser(**db)) std::abort();
      storage::testing::HistoryFixtureOptions o;
      o.days = 365;
      o.skip_weekends = false;
      o.events_per_day = 55;
      o.today = WallClock::now();
      auto written = storage::testing::WriteHistoryFixture(**db, "local", o);
      if (!written) std::abort();
      std::printf("fixture: %d days, %d events\n", written->day_rows, written->events);
    }
    // Start-up as the program does it (retention included).
    started = app::StorageSession::Start(dir.string());
    engine =
        std::make_unique<engine::HealthService>(clock, std::make_unique<engine::StubTracker>());
    engine->LoadFromDB(started.session->Store(), started.user_id);
    engine->SetLanguage("en-US");
  }
  ~YearOfData() {
    engine->LoadFromDB(nullptr, "");
    engine.reset();
    started.session->Close();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::filesystem::path dir;
  SystemClock clock;
  app::StorageSession::Started started;
  std::unique_ptr<engine::HealthService> engine;
};

YearOfData& Data() {
  static YearOfData data;
  return data;
}

void BM_RecentHealthHistory180(benchmark::State& state) {
  auto& d = Data();
  for (auto _ : state) {
    auto history = d.engine->GetRecentHealthHistory(180);
    if (history.size() != 180) state.SkipWithError("expected 180 days");
    benchmark::DoNotOptimize(history);
  }
}
BENCHMARK(BM_RecentHealthHistory180)->Unit(benchmark::kMillisecond);

void BM_AnalyticsTrends30(benchmark::State& state) {
  auto& d = Data();
  for (auto _ : state) {
    auto trends = d.engine->GetAnalyticsTrends(30);
    if (trends.TotalEvents == 0) state.SkipWithError("expected events");
    benchmark::DoNotOptimize(trends);
  }
}
BENCHMARK(BM_AnalyticsTrends30)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumivane

BENCHMARK_MAIN();
