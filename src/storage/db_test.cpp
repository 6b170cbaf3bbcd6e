/*
 * Exercises the storage layer against real SQLite files in temporary directories, plus one
 * in-memory database. The tests open a database, migrate it, write through the repository
 * functions, then judge the result from outside: file modes, raw bytes, a second SQLite
 * connection, or a reopened handle. File modes depend on the process-wide umask, so the test that
 * checks fresh ones pins it first. Setup follows a fixed order, with Migrate after opening and
 * EnsureLocalUser before rows are written for "local".
 */
#include "storage/db.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "model/events.h"
#include "storage/apps_repo.h"
#include "storage/events_repo.h"
#include "storage/session_repo.h"
#include "storage/test_db.h"
#include "storage/values.h"

namespace lumivane::storage {
namespace {

using lumivane::testing::TempDir;
using testing::Value;

// Returns just the permission bits, so results compare directly with octal constants. lstat
// reports on a symlink itself rather than its target. A missing path gives 0, which fails the 0600
// and 0700 checks instead of passing by accident.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

// A file that can't be opened yields an empty string, not an error, so callers must make the file
// readable first.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces any existing content. The stream is flushed and closed on return, so a DB::Open that
// follows sees all the bytes.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Sets the umask for a scope and puts the former one back, even when an ASSERT leaves the test
// early. The umask belongs to the whole process, so threads creating files in the meantime are
// affected too.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t m) : old_(::umask(m)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST(DBOpen, FilesAreOwnerOnly) {
  // With 022, default creation would give directories 0755 and files 0644. The 0700 and 0600 seen
  // below must therefore come from DB::Open, not from a strict umask inherited from the shell.
  ScopedUmask umask(022);
  TempDir dir;
  const std::string path = dir.File("data/Lumivane/lumivane.db");
  {
    auto db = DB::Open(path);
    ASSERT_TRUE(db) << db.error().message;
    EXPECT_EQ(ModeOf(dir.File("data")), 0700u);
    EXPECT_EQ(ModeOf(dir.File("data/Lumivane")), 0700u);
    // Migrating writes to the database, which makes SQLite create the -wal and -shm files that are
    // checked next.
    ASSERT_TRUE(Migrate(**db));
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(ModeOf(path + "-wal"), 0600u);
    EXPECT_EQ(ModeOf(path + "-shm"), 0600u);
  }
  // A file left readable by others is narrowed when it is opened.
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  // The first handle went out of scope with the block above, so this is a fresh open of an
  // existing file, not a check on a new one.
  auto db = DB::Open(path);
  ASSERT_TRUE(db) << db.error().message;
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(ModeOf(path + "-wal"), 0600u);
}

TEST(DBOpen, UnusableFileIsReportedAndLeftUntouched) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string want_error;
  };
  std::string random(8192, '\0');
  // A repeatable byte pattern starting 13, 151, 38, with no value above 250. Being the same on
  // each run, it makes a failure reproducible.
  for (size_t i = 0; i < random.size(); ++i) random[i] = static_cast<char>((i * 7919 + 13) % 251);
  // SQLite doesn't read the header when it opens a file, so bad content only shows up at the first
  // statement that touches it. That is why both messages speak of WAL mode rather than of opening.
  const Case cases[] = {
      {"text", "these are my notes, not a database\n",
       "failed to set WAL mode: file is not a database"},
      {"random bytes", random, "failed to set WAL mode: file is not a database"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.File("lumivane.db");
    WriteBytes(path, c.bytes);
    ::chmod(path.c_str(), 0644);
    auto db = DB::Open(path);
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error().message, c.want_error);
    EXPECT_EQ(ReadBytes(path), c.bytes);
    // The mode must still be 0644: narrowing to 0600 may only happen once the file has proved to
    // be a database, or a user's unrelated file would have its permissions changed.
    EXPECT_EQ(ModeOf(path), 0644u);
    EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
  }

  // A folder where the file should be.
  TempDir dir;
  const std::string path = dir.File("lumivane.db");
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  // A file inside the folder shows that the failed open neither removed nor replaced the folder.
  WriteBytes(path + "/keep", "x");
  auto db = DB::Open(path);
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().message, "failed to open database: unable to open database file");
  EXPECT_EQ(ReadBytes(path + "/keep"), "x");
}

