#pragma once

// The storage handle: one SQLite connection shared by the whole program.
//
// Every statement of the program runs on this one connection, one at a time:
// `Run` takes the handle's lock for the whole of one repository operation
// (several statements or a transaction), so concurrent callers wait their
// turn. Values only ever reach SQL as bound parameters.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "common/clock.h"
#include "common/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace lumivane::storage {

class FieldCipher;

// The error every operation returns once the handle has been closed.
inline constexpr const char kDBClosed[] = "database is closed";

// What the user is told while the program runs on an in-memory database
// because its file was written by a newer version.
inline constexpr const char kNewerVersionNotice[] =
    "the stored data is from a newer version; changes are not saved";

// The schema version recorded in the database file at `path`: the highest
// row of its `migrations` table, or its SQLite user_version when that is
// higher; 0 for a missing or empty file or one without the table. Read
// without writing: the file and its -wal stay byte for byte as they were
// (a non-empty -wal is read through its -shm index, which SQLite may
// rebuild). Error: the file cannot be read as a database.
Result<int> ReadStoredSchemaVersion(const std::string& path);

// One bound statement parameter. Text is referenced, not copied: a Param
// lives only for the call it is passed to.
class Param {
 public:
  enum class Kind { kNull, kInt, kReal, kText };

  Param(std::nullptr_t) {}  // NOLINT(runtime/explicit)
  template <std::integral T>
  requires(!std::same_as<T, bool>) Param(T v)
      : kind_(Kind::kInt), i_(static_cast<int64_t>(v)) {}     // NOLINT(runtime/explicit)
  Param(bool v) : kind_(Kind::kInt), i_(v ? 1 : 0) {}         // NOLINT(runtime/explicit)
  Param(double v) : kind_(Kind::kReal), d_(v) {}              // NOLINT(runtime/explicit)
  Param(std::string_view v) : kind_(Kind::kText), s_(v) {}    // NOLINT(runtime/explicit)
  Param(const std::string& v) : kind_(Kind::kText), s_(v) {}  // NOLINT(runtime/explicit)
  Param(const char* v) : kind_(Kind::kText), s_(v) {}         // NOLINT(runtime/explicit)
  // NULL when absent.
  Param(const std::optional<std::string>& v)  // NOLINT(runtime/explicit)
      : kind_(v ? Kind::kText : Kind::kNull), s_(v ? std::string_view(*v) : std::string_view()) {}

  Kind kind() const { return kind_; }
  int64_t int_value() const { return i_; }
  double real_value() const { return d_; }
  std::string_view text_value() const { return s_; }

 private:
  Kind kind_ = Kind::kNull;
  int64_t i_ = 0;
  double d_ = 0;
  std::string_view s_;
};

class DB;

// A prepared statement, valid only inside the `DB::Run` call that made it.
class Stmt {
 public:
  Stmt(Stmt&& other) noexcept;
  Stmt& operator=(Stmt&&) = delete;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt();

  // Binds parameters 1..n in order and rewinds the statement.
  Status Bind(std::initializer_list<Param> params);
  // Advances: true when a row is ready, false when done.
  Result<bool> Step();

  int ColumnCount() const;
  bool IsNull(int col) const;
  // SQLite's column type code (SQLITE_INTEGER, SQLITE_TEXT, ...).
  int Type(int col) const;
  int64_t Int64(int col) const;
  int Int(int col) const;
  double Double(int col) const;
  // An integer column read into [lo, hi]: a damaged row holding any other
  // number (or text, which reads as 0 when it is not a number) reads as the
  // nearest bound, so the arithmetic done on it later stays defined.
  int IntIn(int col, int lo, int hi) const;
  // A real column read into [lo, hi]; NaN reads as `if_nan`.
  double RealIn(int col, double lo, double hi, double if_nan) const;
  // NULL reads as the empty text.
  std::string Text(int col) const;

 private:
  friend class Conn;
  // `cache_slot` is the in-use flag of a cached statement, null otherwise.
  Stmt(DB* db, sqlite3_stmt* stmt, bool* cache_slot)
      : db_(db), stmt_(stmt), cache_slot_(cache_slot) {}

  DB* db_;
  sqlite3_stmt* stmt_;
  bool* cache_slot_;
};

// The connection as seen from inside `DB::Run`: the handle's lock is held.
class Conn {
 public:
  enum class Cache { kYes, kNo };

