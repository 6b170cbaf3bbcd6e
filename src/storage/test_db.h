#pragma once

// Shared fixture of the storage tests: a real database file in a fresh
// temporary folder, a fake clock and a cipher keyed by a fixed identifier.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/test_support.h"
#include "storage/db.h"
#include "storage/field_cipher.h"
#include "storage/migrations.h"
#include "storage/settings_repo.h"

namespace lumivane::storage::testing {

inline MachineIDSource FixedMachine(std::string id) {
  MachineIDSource s;
  s.files = {};
  s.hostname = [id] { return Result<std::string>(id); };
  return s;
}

// Every row of a query, each column as text ("NULL" for NULL), run on the
// handle's own connection. A failure comes back as one row "ERROR: ...".
inline std::vector<std::vector<std::string>> Rows(DB& db, const std::string& sql) {
  auto r = db.Run([&](Conn& c) -> Result<std::vector<std::vector<std::string>>> {
    auto stmt = c.Prepare(sql, Conn::Cache::kNo);
    if (!stmt) return stmt.error();
    std::vector<std::vector<std::string>> out;
    for (;;) {
      auto row = stmt->Step();
      if (!row) return row.error();
      if (!*row) return out;
      std::vector<std::string> cols;
      for (int i = 0; i < stmt->ColumnCount(); ++i) {
        cols.push_back(stmt->IsNull(i) ? "NULL" : stmt->Text(i));
      }
      out.push_back(std::move(cols));
    }
  });
  if (!r) return {{"ERROR: " + r.error().message}};
  return *r;
}

// The first row, or an empty list when there is none.
inline std::vector<std::string> Row(DB& db, const std::string& sql) {
  auto rows = Rows(db, sql);
  return rows.empty() ? std::vector<std::string>{} : rows.front();
}

// The first column of the first row ("" when there is no row).
inline std::string Value(DB& db, const std::string& sql) {
  auto row = Row(db, sql);
  return row.empty() ? std::string() : row.front();
}

// Runs test-only SQL (fixtures, corruption) and fails the test on error.
inline void Exec(DB& db, const std::string& sql) {
  auto st = db.Run([&](Conn& c) -> Status {
    auto r = c.Exec(sql);
    if (!r) return r.error();
    return Ok();
  });
  ASSERT_TRUE(st) << sql << ": " << st.error().message;
}

// A migrated database at <tmp>/lumivane.db with the local user, a fake
// clock at 2026-03-02 08:30 local time (Asia/Ho_Chi_Minh, UTC+7) and a cipher
// keyed by a fixed machine identifier.
class StorageTest : public ::testing::Test {
 protected:
  StorageTest()
      : tz_("Asia/Ho_Chi_Minh"),
        clock_(lumivane::testing::LocalTime(2026, 3, 2, 8, 30)),
        cipher_(FixedMachine("test-machine-id")) {}

  void SetUp() override {
    auto db = DB::Open(dir_.File("lumivane.db"), Options());
    ASSERT_TRUE(db) << db.error().message;
    db_ = std::move(*db);
    auto st = Migrate(*db_);
    ASSERT_TRUE(st) << st.error().message;
    auto user = EnsureLocalUser(*db_);
    ASSERT_TRUE(user) << user.error().message;
    first_user_ = *user;
  }

  DBOptions Options() {
    DBOptions o;
    o.clock = &clock_;
    o.cipher = &cipher_;
    o.busy_timeout_ms = 2000;
    return o;
  }

  DB& db() { return *db_; }

  lumivane::testing::ScopedTimeZone tz_;
  lumivane::testing::TempDir dir_{"lumivane-storage"};
  FakeClock clock_;
  FieldCipher cipher_;
  std::unique_ptr<DB> db_;
  LocalUser first_user_;
};

}  // namespace lumivane::storage::testing