TEST(DBOpen, UnreadableFileIsReportedAndLeftUntouched) {
  // Root can read a file of mode 0, so the open would succeed and the test would prove nothing.
  if (::geteuid() == 0) GTEST_SKIP() << "file modes do not bind root";
  TempDir dir;
  const std::string path = dir.File("lumivane.db");
  {
    auto db = DB::Open(path);
    ASSERT_TRUE(db);
    ASSERT_TRUE(Migrate(**db));
  }
  const std::string before = ReadBytes(path);
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  auto db = DB::Open(path);
  ASSERT_FALSE(db);
  // rfind with position 0 is a starts-with test. The rest of the message is left open.
  EXPECT_EQ(db.error().message.rfind("failed to open database: ", 0), 0u) << db.error().message;
  // Read permission has to come back before the comparison, because ReadBytes would otherwise
  // return an empty string.
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  EXPECT_EQ(ReadBytes(path), before);
}

TEST(DBClose, LaterCallsFailCleanly) {
  TempDir dir;
  auto db = DB::Open(dir.File("lumivane.db"));
  ASSERT_TRUE(db);
  ASSERT_TRUE(Migrate(**db));
  ASSERT_TRUE((*db)->Close());
  EXPECT_FALSE((*db)->IsOpen());
  auto settings = LoadSettings(**db, "local");
  ASSERT_FALSE(settings);
  EXPECT_EQ(settings.error().message, "database is closed");
  auto st = Migrate(**db);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "database is closed");
  // Closing twice is allowed, and the second call reports success.
  EXPECT_TRUE((*db)->Close());
}

// Commits in WAL mode are not synced one by one; the stop path's
// checkpoint moves them into the database file and empties the WAL, so a
// reader of the file alone (as after a power cut that loses the WAL) has
// every commit.
TEST(DBDurability, CommitsWaitForTheCheckpointToReachTheFile) {
  TempDir dir;
  const std::string path = dir.File("lumivane.db");
  auto db = DB::Open(path);
  ASSERT_TRUE(db);
  EXPECT_EQ(Value(**db, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(Value(**db, "PRAGMA synchronous"), "1");  // NORMAL
  ASSERT_TRUE(Migrate(**db));
  ASSERT_TRUE(EnsureLocalUser(**db));
  ASSERT_TRUE(UpsertDailyStats(**db, "local", "2026-03-02", 30, 1, 2, 3, 0, 0, 0, 0, 0, 0));

  // Counts the rows visible in the main file alone. immutable=1 makes SQLite ignore the WAL and
  // take no locks, so commits still waiting in the WAL stay hidden. The path must be absolute,
  // since a URI treats text between "//" and the next slash as a host.
  auto file_only = [&] {
    sqlite3* raw = nullptr;
    std::string count = "unreadable";
    const std::string uri = "file://" + path + "?immutable=1";
    if (sqlite3_open_v2(uri.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) ==
        SQLITE_OK) {
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(raw, "SELECT COUNT(*) FROM daily_stats", -1, &stmt, nullptr) ==
              SQLITE_OK &&
          sqlite3_step(stmt) == SQLITE_ROW) {
        count = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      } else {
        // The error text becomes the return value, so a missing table can be compared like any
        // count.
        count = sqlite3_errmsg(raw);
      }
      sqlite3_finalize(stmt);
    }
    // A failed open can still hand back a handle that needs closing, and closing a null one does
    // nothing.
    sqlite3_close(raw);
    return count;
  };
  EXPECT_GT(std::filesystem::file_size(path + "-wal"), 0u);
  // Even the schema from Migrate is still only in the WAL, hence a missing table rather than a
  // count of 0.
  EXPECT_EQ(file_only(), "no such table: daily_stats");

  ASSERT_TRUE((*db)->Checkpoint());
  // Size 0 means the checkpoint truncated the WAL, not merely copied its pages across.
  EXPECT_EQ(std::filesystem::file_size(path + "-wal"), 0u);
  EXPECT_EQ(file_only(), "1");

  ASSERT_TRUE((*db)->Close());
  auto st = (*db)->Checkpoint();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "database is closed");

  auto memory = DB::OpenInMemory();
  ASSERT_TRUE(memory);
  EXPECT_EQ((*memory)->UnsavedNotice(), "changes are kept in memory only");
  // An in-memory database has no file to move commits into, yet the call must succeed so callers
  // need no special case.
  EXPECT_TRUE((*memory)->Checkpoint());
}

