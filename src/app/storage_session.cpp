/*
 * Opens the database at start-up, prepares it step by step, then answers storage calls for the
 * engine, the classifier, the message selector and the recommendation flow through one object.
 * Start moves the opened connection into a DbStorageSession, migrates it, ensures the local user
 * and binds that user's id; until then the session's accessors return null. After that its methods
 * mostly forward to storage functions, passing the shared connection. Arm saves are the exception:
 * they queue on a background writer, so Close drains that queue before it checkpoints and closes
 * the connection.
 */
#include "app/storage_session.h"

#include <openssl/sha.h>

#include <filesystem>

#include "common/log.h"
#include "common/tasks.h"
#include "learning/process_catalog.h"
#include "platform/app_paths.h"
#include "storage/apps_repo.h"
#include "storage/db.h"
#include "storage/events_repo.h"
#include "storage/learning_repo.h"
#include "storage/maintenance.h"
#include "storage/migrations.h"
#include "storage/open_store.h"
#include "storage/session_repo.h"
#include "storage/settings_repo.h"

namespace lumivane::app {
namespace {

// The database behind the engine and the application's own records. Every
// call goes to the one connection; after Close every call returns an error.
class DbStorageSession final : public StorageSession,
                               public engine::HealthStore,
                               public learning::AppStore,
                               public RecommendationLog,
                               public learning::ArmStore {
 public:
  // Takes over the connection, which must not be null: the methods dereference db_ without a
  // check.
  explicit DbStorageSession(std::unique_ptr<storage::DB> db) : db_(std::move(db)) {}

  // Not tied to a bound user, unlike Database(): Start needs the connection to migrate and to find
  // the user in the first place.
  storage::DB& db() { return *db_; }
  // Switches the accessors on. An empty id leaves them returning null, so callers see the same
  // state as when no user could be ensured.
  void BindUser(const std::string& user_id) {
    user_id_ = user_id;
    has_user_ = !user_id.empty();
  }

  // StorageSession
  engine::HealthStore* Store() override { return has_user_ ? this : nullptr; }
  storage::DB* Database() override { return has_user_ ? db_.get() : nullptr; }
  RecommendationLog* Recommendations() override { return has_user_ ? this : nullptr; }
  learning::AppStore* Apps() override { return has_user_ ? this : nullptr; }

  // learning::AppStore
  Result<model::AppPattern> LoadAppPattern(const std::string& process_name) override {
    return storage::LoadAppPattern(*db_, process_name);
  }
  Status SaveAppPattern(const model::AppPattern& p) override {
    return storage::SaveAppPattern(*db_, p);
  }
  Result<std::optional<model::AppClassification>> LoadAppClassification(
      const std::string& process_name) override {
    // The result has two layers, so a caller can tell a failed read (error) from a read that
    // yielded no classification (empty optional).
    return storage::LoadAppClassification(*db_, process_name);
  }
  Status SaveAppClassification(const model::AppClassification& c) override {
    return storage::SaveAppClassification(*db_, c);
  }
  learning::ArmStore* Arms() override { return has_user_ ? this : nullptr; }

  // learning::ArmStore: a failed read starts without arms; a failed save
  // keeps the arm in memory only.
  Result<std::vector<model::BanditArm>> LoadArms() override {
    // The interface passes no user, so the id from BindUser picks whose arms are read.
    return storage::LoadBanditArms(*db_, user_id_);
  }
  void SaveArm(const model::BanditArm& arm) override {
    // The job runs after SaveArm has returned, so arm and user are copied into it; a captured
    // reference to arm could dangle by then. Only this is held as a pointer, which is why the
    // writer must finish before db_ is destroyed. The save's status is dropped because no caller
    // is left to receive it.
    arm_writer_.Post([this, arm, user = user_id_] {
      (void)storage::SaveBanditArm(*db_, user, arm.ArmID, arm.PoolKey, arm.VariantIdx,
                                   arm.ContextKey, arm.Alpha, arm.Beta, arm.TotalShown);
    });
  }

  // RecommendationLog: failures are logged and the flow goes on without a
  // record.
  Result<std::string> CreateRecommendation(const std::string& trigger_reason,
                                           const std::string& suggested_type,
                                           const std::string& quantity_unit,
                                           double quantity) override {
    // The user is the bound one, and the last two arguments are the same for every recommendation
    // created here. An error goes back to the caller, whereas AddRecommendationAction returns
    // nothing and has to log its own.
    return storage::CreateRecommendation(*db_, user_id_, trigger_reason, suggested_type,
                                         quantity_unit, quantity, "notifier", true);
  }
  void AddRecommendationAction(const std::string& id, const std::string& action_type,
                               const std::string& action_value) override {
    if (auto st = storage::AddRecommendationAction(*db_, id, action_type, action_value); !st)
      Logf("AddRecommendationAction: %s", st.error().message.c_str());
  }
  Status SaveSettings(const std::string& user_id, const model::Settings& s) override {
    return storage::SaveSettings(*db_, user_id, s);
  }
  // The order matters: queued arm saves need an open connection, and the checkpoint must come
  // after them to include their rows. The wait ends after 10 seconds so that a stuck write cannot
  // hold up shutdown forever; a save that runs after the close gets an error, which its job
  // discards.
  void Close() override {
    if (!arm_writer_.Drain(std::chrono::seconds(10))) Log("SaveBanditArm: writes still pending");
    // The last writes move from the write-ahead log into the file itself, so
    // the next start (or a copy of the folder) finds them there.
    if (auto st = db_->Checkpoint(); !st) Logf("DB checkpoint: %s", st.error().message.c_str());
    // Runs even when the checkpoint failed, so the connection is closed either way.
    if (auto st = db_->Close(); !st) Logf("DB close: %s", st.error().message.c_str());
  }

  // engine::HealthStore
  Result<model::Profile> LoadProfile(const std::string& user_id) override {
    // The HealthStore calls that need a user take the id from the caller and do not consult
    // user_id_; binding only decides whether Store() hands this object out.
    return storage::LoadProfile(*db_, user_id);
  }
  Status SaveProfile(const std::string& user_id, const model::Profile& p) override {
    return storage::SaveProfile(*db_, user_id, p);
  }
  Result<model::Settings> LoadSettings(const std::string& user_id) override {
    return storage::LoadSettings(*db_, user_id);
  }
  Result<model::HealthSession> LoadHealthSession(const std::string& user_id) override {
    return storage::LoadHealthSession(*db_, user_id);
  }
  Status SaveHealthSession(const std::string& user_id, const model::HealthSession& s) override {
    return storage::SaveHealthSession(*db_, user_id, s);
  }
  Result<model::BehaviorProfile> LoadBehaviorProfile(const std::string& user_id) override {
    return storage::LoadBehaviorProfile(*db_, user_id);
  }
  // Returns a plain vector instead of a Result, so the caller gets no error to check.
  model::BehavioralVector LoadBehavioralVector(const std::string& user_id) override {
    return storage::LoadBehavioralVector(*db_, user_id);
  }
  Result<std::optional<model::MorningPromptRef>> LatestMorningPromptEvent(
      const std::string& user_id) override {
    // Narrows the full event to the four fields of MorningPromptRef. A failed read stays an error
    // and a missing event stays an empty optional, so the caller can tell the two apart.
    auto ev = storage::LoadLatestMorningPromptEvent(*db_, user_id);
    if (!ev) return ev.error();
    if (!ev->has_value()) return std::optional<model::MorningPromptRef>();
    // The first star opens the Result, the second the optional; both are valid only after the two
    // checks above. The reference points into ev, and the ref returned below is built from its
    // fields before ev goes out of scope.
    const model::MorningPromptEvent& e = **ev;
    return std::optional<model::MorningPromptRef>(
        model::MorningPromptRef{e.ID, e.PromptDate, e.ShownAt, e.ActivationCheckedAt});
  }
  Result<std::vector<model::BreakResponseEvent>> LoadRecentBreakResponseEventsForType(
      const std::string& user_id, const std::string& break_type, int days) override {
    return storage::LoadRecentBreakResponseEventsForType(*db_, user_id, break_type, days);
  }
  Result<std::optional<model::DailyHealthStat>> LoadDailyStatsForDate(
      const std::string& user_id, const std::string& date) override {
    return storage::LoadDailyStatsForDate(*db_, user_id, date);
  }
  Result<std::vector<model::DailyHealthStat>> LoadRecentDailyHealthStats(const std::string& user_id,
                                                                         int limit) override {
    return storage::LoadRecentDailyHealthStats(*db_, user_id, limit);
  }
  Result<std::vector<model::HourlyBreakStat>> LoadHourlyBreakPatterns(const std::string& user_id,
                                                                      int days) override {
    return storage::LoadHourlyBreakPatterns(*db_, user_id, days);
  }
  // Six int parameters stand in a row, then two doubles, then two more ints. Swapping two of the
  // same type still compiles, so keep this order in step with the storage function when adding a
  // counter.
  Status UpsertDailyStats(const std::string& user_id, const std::string& stat_date,
                          int active_minutes, int stand_count, int eye_break_count, int water_count,
                          int shown_count, int accept_count, double wellness_score,
                          double avg_accept_latency_sec, int ignore_count,
                          int suppressed_count) override {
    return storage::UpsertDailyStats(*db_, user_id, stat_date, active_minutes, stand_count,
                                     eye_break_count, water_count, shown_count, accept_count,
                                     wellness_score, avg_accept_latency_sec, ignore_count,
                                     suppressed_count);
  }
  Status LogSittingAlert(const std::string& user_id, int sitting_minutes,
                         const std::string& risk_level) override {
    return storage::LogSittingAlert(*db_, user_id, sitting_minutes, risk_level);
  }
  Status LogEyeAlert(const std::string& user_id, int screen_minutes,
                     const std::string& strain_level) override {
    return storage::LogEyeAlert(*db_, user_id, screen_minutes, strain_level);
  }
  Status CreateBreakResponseEvent(const model::BreakResponseEvent& e) override {
    return storage::CreateBreakResponseEvent(*db_, e);
  }
  Status RecordBreakResponseOutcome(const std::string& event_id, bool success,
                                    TimePoint checked_at) override {
    return storage::RecordBreakResponseOutcome(*db_, event_id, success, checked_at);
  }
  Status RecordBreakResponseAction(const std::string& event_id, const std::string& action_taken,
                                   const std::string& action_value, double latency_sec,
                                   TimePoint acted_at) override {
    return storage::RecordBreakResponseAction(*db_, event_id, action_taken, action_value,
                                              latency_sec, acted_at);
  }
  Status SaveBehavioralVector(const model::BehavioralVector& v) override {
    return storage::SaveBehavioralVector(*db_, v);
  }
  Status SaveBehaviorProfile(const std::string& user_id, const std::string& break_type,
                             int duration_sec, int steps) override {
    return storage::SaveBehaviorProfile(*db_, user_id, break_type, duration_sec, steps);
  }
  // The caller chooses the id and must keep it: the action and outcome calls below take only an
  // id, not a user or a date.
  Status CreateMorningPromptEvent(const std::string& id, const std::string& user_id,
                                  const std::string& prompt_date, const std::string& prompt_type,
                                  const std::string& prompt_mood, const std::string& template_id,
                                  TimePoint shown_at) override {
    return storage::CreateMorningPromptEvent(*db_, id, user_id, prompt_date, prompt_type,
                                             prompt_mood, template_id, shown_at);
  }
  Status RecordMorningPromptAction(const std::string& id, const std::string& action_taken,
                                   const std::string& action_value, double latency_sec,
                                   TimePoint acted_at) override {
    return storage::RecordMorningPromptAction(*db_, id, action_taken, action_value, latency_sec,
                                              acted_at);
  }
  Status RecordMorningPromptOutcome(const std::string& id, bool success,
                                    TimePoint checked_at) override {
    return storage::RecordMorningPromptOutcome(*db_, id, success, checked_at);
  }
  Result<std::vector<model::MorningPromptEvent>> LoadRecentMorningPromptEvents(
      const std::string& user_id, int days) override {
    return storage::LoadRecentMorningPromptEvents(*db_, user_id, days);
  }

 private:
  // Close ends the connection but keeps this object, so a late call still has something to call
  // and gets an error back.
  std::unique_ptr<storage::DB> db_;
  // Used for arms and recommendations, whose interfaces carry no user id.
  std::string user_id_;
  // Stays false when Start returns early because the migration or the user step failed; the five
  // accessors then return null.
  bool has_user_ = false;
  // Arm saves, in order, off the selector's lock. Declared last: it finishes
  // its jobs before the connection goes.
  SerialExecutor arm_writer_;
};

// Returns the digest as lowercase hex: 32 bytes become 64 characters. The length is passed along,
// so text needs no terminating NUL and may be empty.
std::string Sha256Hex(std::string_view text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * sizeof digest);
  for (unsigned char b : digest) {
    // High half first: 0x3c gives index 3, then 12, so "3c". The byte is unsigned, which keeps the
    // shifted value within 0 to 15.
    out += kHex[b >> 4];
    out += kHex[b & 0xf];
  }
  return out;
}

}  // namespace

