// What the program reads back from its database at start-up: the settings
// and profile rows, the day's session, today's statistics, the learned
// behaviour profile and vector. A database file is shared with nothing, but
// it outlives versions of the program, can be edited by hand and can be
// damaged, so every column may hold any SQLite value of any type.
//
// Each input fills those rows of a freshly migrated database, then runs the
// real start-up (storage session, settings applied to the application, the
// engine restoring its day and ticking), the dashboard's reads, one more
// tick and the shutdown that saves the day.
//
// Input: bytes consumed column by column (FuzzedDataProvider): whether the
// row exists, then per column whether to set it, the kind of value (NULL,
// integer, small integer, real from raw bits, text bytes, blob, a time or a
// date near today, a known word) and the value.
//
// Checked beyond "no crash" and "no exception out of a call": every
// dashboard read answers with JSON, and so does every "health:status" event.

#include <fuzzer/FuzzedDataProvider.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/app_host.h"
#include "app/storage_session.h"
#include "common/clock.h"
#include "common/log.h"
#include "fuzz_check.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace lumivane;

class NullContext final : public platform::ShellContext {
 public:
  void EmitEvent(const std::string&, const std::string& json) override {
    FUZZ_CHECK(nlohmann::json::accept(json));
  }
  void ShowWindow() override {}
  void HideWindow() override {}
  void UnminimiseWindow() override {}
  void ExecJS(const std::string&) override {}
  void Quit() override {}
};

struct Table {
  std::string name;
  std::vector<std::string> columns;  // every column but the key
  std::string key;                   // "user_id", or the date key of daily_stats
};

fs::path g_root;
fs::path g_template;
std::vector<Table> g_tables;

const char* const kWords[] = {"en-US",     "vi-VN",  "ja-JP",   "  ",  "",      "26_35",  "56_plus",
                              "developer", "trader", "sitting", "eye", "water", "stress", "system",
                              "normal",    "true",   "1",       "0",   "NaN",   "-1"};

std::string TimeText(std::time_t t) {
  std::tm tm{};
  char buf[64];
  if (!gmtime_r(&t, &tm) || !std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm))
    return "9999-12-31T23:59:59Z";
  return buf;
}

std::string DateText(std::time_t t) {
  std::tm tm{};
  char buf[64];
  if (!localtime_r(&t, &tm) || !std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm))
    return "0000-00-00";
  return buf;
}

