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
  // in WAL mode with foreign keys on. A missing parent folder is created
  // with mode 0700. Nothing is migrated here. An existing file that cannot be
  // opened or is not a database is reported as an error and left as it is.
  static Result<std::unique_ptr<DB>> Open(const std::string& path, DBOptions options = {});

  DB(const DB&) = delete;
  DB& operator=(const DB&) = delete;
  ~DB();

  // Closes the connection. Later calls return kDBClosed; closing twice is
  // harmless. Waits for a running operation to finish.
  Status Close();
  bool IsOpen() const;
  const std::string& path() const { return path_; }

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
