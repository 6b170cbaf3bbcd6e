#include "storage/db.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

#include "common/log.h"
#include "storage/field_cipher.h"
#include "storage/schema_version.h"

namespace lumivane::storage {
namespace {

constexpr mode_t kFileMode = 0600;
constexpr mode_t kDirMode = 0700;

Error ErrnoError(const std::string& what, int err) {
  return Error{what + ": " + std::strerror(err)};
}

// Creates every missing folder of `dir` with mode 0700; existing folders are
// left as they are.
Status MakeDirs(const std::filesystem::path& dir) {
  if (dir.empty()) return Ok();
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return Ok();
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    if (auto st = MakeDirs(dir.parent_path()); !st) return st;
  }
  if (::mkdir(dir.c_str(), kDirMode) != 0 && errno != EEXIST) {
    return ErrnoError("mkdir " + dir.string(), errno);
  }
  return Ok();
}

// Creates an empty, owner-only file when none exists, so SQLite (which gives
// its -wal and -shm files the mode of the database file) never makes a
// world-readable database under a permissive umask.
Status CreatePrivateFile(const std::string& path) {
  const int fd =
      ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
  if (fd < 0) {
    if (errno == EEXIST) return Ok();
    return ErrnoError("create " + path, errno);
  }
  ::fchmod(fd, kFileMode);
  ::close(fd);
  return Ok();
}

// Narrows the mode of an existing database and its WAL files to 0600. Only
// regular files are touched.
void RestrictModes(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const std::string p = path + suffix;
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if ((st.st_mode & 0777) != kFileMode) ::chmod(p.c_str(), kFileMode);
  }
}

