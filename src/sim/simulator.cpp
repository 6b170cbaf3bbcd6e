/*
 * Replays a parsed script against a health engine on a simulated clock and writes JSON lines.
 * RunSimulation fixes the time zone and start time, makes a temporary folder, opens storage there
 * on the runner's clock, then calls Setup, Run and Finish in that order. Runner turns a step into
 * changes of the clock and the driver's tracker, and Tick drives the engine, tracks the break card
 * on show and prints the outcome. The engine must be gone before its storage closes, and the
 * folder is removed last.
 */
#include "sim/simulator.h"

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <ostream>

#include "app/storage_session.h"
#include "common/json_text.h"
#include "common/log.h"
#include "common/time_util.h"
#include "engine/testing/day_driver.h"
#include "engine/uuid.h"
#include "learning/observer.h"
#include "sim/engine_calls.h"
#include "sim/script.h"
#include "storage/db.h"

namespace lumivane::sim {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using engine::testing::DayDriver;

// The idle step of 30 in Do(TicksStep) repeats this length, so the two must change together.
constexpr Duration kTick = std::chrono::seconds(30);
// How long a break card waits for its answer before the break-alert flow
// counts it as not taken.
constexpr Duration kAnswerWait = std::chrono::seconds(120);

// A zone name from the system's database: letters, digits and "_+-/", no
// "..", and a file under /usr/share/zoneinfo (or UTC).
bool KnownTimeZone(const std::string& tz) {
  if (tz.empty() || tz.size() > 64 || tz[0] == '/' || tz.find("..") != std::string::npos)
    return false;
  for (char c : tz)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '+' && c != '-' &&
        c != '/')
      return false;
  if (tz == "UTC") return true;
  std::error_code ec;
  return fs::is_regular_file("/usr/share/zoneinfo/" + tz, ec);
}

// "YYYY-MM-DDTHH:MM:SS" in local time, or a full RFC 3339 instant.
std::optional<TimePoint> ParseStartTime(const std::string& text) {
  // %n stores how many characters were read and is not counted in sscanf's result.
  // "2026-3-2T8:00:00" yields six numbers but used = 16, so it is refused.
  int y, mo, d, h, mi, s, used = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &used) !=
          6 ||
      used != 19)
    return std::nullopt;
  if (text.size() > 19) return ParseRFC3339(text);
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  // Kept because mktime rewrites tm. 24:00:00 moves to the next day and a second of 60 to the next
  // minute, so both are refused; the hour is not compared, so a time skipped by a one-hour clock
  // change is accepted as mktime shifts it.
  const std::tm want = tm;
  const std::time_t t = std::mktime(&tm);
  // mktime normalises 2026-02-30 into March: such a date is refused.
  if (t == -1 || tm.tm_mday != want.tm_mday || tm.tm_mon != want.tm_mon || tm.tm_min != want.tm_min)
    return std::nullopt;
  return WallClock::from_time_t(t);
}