// Binds one fuzzed value of any kind.
void BindValue(sqlite3_stmt* stmt, int index, FuzzedDataProvider& in) {
  const std::time_t now = std::time(nullptr);
  switch (in.ConsumeIntegralInRange<int>(0, 8)) {
    case 0:
      sqlite3_bind_null(stmt, index);
      break;
    case 1:
      sqlite3_bind_int64(stmt, index, in.ConsumeIntegral<int64_t>());
      break;
    case 2:
      sqlite3_bind_int(stmt, index, in.ConsumeIntegralInRange<int>(-3, 30));
      break;
    case 3: {
      const uint64_t bits = in.ConsumeIntegral<uint64_t>();
      double d;
      static_assert(sizeof d == sizeof bits);
      std::memcpy(&d, &bits, sizeof d);
      sqlite3_bind_double(stmt, index, d);
      break;
    }
    case 4: {
      std::string s = in.ConsumeRandomLengthString(48);
      sqlite3_bind_text(stmt, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
      break;
    }
    case 5: {
      std::string s = in.ConsumeRandomLengthString(16);
      sqlite3_bind_blob(stmt, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
      break;
    }
    case 6: {
      // Mostly near now, sometimes centuries away.
      const int64_t delta = in.ConsumeBool()
                                ? in.ConsumeIntegralInRange<int64_t>(-86400 * 3, 86400 * 3)
                                : in.ConsumeIntegralInRange<int64_t>(-(1LL << 38), 1LL << 38);
      const std::string s = TimeText(static_cast<std::time_t>(now + delta));
      sqlite3_bind_text(stmt, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
      break;
    }
    case 7: {
      const std::string s = DateText(now + 86400 * in.ConsumeIntegralInRange<int64_t>(-2, 2));
      sqlite3_bind_text(stmt, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
      break;
    }
    default:
      sqlite3_bind_text(stmt, index, in.PickValueInArray(kWords), -1, SQLITE_STATIC);
      break;
  }
}

// Replaces each table's row for the local user with fuzzed values; a table
// may also lose its row.
void FillRows(const fs::path& db_path, FuzzedDataProvider& in) {
  sqlite3* db = nullptr;
  FUZZ_CHECK(sqlite3_open(db_path.c_str(), &db) == SQLITE_OK);
  sqlite3_exec(db, "PRAGMA foreign_keys = OFF", nullptr, nullptr, nullptr);
  for (const Table& t : g_tables) {
    if (t.key == "user_id") {
      const std::string del = "DELETE FROM " + t.name + " WHERE user_id = 'local'";
      sqlite3_exec(db, del.c_str(), nullptr, nullptr, nullptr);
    }
    if (!in.ConsumeBool()) continue;
    std::vector<std::string> chosen;
    for (const auto& c : t.columns)
      if (in.ConsumeBool()) chosen.push_back(c);
    std::string cols = t.key == "user_id" ? "user_id" : "user_id, " + t.key;
    std::string vals = t.key == "user_id" ? "'local'" : "'local', ?";
    for (const auto& c : chosen) cols += ", " + c, vals += ", ?";
    const std::string sql =
        "INSERT OR REPLACE INTO " + t.name + " (" + cols + ") VALUES (" + vals + ")";
    sqlite3_stmt* stmt = nullptr;
    FUZZ_CHECK(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK);
    int index = 1;
    if (t.key != "user_id") {
      // Today's row, or a neighbour's.
      const std::string date =
          DateText(std::time(nullptr) + 86400 * in.ConsumeIntegralInRange<int>(-1, 1));
      sqlite3_bind_text(stmt, index++, date.c_str(), -1, SQLITE_TRANSIENT);
    }
    for (size_t i = 0; i < chosen.size(); ++i) BindValue(stmt, index++, in);
    sqlite3_step(stmt);  // a NOT NULL column given NULL leaves the row out
    sqlite3_finalize(stmt);
  }
  FUZZ_CHECK(sqlite3_close(db) == SQLITE_OK);
}

std::vector<std::string> Columns(sqlite3* db, const std::string& table, const std::string& key) {
  std::vector<std::string> out;
  sqlite3_stmt* stmt = nullptr;
  const std::string sql = "PRAGMA table_info(" + table + ")";
  FUZZ_CHECK(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    std::string name = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
    if (name != "user_id" && name != key) out.push_back(name);
  }
  sqlite3_finalize(stmt);
  FUZZ_CHECK(!out.empty());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_root = fuzz::ScratchDir("rows");
  fs::create_directories(g_root / "template");
  setenv("HOME", g_root.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (g_root / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (g_root / "data").c_str(), 1);
  SetLogSinkForTest([](std::string_view) {});
  std::atexit([] { fs::remove_all(g_root); });

  // One migrated database with the local user, copied for every input.
  {
    auto started = app::StorageSession::Start((g_root / "template").string());
    FUZZ_CHECK(started.session && started.session->Store());
    started.session->Close();
  }
  g_template = g_root / "template" / "lumivane.db";
  sqlite3* db = nullptr;
  FUZZ_CHECK(sqlite3_open(g_template.c_str(), &db) == SQLITE_OK);
  for (const char* name :
       {"settings", "profiles", "health_session", "behavior_profiles", "behavioral_vector"})
    g_tables.push_back({name, Columns(db, name, "user_id"), "user_id"});
  g_tables.push_back({"daily_stats", Columns(db, "daily_stats", "stat_date"), "stat_date"});
  sqlite3_close(db);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const fs::path dir = g_root / "run";
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::copy_file(g_template, dir / "lumivane.db");
  FillRows(dir / "lumivane.db", in);

  NullContext ctx;
  app::App::Options options;
  options.data_dir = dir.string();
  app::App app(SystemClock::Instance(), std::make_unique<engine::StubTracker>(), options);
  app::AppHost host(app);
  app.startup(&ctx);
  FUZZ_CHECK(app.HasStorage());

  auto read_all = [&] {
    for (const char* op :
         {"GetHealthStatus", "GetSettings", "GetUserProfile", "GetBehavioralVector"}) {
      // Stored text that is not UTF-8 must still give valid JSON replies.
      auto result = host.Call(op, "[]");
      FUZZ_CHECK(result && nlohmann::json::accept(*result));
    }
  };
  read_all();
  app.healthService().TickForTest();
  read_all();
  app.shutdown(&ctx);
  return 0;
}
