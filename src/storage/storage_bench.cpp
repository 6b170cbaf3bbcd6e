// Costs of the storage work the engine does all day: the two writes after
// every 30-second tick (time, and disk syncs per idle hour), the 21-day
// replay of one break type's response events that the learned policies
// read, and the Health tab's week of history on short and long histories.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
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
#include "storage/testing/history_fixture.h"
#include "storage/values.h"

namespace lumivane::storage {
namespace {

// A file keeps the base layer's state; only its method table is swapped for
// a copy whose xSync counts.
struct CountingMethods {
  const sqlite3_io_methods* base = nullptr;
  sqlite3_io_methods counting{};
};

// Counts the syncs SQLite asks of the disk (fdatasync on Linux): the
// default file system layer with a counting xSync, installed as the
// default for every connection the benchmarks open.
class SyncCounter {
 public:
  static void Install() {
    static std::once_flag once;
    std::call_once(once, [] {
      base_ = sqlite3_vfs_find(nullptr);
      vfs_ = *base_;
      vfs_.zName = "lumivane-bench-count-syncs";
      vfs_.pNext = nullptr;
      vfs_.xOpen = &Open;
      sqlite3_vfs_register(&vfs_, 1);
    });
  }
  static int64_t count() { return syncs_.load(); }

 private:
  using Methods = CountingMethods;
  static constexpr int kMaxMethods = 8;

  static int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out) {
    const int rc = base_->xOpen(base_, name, file, flags, out);
    if (rc != SQLITE_OK || file->pMethods == nullptr) return rc;
    std::lock_guard lock(mu_);
    for (int i = 0; i < kMaxMethods; ++i) {
      Methods& m = methods_[i];
      if (m.base == nullptr) {
        m.base = file->pMethods;
        m.counting = *file->pMethods;
        m.counting.xSync = &Sync;
      }
      if (m.base == file->pMethods) {
        file->pMethods = &m.counting;
        return rc;
      }
    }
    std::abort();  // more kinds of file than the table holds
  }
  static int Sync(sqlite3_file* file, int flags) {
    ++syncs_;
    for (const Methods& m : methods_) {
      if (&m.counting == file->pMethods) return m.base->xSync(file, flags);
    }
    return SQLITE_IOERR_FSYNC;
  }

  static inline sqlite3_vfs* base_ = nullptr;
  static inline sqlite3_vfs vfs_{};
  static inline std::mutex mu_;
  static inline Methods methods_[kMaxMethods];
  static inline std::atomic<int64_t> syncs_{0};
};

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

// One idle hour of ticks: 120 pairs of tick writes. Arg 0 runs them with
// every commit synced (synchronous=FULL, how the database was opened
// before); arg 1 as the database is opened now (WAL with
// synchronous=NORMAL: syncs only at checkpoints). Runs a day of hours so
// the WAL's automatic checkpoints are counted too.
void BM_IdleHourSyncs(benchmark::State& state) {
  SyncCounter::Install();
  BenchDB bench;
  if (state.range(0) == 0) {
    auto full = bench.db().Run([](Conn& c) { return c.Exec("PRAGMA synchronous=FULL"); });
    if (!full) state.SkipWithError("synchronous=FULL");
  }
  model::HealthSession s;
  s.LastSittingBreak = s.LastEyeBreak = WallClock::now();
  int tick = 0;
  const int64_t before = SyncCounter::count();
  for (auto _ : state) {
    for (int i = 0; i < 120; ++i, ++tick) {
      s.TotalWorkSeconds = tick * 30;
      if (!SaveHealthSession(bench.db(), model::kLocalUserID, s)) state.SkipWithError("save");
      if (!UpsertDailyStats(bench.db(), model::kLocalUserID, "2026-03-02", tick / 2, 0, 0, 0, 0, 0,
                            71.5, 0, 0, 0)) {
        state.SkipWithError("upsert");
      }
    }
  }
  state.counters["syncs_per_idle_hour"] = benchmark::Counter(
      static_cast<double>(SyncCounter::count() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_IdleHourSyncs)
    ->ArgName("wal_normal")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(24)
    ->Unit(benchmark::kMillisecond);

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

// The Health tab's read of the last 7 days on a history of `range(0)` days
// (every day with statistics, completed breaks and response events): one
// week and ten years side by side. Its cost follows the days asked for, so
// the two stay close.
void BM_HealthHistory7Days(benchmark::State& state) {
  BenchDB bench;
  testing::HistoryFixtureOptions options;
  options.days = static_cast<int>(state.range(0));
  options.skip_weekends = false;
  options.today = WallClock::now();
  auto written = testing::WriteHistoryFixture(bench.db(), model::kLocalUserID, options);
  if (!written) {
    state.SkipWithError("seed");
    return;
  }
  size_t days = 0;
  for (auto _ : state) {
    auto history = LoadRecentDailyHealthStats(bench.db(), model::kLocalUserID, 7);
    if (!history) state.SkipWithError("load");
    days = history->size();
    benchmark::DoNotOptimize(history);
  }
  state.counters["days_read"] = static_cast<double>(days);
  state.counters["events_stored"] = static_cast<double>(written->events);
}
BENCHMARK(BM_HealthHistory7Days)
    ->ArgName("days_stored")
    ->Arg(7)
    ->Arg(3650)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace lumivane::storage

BENCHMARK_MAIN();
