// Costs of the storage work the engine does all day: the two writes after
// every 30-second tick, and the 21-day replay of one break type's response
// events that the learned policies read.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "common/clock.h"
#include "common/time_util.h"
#include "model/events.h"
#include "model/records.h"
#include "storage/db.h"
#include "storage/events_repo.h"
#include "storage/field_cipher.h"
#include "storage/migrations.h"
#include "storage/session_repo.h"
#include "storage/settings_repo.h"
#include "storage/values.h"

namespace lumivane::storage {
namespace {

class BenchDB {
 public:
  BenchDB() : cipher_(MachineIDSource{{}, [] { return Result<std::string>("bench"); }}) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "lumivane-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir_ = tmpl;
    DBOptions o;
    o.cipher = &cipher_;
    auto db = DB::Open((dir_ / "lumivane.db").string(), o);
    if (!db || !Migrate(**db) || !EnsureLocalUser(**db)) std::abort();
    db_ = std::move(*db);
  }
  ~BenchDB() {
    db_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  DB& db() { return *db_; }

 private:
  FieldCipher cipher_;
  std::filesystem::path dir_;
  std::unique_ptr<DB> db_;
};

void BM_TickWrites(benchmark::State& state) {
  BenchDB bench;
  model::HealthSession s;
  s.LastSittingBreak = s.LastEyeBreak = WallClock::now();
  int i = 0;
  for (auto _ : state) {
    ++i;
    s.TotalWorkSeconds = i * 30;
    s.StandCount = i % 7;
    if (!SaveHealthSession(bench.db(), model::kLocalUserID, s)) state.SkipWithError("save");
    if (!UpsertDailyStats(bench.db(), model::kLocalUserID, "2026-03-02", i / 2, i % 7, i % 5, i % 3,
                          i % 11, i % 4, 71.5, 12.25, i % 6, i % 2)) {
      state.SkipWithError("upsert");
    }
  }
}
BENCHMARK(BM_TickWrites)->Unit(benchmark::kMicrosecond);

void BM_Read21DaysOfOneType(benchmark::State& state) {
  BenchDB bench;
  const TimePoint now = WallClock::now();
  const char* types[] = {"sitting", "eye", "stress", "water"};
  // 40 events a day of the type read back, and as many of the other types,
  // over 30 days so the date filter has work to do.
  auto st = bench.db().Run([&](Conn& c) -> Status { return c.Begin(); });
  if (!st) state.SkipWithError("begin");
  for (int day = 0; day < 30; ++day) {
    for (int k = 0; k < 80; ++k) {
      const TimePoint shown = now - std::chrono::hours(24 * day) - std::chrono::minutes(10 * k);
      model::BreakResponseEvent e;
      e.ID = NewUUID();
      e.UserID = model::kLocalUserID;
      e.BreakType = k % 2 == 0 ? "sitting" : types[1 + k % 3];
      e.PromptDate = localDateString(shown);
      e.HourBucket = "08-10";
      e.ShownAt = shown;
      e.AppCategory = "development";
      e.RiskLevel = "medium";
      e.SuggestedAction = "stand";
      e.SuggestedDurationSec = 60;
      e.ToneFamily = "gentle";
      e.ContentClusters = {"focus", "reset"};
      if (!CreateBreakResponseEvent(bench.db(), e)) state.SkipWithError("insert");
      if (!RecordBreakResponseAction(bench.db(), e.ID, "accept", "alert", 4.5, shown)) {
        state.SkipWithError("record");
      }
    }
  }
  st = bench.db().Run([&](Conn& c) -> Status { return c.Commit(); });
  if (!st) state.SkipWithError("commit");
  size_t rows = 0;
  for (auto _ : state) {
    auto events =
        LoadRecentBreakResponseEventsForType(bench.db(), model::kLocalUserID, "sitting", 21);
    if (!events) state.SkipWithError("load");
    rows = events->size();
    benchmark::DoNotOptimize(events);
  }
  state.counters["events"] = static_cast<double>(rows);
}
BENCHMARK(BM_Read21DaysOfOneType)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace lumivane::storage

BENCHMARK_MAIN();