  // Prepares one statement. Cached statements are kept for the life of the
  // connection and reused by later calls with the same text.
  Result<Stmt> Prepare(std::string_view sql, Cache cache = Cache::kYes);
  // Runs one statement to completion; returns the number of rows changed.
  Result<int> Exec(std::string_view sql, std::initializer_list<Param> params = {});
  // A write transaction that takes the write lock at once (waiting at most
  // the busy timeout), so it never fails half-way for a lock.
  Status Begin();
  Status Commit();
  // Rolls back an open transaction; harmless when none is open.
  void Rollback();
  bool InTransaction() const;

  // The time every "now" column of this operation is written with.
  TimePoint Now() const;
  FieldCipher& cipher() const;

 private:
  friend class DB;
  explicit Conn(DB* db) : db_(db) {}
  DB* db_;
};

struct DBOptions {
  // How long a statement waits for a lock held by another connection or
  // process before it fails with "database is locked".
  int busy_timeout_ms = 5000;
  // Source of "now" for stored times; the system clock when null. Not owned.
  const Clock* clock = nullptr;
  // Cipher of the encrypted columns; the process-wide machine cipher when
  // null. Not owned.
  FieldCipher* cipher = nullptr;
};

class DB {
 public:
  // Opens (creating when missing) the database file at `path` with mode 0600
  // in WAL mode (synchronous=NORMAL: a commit survives a crash of the
  // program; a power cut may lose the last commits before a checkpoint but
  // never damages the file) with foreign keys on. A missing parent folder is
  // created with mode 0700. Nothing is migrated here. An existing file that
  // cannot be opened, is not a database or records a schema newer than
  // kSchemaVersion is reported as an error and left as it is.
  static Result<std::unique_ptr<DB>> Open(const std::string& path, DBOptions options = {});
  // A private database in memory with foreign keys on; it ends with the
  // handle. `unsaved_notice` is what UnsavedNotice() answers.
  static Result<std::unique_ptr<DB>> OpenInMemory(
      DBOptions options = {}, std::string unsaved_notice = "changes are kept in memory only");

  DB(const DB&) = delete;
  DB& operator=(const DB&) = delete;
  ~DB();

  // Closes the connection. Later calls return kDBClosed; closing twice is
  // harmless. Waits for a running operation to finish.
  Status Close();
  bool IsOpen() const;
  // The file's path; ":memory:" for an in-memory database.
  const std::string& path() const { return path_; }
  // Empty when changes through this handle are saved to its file; otherwise
  // the sentence telling the user why they are not (kNewerVersionNotice when
  // the file was written by a newer version).
  const std::string& UnsavedNotice() const { return unsaved_notice_; }

  // Copies every committed transaction from the WAL into the database file,
  // syncs it and empties the WAL. The stop path calls it after its last
  // write, so nothing committed is left only in the WAL when the program
  // has quit. Waits for a running operation; a reader of another connection
  // may make it fail with "database is locked" after the busy timeout. Does
  // nothing for an in-memory database.
  Status Checkpoint();

  // Runs `fn(Conn&)` with the connection to itself. Returns kDBClosed as the
  // error of fn's result type when the handle is closed.
  template <typename F>
  auto Run(F&& fn) -> std::invoke_result_t<F, Conn&> {
    std::lock_guard lock(mu_);
    if (handle_ == nullptr) return Error{kDBClosed};
    Conn conn(this);
    return std::forward<F>(fn)(conn);
  }

  TimePoint Now() const { return clock_->Now(); }

 private:
  friend class Conn;
  friend class Stmt;
  struct CachedStmt {
    sqlite3_stmt* stmt = nullptr;
    bool in_use = false;
  };
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  DB(std::string path, sqlite3* handle, const DBOptions& options);
  Error LastError() const;
  void FinalizeCache();

  std::string path_;
  std::string unsaved_notice_;
  mutable std::mutex mu_;
  sqlite3* handle_;
  int busy_timeout_ms_;
  const Clock* clock_;
  FieldCipher* cipher_;
  std::unordered_map<std::string, CachedStmt, TextHash, std::equal_to<>> cache_;
};

// Opens the program's database with the default options.
inline Result<std::unique_ptr<DB>> NewDB(const std::string& path) { return DB::Open(path); }

}  // namespace lumivane::storage
