// The history export over ten years of stored days (3,650 rows with their
// break response events and completed breaks), through the engine and the
// real database as `lumivane export` and the Export button call it.
// Target: each format within a second on the development machine.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>

#include "app/history_export.h"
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

// Times the CSV and JSON exports of a health service loaded from a generated database in a
// temporary directory. The fixture is built on the first call to Data, before the timed loop
// starts, and both benchmarks then share it. ExportAll holds the common loop, so the two formats
// differ only in the string passed to it.
constexpr int kTenYears = 3650;

struct TenYears {
  TenYears() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "lumivane-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    // mkdtemp replaces the X characters inside tmpl, so the real directory name exists only after
    // that call.
    dir = tmpl;
    {
      // This handle lives in its own block so that it is gone before StorageSession starts on the
      // same directory.
      auto db = storage::DB::Open((dir / "lumivane.db").string());
      if (!db) std::abort();
      if (!storage::Migrate(**db) || !storage::EnsureLocalUser(**db)) std::abort();
      storage::testing::HistoryFixtureOptions o;
      o.days = kTenYears;
      o.skip_weekends = false;
      o.events_per_day = 12;
      o.today = WallClock::now();
      auto written = storage::testing::WriteHistoryFixture(**db, "local", o);
      if (!written) std::abort();
      std::printf("fixture: %d days, %d events\n", written->day_rows, written->events);
    }
    started = app::StorageSession::Start(dir.string());
    engine =
        std::make_unique<engine::HealthService>(clock, std::make_unique<engine::StubTracker>());
    engine->LoadFromDB(started.session->Store(), started.user_id);
  }
  // The engine is given a null store and destroyed while the session is still open, so it never
  // outlives the store it was loaded from. The files are removed last, and the error code keeps a
  // failed removal from throwing out of a destructor.
  ~TenYears() {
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

TenYears& Data() {
  static TenYears data;
  return data;
}

void ExportAll(benchmark::State& state, const char* format) {
  auto& d = Data();
  for (auto _ : state) {
    auto file = app::ExportHistory(*d.engine, format, 0, "2026-12-18");
    if (!file) {
      state.SkipWithError(file.error().message.c_str());
      break;
    }
    benchmark::DoNotOptimize(file->content);
    // Assigned rather than added up, so the report shows the size of one file however many
    // iterations ran.
    state.counters["bytes"] = static_cast<double>(file->content.size());
  }
}

void BM_ExportTenYearsCsv(benchmark::State& state) { ExportAll(state, "csv"); }
void BM_ExportTenYearsJson(benchmark::State& state) { ExportAll(state, "json"); }
BENCHMARK(BM_ExportTenYearsCsv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportTenYearsJson)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumivane

BENCHMARK_MAIN();