TEST(DBBusy, WaitIsBoundedAndEndsInAClearError) {
  TempDir dir;
  const std::string path = dir.File("lumivane.db");
  DBOptions options;
  options.busy_timeout_ms = 300;
  auto opened = DB::Open(path, options);
  ASSERT_TRUE(opened);
  DB& db = **opened;
  ASSERT_TRUE(Migrate(db));
  ASSERT_TRUE(EnsureLocalUser(db));

  // Another process's connection holds the write lock.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  // IMMEDIATE takes the write lock at once. A plain BEGIN would take none until its first write,
  // and the save below would go through.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

  model::HealthSession s;
  s.LastSittingBreak = s.LastEyeBreak = WallClock::now();
  const auto start = std::chrono::steady_clock::now();
  auto st = SaveHealthSession(db, "local", s);
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message,
            "database is locked (another connection held it for more than 300 ms)");
  // The lower bound sits 50 ms under the configured 300 to allow for timing slack. The upper one
  // is wide so that a slow machine doesn't fail the test.
  EXPECT_GE(waited, std::chrono::milliseconds(250));
  EXPECT_LT(waited, std::chrono::seconds(30));
  // Reads still work while the other writer holds its lock (WAL).
  EXPECT_TRUE(LoadSettings(db, "local"));

  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  // The same save now succeeds, so the earlier timeout left the connection usable.
  EXPECT_TRUE(SaveHealthSession(db, "local", s));
}

