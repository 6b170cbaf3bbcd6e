#include "storage/open_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "storage/migrations.h"
#include "storage/session_repo.h"
#include "storage/settings_repo.h"
#include "storage/test_db.h"

namespace lumivane::storage {
namespace {

using lumivane::testing::TempDir;
using testing::Value;

// The bytes of a file, or nullopt when it does not exist.
std::optional<std::string> Bytes(const std::string& path) {
  if (!std::filesystem::exists(path)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void RawExec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &err), SQLITE_OK) << sql << ": " << err;
}

enum class Journal { kRollback, kWal, kWalWithFrames };

// A database as a newer build might leave it: this build's tables and more,
// version 99 recorded in the migrations table or in user_version, in the
// given journal mode.
void WriteNewerFile(const std::string& path, Journal journal, const char* version_sql) {
  {
    auto current = DB::Open(path);
    ASSERT_TRUE(current);
    ASSERT_TRUE(Migrate(**current));
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  if (journal == Journal::kRollback) RawExec(db, "PRAGMA journal_mode=DELETE");
  RawExec(db, "CREATE TABLE future (id INTEGER PRIMARY KEY, note TEXT)");
  if (journal == Journal::kWalWithFrames) {
    // The newest commits stay in the WAL, as after a crash of the newer
    // build.
    RawExec(db, "PRAGMA wal_autocheckpoint=0");
    RawExec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  }
  RawExec(db, version_sql);
  RawExec(db, "INSERT INTO future (note) VALUES ('kept')");
  ASSERT_EQ(sqlite3_close(db), SQLITE_OK);
}

// A run of the program against a database written by a newer build: it
// opens the store, migrates, writes its rows, checkpoints and closes. The
// file, its WAL and (unless the newer build left WAL frames, which any
// reader indexes anew) its -shm stay exactly as they were.
TEST(OpenStore, NewerFileIsLeftByteForByteAndTheProgramRunsInMemory) {
  struct Case {
    const char* name;
    Journal journal;
    const char* version_sql;
  };
  const Case cases[] = {
      {"rollback journal, recorded version", Journal::kRollback,
       "INSERT INTO migrations VALUES (99, 'later')"},
      {"rollback journal, user_version", Journal::kRollback, "PRAGMA user_version = 99"},
      {"WAL, recorded version", Journal::kWal, "INSERT INTO migrations VALUES (99, 'later')"},
      {"WAL, user_version", Journal::kWal, "PRAGMA user_version = 99"},
      {"WAL with frames, recorded version", Journal::kWalWithFrames,
       "INSERT INTO migrations VALUES (99, 'later')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.File("lumivane.db");
    WriteNewerFile(path, c.journal, c.version_sql);
    const auto file_before = Bytes(path);
    const auto wal_before = Bytes(path + "-wal");
    const auto shm_before = Bytes(path + "-shm");
    ASSERT_TRUE(file_before);
    EXPECT_EQ(wal_before.has_value(), c.journal == Journal::kWalWithFrames);
    EXPECT_EQ(*ReadStoredSchemaVersion(path), 99);

    {
      lumivane::testing::LogCapture log;
      auto opened = OpenStore(path);
      ASSERT_TRUE(opened) << opened.error().message;
      DB& db = **opened;
      EXPECT_EQ(db.UnsavedNotice(), kNewerVersionNotice);
      EXPECT_EQ(db.path(), ":memory:");
      EXPECT_EQ(log.Lines(), std::vector<std::string>{
                                 "database " + path +
                                 " was written by a newer version (schema 99; this build "
                                 "knows 25): left unchanged, running on defaults in memory; "
                                 "changes are not saved"});

      // The program's start-up and a day of writes, all in memory.
      EXPECT_TRUE(Migrate(db));
      auto user = EnsureLocalUser(db);
      ASSERT_TRUE(user);
      EXPECT_TRUE(EnsureDefaultSettings(db, user->ID));
      model::Settings s;
      s.Language = "en-US";
      EXPECT_TRUE(SaveSettings(db, user->ID, s));
      EXPECT_TRUE(SaveProfile(db, user->ID, {"Linh", "26_35", "developer", 9, 18}));
      EXPECT_TRUE(UpsertDailyStats(db, user->ID, "2026-03-02", 30, 1, 2, 3, 4, 1, 50, 2, 1, 0));
      EXPECT_EQ(LoadSettings(db, user->ID)->Language, "en-US");
      EXPECT_EQ(Value(db, "SELECT COUNT(*) FROM future"), "ERROR: no such table: future");
      EXPECT_TRUE(db.Checkpoint());
      EXPECT_TRUE(db.Close());
    }

    EXPECT_EQ(Bytes(path), file_before);
    EXPECT_EQ(Bytes(path + "-wal"), wal_before);
    if (c.journal != Journal::kWalWithFrames) {
      EXPECT_EQ(Bytes(path + "-shm"), shm_before);
    }
    EXPECT_EQ(*ReadStoredSchemaVersion(path), 99);

    // Opening the file directly is refused in the same way, also without
    // a write.
    auto direct = DB::Open(path);
    ASSERT_FALSE(direct);
    EXPECT_EQ(direct.error().message,
              "failed to open database: it was written by a newer version (schema 99; this "
              "build knows 25) and is left as it is");
    EXPECT_EQ(Bytes(path), file_before);
    EXPECT_EQ(Bytes(path + "-wal"), wal_before);
  }
}

TEST(OpenStore, OwnFilesOpenAsTheFileItself) {
  TempDir dir;
  const std::string path = dir.File("lumivane.db");
  EXPECT_EQ(*ReadStoredSchemaVersion(path), 0);  // missing
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "new file" : "file at the newest version");
    lumivane::testing::LogCapture log;
    auto opened = OpenStore(path);
    ASSERT_TRUE(opened) << opened.error().message;
    DB& db = **opened;
    EXPECT_EQ(db.path(), path);
    EXPECT_EQ(db.UnsavedNotice(), "");
    ASSERT_TRUE(Migrate(db));
    ASSERT_TRUE(EnsureLocalUser(db));
    EXPECT_TRUE(log.Lines().empty());
  }
  EXPECT_EQ(*ReadStoredSchemaVersion(path), kSchemaVersion);
  EXPECT_EQ(Value(**DB::Open(path), "SELECT COUNT(*) FROM users"), "1");
}

}  // namespace
}  // namespace lumivane::storage