// Parses the text first, so a malformed catalogue returns before the database is touched. The
// digest covers the raw text rather than the parsed entries, so an edit that leaves the version
// alone still yields a new digest.
void SeedProcessCatalog(storage::DB& db, std::string_view catalog_text) {
  auto seed = learning::LoadSeedAppClassifications(catalog_text);
  if (!seed) {
    Logf("LoadSeedAppClassifications: %s", seed.error().message.c_str());
    return;
  }
  auto applied = storage::SeedAppClassificationsVersioned(db, "process_catalogs", seed->version,
                                                          Sha256Hex(catalog_text), seed->entries);
  // Three outcomes: an error is logged, true means the seed was applied and is logged with its
  // entry count, and false passes silently.
  if (!applied) {
    Logf("SeedAppClassificationsVersioned: %s", applied.error().message.c_str());
  } else if (*applied) {
    Logf("Applied process catalog seed: version=%s entries=%zu", seed->version.c_str(),
         seed->entries.size());
  }
}

void SeedProcessCatalog(storage::DB& db) {
  SeedProcessCatalog(db, learning::BuiltInProcessCatalog());
}

// How far start-up got shows in the result. A folder or open failure leaves session null; a failed
// migration or user step gives a session without a user id; a failed settings load gives a session
// and a user but no settings. Callers have to check each part separately.
StorageSession::Started StorageSession::Start(const std::string& data_dir, const Clock* clock) {
  Started out;
  const std::string path = (std::filesystem::path(data_dir) / "lumivane.db").string();
  // The folder comes first because the database file is opened inside it.
  if (auto st = platform::EnsurePrivateDir(data_dir); !st) {
    Logf("DB open failed (%s) — running in-memory only", st.error().message.c_str());
    return out;
  }
  storage::DBOptions db_options;
  db_options.clock = clock;
  // A file written by a newer version is left as it is: OpenStore answers an
  // in-memory database then, and says so in the log.
  auto opened = storage::OpenStore(path, db_options);
  if (!opened) {
    Logf("DB open failed (%s) — running in-memory only", opened.error().message.c_str());
    return out;
  }
  auto session = std::make_unique<DbStorageSession>(std::move(*opened));
  // Refers to the DB object on the heap, so it stays valid when the session pointer is moved into
  // out on the next line.
  storage::DB& db = session->db();
  out.session = std::move(session);
  // The move left session null, so the concrete type is recovered from out. The cast is valid
  // because the object was created as a DbStorageSession just above; BindUser is not part of the
  // StorageSession interface.
  auto* s = static_cast<DbStorageSession*>(out.session.get());

  // Precedes the steps below, which work on the migrated schema. On failure the session is still
  // returned, without a user, so the caller can close it.
  if (auto st = storage::Migrate(db); !st) {
    Logf("DB migrate: %s", st.error().message.c_str());
    return out;
  }
  auto user = storage::EnsureLocalUser(db);
  if (!user) {
    Logf("EnsureLocalUser: %s", user.error().message.c_str());
    return out;
  }
  out.user_id = user->ID;
  // Binding comes before the remaining steps, so a failure in one of them still leaves the
  // accessors usable.
  s->BindUser(out.user_id);

  SeedProcessCatalog(db);

  // The three default steps are independent: one failure is logged and the next still runs. They
  // come before LoadSettings so that a first start has settings to load.
  if (auto st = storage::EnsureDefaultProfile(db, out.user_id); !st)
    Logf("EnsureDefaultProfile: %s", st.error().message.c_str());
  if (auto st = storage::EnsureDefaultSettings(db, out.user_id); !st)
    Logf("EnsureDefaultSettings: %s", st.error().message.c_str());
  if (auto st = storage::EnsureDefaultBehaviorProfile(db, out.user_id); !st)
    Logf("EnsureDefaultBehaviorProfile: %s", st.error().message.c_str());

  // Without settings there is no RetentionDays, so a failed load skips the pruning too rather than
  // deleting rows by a guessed limit.
  auto settings = storage::LoadSettings(db, out.user_id);
  if (!settings) {
    Logf("LoadSettings: %s", settings.error().message.c_str());
    return out;
  }
  // Set before the pruning, so a maintenance failure does not cost the caller its settings.
  out.settings = *settings;
  auto pruned = storage::RunMaintenance(db, out.user_id, settings->RetentionDays);
  // Logs only when something was deleted: 0 break events and 3 arms print a line, 0 and 0 print
  // nothing.
  if (!pruned) {
    Logf("RunMaintenance: %s", pruned.error().message.c_str());
  } else if (pruned->BreakEventsDeleted > 0 || pruned->BanditArmsDeleted > 0) {
    Logf("storage maintenance: pruned %d break events, %d stale bandit arms",
         pruned->BreakEventsDeleted, pruned->BanditArmsDeleted);
  }
  return out;
}

}  // namespace lumivane::app