TEST(DBConcurrency, CallersFromManyThreadsAreSerialised) {
  TempDir dir;
  auto opened = DB::Open(dir.File("lumivane.db"));
  ASSERT_TRUE(opened);
  DB& db = **opened;
  ASSERT_TRUE(Migrate(db));
  ASSERT_TRUE(EnsureLocalUser(db));
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while threads run. The other captures are
    // references, which stay valid because every thread is joined before the test ends.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        // Failures are counted in an atomic and checked after the join, since a fatal assertion
        // here would only leave the lambda, not the test.
        if (!LogSittingAlert(db, "local", i, "low")) ++failures;
        auto rec = CreateRecommendation(db, "local", "sitting:low", "stand", "seconds", 60,
                                        "notifier", true);
        if (!rec || !AddRecommendationAction(db, *rec, "complete", "countdown")) ++failures;
        if (!LoadSettings(db, "local")) ++failures;
        if (!SaveAppPattern(db, model::AppPattern{"app" + std::to_string(t), i, 1.0 * i, 0, 0, 0,
                                                  WallClock::now()})) {
          ++failures;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(Value(db, "SELECT COUNT(*) FROM sitting_events"), "200");
  EXPECT_EQ(Value(db, "SELECT COUNT(*) FROM recommendation_actions"), "200");
  // Four threads make 50 rounds each, so the two logs hold 200 rows. Patterns end at 4 because
  // each thread keeps saving under one app name, which must update its row rather than add
  // another.
  EXPECT_EQ(Value(db, "SELECT COUNT(*) FROM app_patterns"), "4");
}

// A writer killed at an arbitrary point of its writes leaves a database that
// opens, passes the integrity check and keeps every committed write.
TEST(DBCrash, KilledWriterLeavesAnIntactDatabase) {
  TempDir dir;
  const std::string path = dir.File("lumivane.db");
  {
    // This handle must be gone before the fork, because an SQLite connection may not be carried
    // into a child process. Parent and child each open their own.
    auto db = DB::Open(path);
    ASSERT_TRUE(db);
    ASSERT_TRUE(Migrate(**db));
    ASSERT_TRUE(EnsureLocalUser(**db));
  }
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    auto db = DB::Open(path);
    // The child leaves through _exit so that it never runs the parent's cleanup, such as the
    // TempDir destructor. Codes 2, 3 and 4 tell the failing step apart in the status printed
    // below.
    if (!db) ::_exit(2);
    model::HealthSession s;
    s.LastSittingBreak = s.LastEyeBreak = WallClock::now();
    // The loop has no normal end: the child runs until it is killed or a write fails.
    for (int i = 1;; ++i) {
      s.StandCount = i;
      bool ok = static_cast<bool>(SaveHealthSession(**db, "local", s)) &&
                static_cast<bool>(
                    UpsertDailyStats(**db, "local", "2026-03-02", i, i, i, i, i, i, 50, 1, i, i));
      model::BreakResponseEvent e;
      e.ID = "event-" + std::to_string(i);
      e.UserID = "local";
      e.BreakType = "sitting";
      e.PromptDate = "2026-03-02";
      e.HourBucket = "08-10";
      e.ShownAt = WallClock::now();
      ok = ok && CreateBreakResponseEvent(**db, e);
      // A multi-statement transaction in the mix.
      ok = ok &&
           SeedAppClassificationsVersioned(
               **db, "process_catalogs", "1", "sum-" + std::to_string(i),
               {{"code", "development", 0.9, "", {}}, {"slack", "communication", 0.9, "", {}}});
      if (!ok) ::_exit(3);
      // By now 100 events have been committed. The byte tells the parent so, while the child goes
      // on writing and the kill lands at an unplanned point.
      if (i == 100) {
        const char c = 'r';
        if (::write(fds[1], &c, 1) != 1) ::_exit(4);
      }
    }
  }
  ::close(fds[1]);
  // The parent has closed its own write end, so a child that dies early also wakes the poll,
  // through hang-up. The read then returns 0 instead of 1, which the check on n reports.
  pollfd pfd{fds[0], POLLIN, 0};
  ASSERT_EQ(::poll(&pfd, 1, 60000), 1) << "writer did not get going";
  char c = 0;
  const ssize_t n = ::read(fds[0], &c, 1);
  ::close(fds[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_EQ(n, 1) << "writer failed early, status " << status;
  ASSERT_TRUE(WIFSIGNALED(status));

  auto db = DB::Open(path);
  ASSERT_TRUE(db) << db.error().message;
  ASSERT_TRUE(Migrate(**db));
  EXPECT_EQ(Value(**db, "PRAGMA integrity_check"), "ok");
  const int events = std::stoi(Value(**db, "SELECT COUNT(*) FROM break_response_events"));
  EXPECT_GE(events, 100);
  // Each round saves the session before its event, so with 120 events stored the stand count is
  // 120 or 121. The check accepts 119 or more.
  EXPECT_GE(std::stoi(Value(**db, "SELECT stand_count FROM health_session")), events - 1);
  // Every round seeds the same two apps with a different sum, so 2 shows that seeding replaces
  // rows instead of piling them up, and that a kill can't leave half a set.
  EXPECT_EQ(Value(**db, "SELECT COUNT(*) FROM app_classifications"), "2");
}

}  // namespace
}  // namespace lumivane::storage