// A SQLite URI naming the file at `path`: absolute, with the bytes that
// have a meaning in a URI percent-encoded.
std::string FileURI(const std::string& path) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(path, ec);
  if (ec) abs = path;
  std::string out = "file://";
  for (unsigned char c : abs.string()) {
    if (c == '%' || c == '?' || c == '#' || c < 0x20 || c >= 0x7f) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The first column of the first row of `sql` as an integer (0 without a
// row).
Result<int64_t> QueryInt(sqlite3* handle, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(handle, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return Error{sqlite3_errmsg(handle)};
  }
  const int rc = sqlite3_step(stmt);
  const int64_t v = rc == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : 0;
  sqlite3_finalize(stmt);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Error{sqlite3_errmsg(handle)};
  return v;
}

Error SqliteError(sqlite3* db, int busy_timeout_ms) {
  const int code = sqlite3_errcode(db);
  std::string msg = sqlite3_errmsg(db);
  if ((code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED) {
    msg += StrFormat(" (another connection held it for more than %d ms)", busy_timeout_ms);
  }
  return Error{msg};
}

}  // namespace

Result<int> ReadStoredSchemaVersion(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return 0;
    return ErrnoError("stat " + path, errno);
  }
  if (st.st_size == 0) return 0;
  // Without WAL content the file alone holds every commit: opened as
  // immutable, SQLite takes no lock and creates no -wal or -shm file. With
  // WAL content a read-only connection reads through the WAL and, closed
  // without a checkpoint, leaves file and WAL as they were.
  struct stat wal {};
  const bool wal_has_frames = ::stat((path + "-wal").c_str(), &wal) == 0 && wal.st_size > 0;
  const std::string uri = FileURI(path) + (wal_has_frames ? "?mode=ro" : "?immutable=1");
  sqlite3* handle = nullptr;
  int rc = sqlite3_open_v2(uri.c_str(), &handle,
                           SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    Error e{handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(rc)};
    sqlite3_close(handle);
    return e;
  }
  sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  const Result<int64_t> user_version = QueryInt(handle, "PRAGMA user_version");
  const Result<int64_t> has_table = QueryInt(handle,
                                             "SELECT COUNT(*) FROM sqlite_master "
                                             "WHERE type = 'table' AND name = 'migrations'");
  Result<int64_t> recorded = int64_t{0};
  if (has_table && *has_table > 0) {
    recorded = QueryInt(handle, "SELECT COALESCE(MAX(version), 0) FROM migrations");
  }
  sqlite3_close(handle);
  for (const Result<int64_t>* r :
       std::initializer_list<const Result<int64_t>*>{&user_version, &has_table, &recorded}) {
    if (!*r) return r->error();
  }
  const int64_t version = std::max(*user_version, *recorded);
  return static_cast<int>(std::clamp<int64_t>(version, 0, std::numeric_limits<int>::max()));
}

// ---- Stmt ----

Stmt::Stmt(Stmt&& other) noexcept
    : db_(other.db_), stmt_(other.stmt_), cache_slot_(other.cache_slot_) {
  other.stmt_ = nullptr;
}

Stmt::~Stmt() {
  if (stmt_ == nullptr) return;
  if (cache_slot_ != nullptr) {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    *cache_slot_ = false;
  } else {
    sqlite3_finalize(stmt_);
  }
}

Status Stmt::Bind(std::initializer_list<Param> params) {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  int i = 1;
  for (const Param& p : params) {
    int rc = SQLITE_OK;
    switch (p.kind()) {
      case Param::Kind::kNull:
        rc = sqlite3_bind_null(stmt_, i);
        break;
      case Param::Kind::kInt:
        rc = sqlite3_bind_int64(stmt_, i, p.int_value());
        break;
      case Param::Kind::kReal:
        rc = sqlite3_bind_double(stmt_, i, p.real_value());
        break;
      case Param::Kind::kText: {
        const std::string_view s = p.text_value();
        rc = sqlite3_bind_text64(stmt_, i, s.data() == nullptr ? "" : s.data(), s.size(),
                                 SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
      }
    }
    if (rc != SQLITE_OK) return db_->LastError();
    ++i;
  }
  return Ok();
}

Result<bool> Stmt::Step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return db_->LastError();
}

int Stmt::ColumnCount() const { return sqlite3_column_count(stmt_); }
bool Stmt::IsNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
int Stmt::Type(int col) const { return sqlite3_column_type(stmt_, col); }
int64_t Stmt::Int64(int col) const { return sqlite3_column_int64(stmt_, col); }
int Stmt::Int(int col) const { return sqlite3_column_int(stmt_, col); }
double Stmt::Double(int col) const { return sqlite3_column_double(stmt_, col); }
int Stmt::IntIn(int col, int lo, int hi) const {
  return static_cast<int>(std::clamp<int64_t>(Int64(col), lo, hi));
}
double Stmt::RealIn(int col, double lo, double hi, double if_nan) const {
  const double v = Double(col);
  return std::isnan(v) ? if_nan : std::clamp(v, lo, hi);
}
std::string Stmt::Text(int col) const {
  const unsigned char* p = sqlite3_column_text(stmt_, col);
  if (p == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(p),
                     static_cast<size_t>(sqlite3_column_bytes(stmt_, col)));
}

// ---- Conn ----

Result<Stmt> Conn::Prepare(std::string_view sql, Cache cache) {
  if (cache == Cache::kYes) {
    auto it = db_->cache_.find(sql);
    if (it != db_->cache_.end() && !it->second.in_use) {
      it->second.in_use = true;
      return Stmt(db_, it->second.stmt, &it->second.in_use);
    }
    if (it != db_->cache_.end()) cache = Cache::kNo;  // the cached one is busy
  }
  sqlite3_stmt* stmt = nullptr;
  const unsigned flags = cache == Cache::kYes ? SQLITE_PREPARE_PERSISTENT : 0;
  const int rc = sqlite3_prepare_v3(db_->handle_, sql.data(), static_cast<int>(sql.size()), flags,
                                    &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return db_->LastError();
  }
  if (stmt == nullptr) return Error{"empty statement"};
  if (cache == Cache::kYes) {
    auto slot = db_->cache_.emplace(std::string(sql), DB::CachedStmt{stmt, true}).first;
    return Stmt(db_, stmt, &slot->second.in_use);
  }
  return Stmt(db_, stmt, nullptr);
}

Result<int> Conn::Exec(std::string_view sql, std::initializer_list<Param> params) {
  auto stmt = Prepare(sql);
  if (!stmt) return stmt.error();
  if (auto st = stmt->Bind(params); !st) return st.error();
  for (;;) {
    auto row = stmt->Step();
    if (!row) return row.error();
    if (!*row) break;
  }
  return sqlite3_changes(db_->handle_);
}

Status Conn::Begin() {
  auto r = Exec("BEGIN IMMEDIATE");
  if (!r) return r.error();
  return Ok();
}

Status Conn::Commit() {
  auto r = Exec("COMMIT");
  if (!r) return r.error();
  return Ok();
}

void Conn::Rollback() {
  if (InTransaction()) sqlite3_exec(db_->handle_, "ROLLBACK", nullptr, nullptr, nullptr);
}

bool Conn::InTransaction() const { return sqlite3_get_autocommit(db_->handle_) == 0; }

TimePoint Conn::Now() const { return db_->Now(); }
FieldCipher& Conn::cipher() const { return *db_->cipher_; }

// ---- DB ----

DB::DB(std::string path, sqlite3* handle, const DBOptions& options)
    : path_(std::move(path)),
      handle_(handle),
      busy_timeout_ms_(options.busy_timeout_ms),
      clock_(options.clock != nullptr ? options.clock : &SystemClock::Instance()),
      cipher_(options.cipher != nullptr ? options.cipher : &MachineFieldCipher()) {}

DB::~DB() {
  if (auto st = Close(); !st) Logf("close database: %s", st.error().message.c_str());
}

Result<std::unique_ptr<DB>> DB::Open(const std::string& path, DBOptions options) {
  // Checked before anything is written: even switching to WAL rewrites the
  // file's header. A file that cannot be read this way fails (or not) at
  // the real open below, with its own error.
  if (auto stored = ReadStoredSchemaVersion(path); stored && *stored > kSchemaVersion) {
    return Error{StrFormat(
        "failed to open database: it was written by a newer version (schema %d; this build "
        "knows %d) and is left as it is",
        *stored, kSchemaVersion)};
  }
  const std::filesystem::path fs_path(path);
  if (auto st = MakeDirs(fs_path.parent_path()); !st) {
    return Wrap("failed to create db directory", st.error());
  }
  if (auto st = CreatePrivateFile(path); !st) return Wrap("failed to open database", st.error());

  sqlite3* handle = nullptr;
  const int rc =
      sqlite3_open_v2(path.c_str(), &handle,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    Error e{handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(rc)};
    sqlite3_close(handle);
    return Wrap("failed to open database", e);
  }
  sqlite3_extended_result_codes(handle, 1);
  sqlite3_busy_timeout(handle, options.busy_timeout_ms);

  auto fail = [&](const char* step) -> Error {
    Error e = SqliteError(handle, options.busy_timeout_ms);
    sqlite3_close(handle);
    return Wrap(step, e);
  };
  // The pragma answers with a row; the step reads the file's header, so a
  // file that is not a database fails here without being written to.
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(handle, "PRAGMA journal_mode=WAL", -1, &stmt, nullptr) != SQLITE_OK) {
    return fail("failed to set WAL mode");
  }
  const int step = sqlite3_step(stmt);
  sqlite3_finalize(stmt);
  if (step != SQLITE_ROW && step != SQLITE_DONE) return fail("failed to set WAL mode");
  // In WAL mode a commit needs no sync to stay consistent; FULL would sync
  // the WAL on every commit, twice per 30-second tick all day long.
  if (sqlite3_exec(handle, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr) != SQLITE_OK) {
    return fail("failed to set synchronous mode");
  }
  if (sqlite3_exec(handle, "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr) != SQLITE_OK) {
    return fail("failed to enable foreign keys");
  }
  RestrictModes(path);
  return std::unique_ptr<DB>(new DB(path, handle, options));
}

Result<std::unique_ptr<DB>> DB::OpenInMemory(DBOptions options, std::string unsaved_notice) {
  sqlite3* handle = nullptr;
  const int rc =
      sqlite3_open_v2(":memory:", &handle,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    Error e{handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(rc)};
    sqlite3_close(handle);
    return Wrap("failed to open in-memory database", e);
  }
  sqlite3_extended_result_codes(handle, 1);
  if (sqlite3_exec(handle, "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr) != SQLITE_OK) {
    Error e{sqlite3_errmsg(handle)};
    sqlite3_close(handle);
    return Wrap("failed to enable foreign keys", e);
  }
  auto db = std::unique_ptr<DB>(new DB(":memory:", handle, options));
  db->unsaved_notice_ = std::move(unsaved_notice);
  return db;
}

Status DB::Checkpoint() {
  std::lock_guard lock(mu_);
  if (handle_ == nullptr) return Error{kDBClosed};
  if (!unsaved_notice_.empty()) return Ok();
  int log_frames = 0, done_frames = 0;
  const int rc = sqlite3_wal_checkpoint_v2(handle_, nullptr, SQLITE_CHECKPOINT_TRUNCATE,
                                           &log_frames, &done_frames);
  if (rc != SQLITE_OK) return Wrap("checkpoint", LastError());
  return Ok();
}

Status DB::Close() {
  std::lock_guard lock(mu_);
  if (handle_ == nullptr) return Ok();
  FinalizeCache();
  const int rc = sqlite3_close(handle_);
  if (rc != SQLITE_OK) {
    Error e{sqlite3_errmsg(handle_)};
    // Unfinalized statements would keep the connection alive; the handle is
    // still released so later calls fail cleanly instead of using it.
    sqlite3_close_v2(handle_);
    handle_ = nullptr;
    return e;
  }
  handle_ = nullptr;
  return Ok();
}

bool DB::IsOpen() const {
  std::lock_guard lock(mu_);
  return handle_ != nullptr;
}

Error DB::LastError() const { return SqliteError(handle_, busy_timeout_ms_); }

void DB::FinalizeCache() {
  for (auto& [sql, cached] : cache_) sqlite3_finalize(cached.stmt);
  cache_.clear();
}

}  // namespace lumivane::storage