// A private folder for the throwaway database, removed on destruction.
class TempDir {
 public:
  explicit TempDir(const std::string& root) {
    std::string base = root;
    if (base.empty()) {
      // Memory-backed when the machine has it: the database is thrown away.
      const char* tmp = getenv("TMPDIR");
      std::error_code ec;
      base = tmp && *tmp                                                           ? tmp
             : fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0 ? "/dev/shm"
                                                                                   : "/tmp";
    }
    std::string tmpl = base + "/lumivane-sim-XXXXXX";
    // mkdtemp fills in the X's in tmpl's own buffer. On failure path_ stays empty, which
    // RunSimulation tests.
    if (mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class Runner {
 public:
  Runner(const Script& script, TimePoint start, std::ostream& out, std::ostream& err, bool summary)
      : script_(script), driver_(start), out_(out), err_(err), summary_(summary) {}

  engine::HealthService& svc() { return *driver_.svc; }
  // Storage is given this clock's address, so the runner must stay in place while storage uses it.
  const Clock& clock() const { return driver_.clock; }

  // Binds the store, then applies what the start line gives; a profile, work hours, settings or
  // learning value left out causes no call, so the engine keeps what it has.
  void Setup(engine::HealthStore* store, learning::AppStore* apps, const std::string& user) {
    const StartStep& s = script_.start;
    driver_.Bind(store, user);
    if (s.classifier)
      svc().SetAppObserver(std::make_unique<learning::Observer>(driver_.clock, apps, user));
    if (s.display_name || s.age_group || s.profession) {
      // SetProfile takes three values at once, so those the script leaves out are filled from the
      // current profile.
      const model::Profile p = svc().Profile();
      svc().SetProfile(s.display_name.value_or(p.DisplayName), s.age_group.value_or(p.AgeGroup),
                       s.profession.value_or(p.Profession));
    }
    if (s.work_hours) svc().SetWorkHours(s.work_hours->first, s.work_hours->second);
    if (s.settings) {
      svc().SetModuleSettings(s.settings->SittingEnabled, s.settings->EyeEnabled,
                              s.settings->StressEnabled, s.settings->WaterEnabled);
      svc().SetMorningEnabled(s.settings->MorningEnabled);
      svc().SetLanguage(s.settings->Language.empty() ? "vi-VN" : s.settings->Language);
    }
    if (s.learning) svc().SetLearningEnabled(*s.learning);
  }

  void Run() {
    // The start time gets a tick of its own: from 08:00:00, a first step of {"ticks": 2} gives
    // lines at 08:00:00, 08:00:30 and 08:01:00.
    Tick();
    for (const Step& step : script_.steps) {
      std::visit([&](const auto& what) { Do(step.line, what); }, step.what);
    }
    if (summary_) EmitDay();
  }

  // Waits for the engine's queued writes; the engine goes before the store.
  void Finish() {
    if (!svc().DrainWrites(std::chrono::minutes(1)))
      err_ << "lumivane-sim: database writes still pending at the end\n";
    driver_.svc.reset();
  }

 private:
  // Includes the offset a DebugTimeSkip call sets, so printed times and the age of a card follow
  // it.
  TimePoint Now() { return driver_.clock.Now() + svc().DebugTimeOffset(); }

  // Fields present overwrite the tracker's state and stay in force for later steps; fields left
  // out keep their last value.
  void Do(int, const TicksStep& t) {
    auto& s = driver_.tracker->state();
    // The script's app becomes the tracker's process, and its title becomes the tracker's app.
    if (t.app) s.process = *t.app;
    if (t.title) s.app = *t.title;
    if (t.category) s.category = *t.category;
    if (t.fullscreen) s.fullscreen = *t.fullscreen;
    if (t.keys_per_min) s.keys = *t.keys_per_min;
    if (t.clicks_per_min) s.clicks = *t.clicks_per_min;
    if (t.idle) {
      away_ = false;
      away_idle_ = 0;
      s.idle = *t.idle;
    } else if (t.idle_away && !away_) {
      // Entered only when not yet away, so a second "away" line goes on counting: two lines of 2
      // ticks give idle 30, 60, 90, 120.
      away_ = true;
      away_idle_ = 0;
    }
    for (int i = 0; i < t.ticks; ++i) {
      driver_.clock.Advance(kTick);
      if (away_) {
        away_idle_ += 30;
        s.idle = away_idle_;
      }
      Tick();
    }
  }

  // The clock jumps in one move with a single tick after it, however long the sleep. Now() is read
  // on both sides of the jump to give the resume event its bounds.
  void Do(int, const SleepStep& sl) {
    const TimePoint from = Now();
    driver_.clock.Advance(std::chrono::seconds(sl.seconds));
    driver_.tracker->state().resume = engine::ResumeEvent{from, Now(), true};
    Tick();
  }

  // Answers an alert from the latest tick; one more tick without an alert, and the answer is
  // skipped with a message though the card may still be open.
  void Do(int line, const AnswerStep& a) {
    if (!last_alert_) {
      err_ << "lumivane-sim: line " << line
           << ": the last tick issued no alert to answer; skipped\n";
      return;
    }
    const engine::BreakType type = last_alert_->Type;
    // Both are cleared, so the card cannot be answered twice and Tick does not lapse it later.
    last_alert_.reset();
    open_alert_.reset();
    driver_.clock.Advance(std::chrono::seconds(a.after_seconds));
    // As the break-alert flow records the card's answer.
    if (std::chrono::seconds(a.after_seconds) >= kAnswerWait) {
      err_ << "lumivane-sim: line " << line << ": the card had lapsed after "
           << std::chrono::duration_cast<std::chrono::seconds>(kAnswerWait).count()
           << " s unanswered; counted as not taken\n";
      Lapse(type);
    } else if (a.answer == "taken") {
      svc().MarkBreakTaken(type);
    } else if (a.answer == "ignored") {
      svc().MarkBreakIgnored(type);
      svc().ClearPendingAlert(type);
    } else {
      svc().MarkBreakSnoozed(type);
      svc().ClearPendingAlert(type);
    }
  }

  void Do(int, const CallStep& c) {
    // A call sees every write of the ticks before it, as a later dashboard
    // read would; without this wait a read races the background writer.
    if (!svc().DrainWrites(std::chrono::minutes(1)))
      err_ << "lumivane-sim: database writes still pending before a call\n";
    Json result = RunEngineCall(svc(), c.op, c.args);
    if (summary_ || result.is_null()) return;
    Json line;
    line["at"] = LocalRFC3339(Now());
    line["call"] = c.op;
    line["result"] = std::move(result);
    out_ << ToJsonText(line) << '\n';
  }

  // The break-alert flow withdraws a card nobody answered and counts it as
  // not taken; the engine then stops holding it as pending.
  void Lapse(const engine::BreakType& type) {
    svc().MarkBreakIgnored(type);
    svc().ClearPendingAlert(type);
  }

  void Tick() {
    // Done before the engine's tick, so that tick no longer finds the old card pending. A card
    // shown at 08:00:00 lapses at 08:02:00, four ticks on.
    if (open_alert_ && Now() - open_alert_->shown >= kAnswerWait) {
      Lapse(open_alert_->type);
      open_alert_.reset();
    }
    const size_t before = driver_.alerts.size();
    driver_.Tick();
    last_alert_.reset();
    const TimePoint now = Now();
    if (driver_.alerts.size() > before) {
      last_alert_ = driver_.alerts.back().alert;
      // A newer card replaces an unanswered one, and the two-minute wait starts again.
      open_alert_ = OpenAlert{last_alert_->Type, now};
    }
    const engine::HealthStatus st = svc().GetStatus();
    if (!summary_) {
      Json line;
      line["at"] = LocalRFC3339(now);
      line["status"] = engine::ToJson(st);
      line["alert"] = last_alert_ ? engine::ToJson(*last_alert_) : Json(nullptr);
      out_ << ToJsonText(line) << '\n';
      return;
    }
    const std::string day = LocalDateString(now);
    // Printed before counters_ is overwritten, and ahead of an alert that belongs to the new day.
    // day_ is empty on the first tick.
    if (!day_.empty() && day != day_) EmitDay();
    day_ = day;
    if (last_alert_) {
      Json line;
      line["at"] = LocalRFC3339(now);
      line["alert"] = engine::ToJson(*last_alert_);
      out_ << ToJsonText(line) << '\n';
    }
    const engine::EngineTimers t = svc().DebugTimers();
    counters_ = Json{{"day", day},
                     {"standCount", st.StandCount},
                     {"eyeBreakCount", st.EyeBreakCount},
                     {"waterCount", st.WaterCount},
                     {"totalWorkMinutes", st.TotalWorkMinutes},
                     {"healthScore", st.HealthScore},
                     {"remindersShown", t.ReminderShown},
                     {"remindersAccepted", t.ReminderAccepted},
                     {"remindersIgnored", t.ReminderIgnored},
                     {"remindersSuppressed", t.ReminderSuppressed}};
  }

  // The counters of the day that just ended (its last tick).
  void EmitDay() {
    // Null until a summary tick fills it, so nothing is printed twice.
    if (!counters_.is_null()) out_ << ToJsonText(counters_) << '\n';
    counters_ = nullptr;
  }

  const Script& script_;
  DayDriver driver_;
  std::ostream& out_;
  std::ostream& err_;
  const bool summary_;
  // The alert of the latest tick, cleared by the next; open_alert_ lasts until the card is
  // answered, lapses or is replaced.
  std::optional<engine::BreakAlert> last_alert_;
  // The card shown last and not answered yet.
  struct OpenAlert {
    engine::BreakType type;
    TimePoint shown;
  };
  std::optional<OpenAlert> open_alert_;
  bool away_ = false;
  int away_idle_ = 0;
  std::string day_;
  Json counters_;
};

Status CopyDatabase(const std::string& from, const std::string& dir) {
  std::error_code ec;
  if (!fs::is_regular_file(from, ec)) return Error{"--db " + from + ": no such database file"};
  const std::string to = dir + "/lumivane.db";
  fs::copy_file(from, to, ec);
  if (ec) return Error{"--db " + from + ": " + ec.message()};
  // A database in WAL mode keeps its newest pages beside the file.
  for (const char* side : {"-wal"}) {
    if (fs::is_regular_file(from + side, ec)) {
      // The copy keeps the suffix so that SQLite finds it next to the copied file.
      fs::copy_file(from + side, to + side, ec);
      if (ec) return Error{"--db " + from + side + ": " + ec.message()};
    }
  }
  // The copy takes over the source's mode, and a read-only source would leave a database that
  // cannot be written.
  fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, ec);
  return Ok();
}

}  // namespace

int RunSimulation(std::istream& in, std::ostream& out, std::ostream& err,
                  const SimOptions& options) {
  auto script = ParseScript(in);
  if (!script) {
    err << "lumivane-sim: " << script.error().message << "\n";
    return 2;
  }
  const StartStep& s = script->start;
  const std::string at_line = "lumivane-sim: line " + std::to_string(script->start_line) + ": ";
  if (!s.tz.empty()) {
    if (!KnownTimeZone(s.tz)) {
      err << at_line << "unknown time zone " << nlohmann::json(s.tz).dump() << "\n";
      return 2;
    }
    // Changes the whole process, and must come before ParseStartTime, whose mktime reads the zone.
    setenv("TZ", s.tz.c_str(), 1);
    tzset();
  }
  const std::optional<TimePoint> start = ParseStartTime(s.start);
  if (!start) {
    err << at_line << "start must be a local time like \"2026-03-02T08:00:00\"\n";
    return 2;
  }

  // Declared before the runner and storage, so it is destroyed after them, on the early returns
  // too.
  TempDir dir(options.temp_root);
  if (dir.path().empty()) {
    err << "lumivane-sim: cannot create a temporary folder for the database\n";
    return 1;
  }
  if (!options.db_path.empty()) {
    if (auto st = CopyDatabase(options.db_path, dir.path()); !st) {
      err << "lumivane-sim: " << st.error().message << "\n";
      return 2;
    }
  }
  engine::SeedUUIDsForThisThread(s.seed);
  Runner runner(*script, *start, out, err, options.summary);
  // The database tells the simulated time too (its "last N days" reads and
  // its stored times).
  app::StorageSession::Started storage = app::StorageSession::Start(dir.path(), &runner.clock());
  if (!storage.session || !storage.session->Store() || storage.user_id.empty()) {
    err << "lumivane-sim: the database could not be set up (see the lines above)\n";
    return 1;
  }
  // A throwaway copy: no need to wait for the disk on every commit.
  if (storage::DB* db = storage.session->Database()) {
    (void)db->Run([](storage::Conn& c) -> Status {
      if (auto r = c.Exec("PRAGMA synchronous=OFF"); !r) return r.error();
      return Ok();
    });
  }
  runner.Setup(storage.session->Store(), storage.session->Apps(), storage.user_id);
  runner.Run();
  // Queued writes are drained and the engine is destroyed while the store still exists.
  runner.Finish();
  storage.session->Close();
  out.flush();
  return 0;
}

}  // namespace lumivane::sim
