/*
 * Builds a table from operation names to handlers and runs them for the dashboard. The constructor
 * fills the table; a call then looks up the name, has the arguments checked, and runs the handler,
 * which reads its arguments and passes them to the health service, the popup flows, the cloud link
 * or the updater. Results go back as ordered JSON, with null standing for "done, nothing to
 * report", and failures as errors carrying a message. Calls may arrive on several threads: the
 * table is read without a lock, so it must be complete before the first call, while the reminder
 * log has its own mutex.
 */
#include "app/dashboard_api.h"

#include <algorithm>
#include <cctype>
#include <future>

#include "app/announcement.h"
#include "app/app.h"
#include "app/debug_api.h"
#include "app/history_export.h"
#include "app/op_args.h"
#include "app/update_ops.h"
#include "common/json_text.h"
#include "common/log.h"
#include "common/strings.h"
#include "common/time_util.h"
#include "engine/health_insights.h"
#include "engine/records.h"
#include "platform/autostart.h"
#include "storage/session_repo.h"
#include "updater/updater.h"

namespace lumivane::app {
namespace {

using Json = DashboardAPI::Json;

// How long a change the user made may take to be stored before the call
// answers that it was not confirmed (a locked database gives up after 5 s).
constexpr auto kSaveWait = std::chrono::seconds(15);

// The days of history a view asks for; more than the store keeps readable
// is the caller's mistake, not an empty answer.
Result<int> HistoryDaysArg(const nlohmann::json& args) {
  // IntArg has already refused text and fractions here, so just the upper bound is left to check.
  // Zero passes through.
  auto days = IntArg(args, 0, "days");
  if (!days) return days.error();
  // The limit itself is allowed: with a limit of 3660, a request for 3660 days passes and 3661 is
  // refused.
  if (*days > storage::kMaxHistoryDays)
    return Error{
        StrFormat("argument days must be at most %d (got %d)", storage::kMaxHistoryDays, *days)};
  return *days;
}

// Waits for the background writer to store a change. The caller holds no
// engine lock, so the tick goes on meanwhile.
Status AwaitSaved(std::future<Status> saved) {
  // The future must be valid, since waiting on an empty one is undefined. Running out of time does
  // not cancel the write, so the message speaks of a missing confirmation and not of a failed
  // write. A lock error after 5 s arrives well inside the 15 s and is reported with its own
  // reason.
  if (saved.wait_for(kSaveWait) != std::future_status::ready)
    return Error{"not saved: the database did not confirm the change in time"};
  // The future is ready by now, so get() does not block. It may be called once, which is why the
  // future is taken by value and used up here.
  Status st = saved.get();
  if (!st) return Error{"not saved: " + st.error().message};
  return st;
}

// Json keeps keys in the order they are assigned, so the order of these lines is the order in the
// text the dashboard receives.
Json ProfileJson(const model::Profile& p) {
  Json j;
  j["displayName"] = p.DisplayName;
  j["ageGroup"] = p.AgeGroup;
  j["profession"] = p.Profession;
  j["workStartHour"] = p.WorkStartHour;
  j["workEndHour"] = p.WorkEndHour;
  return j;
}

}  // namespace

// Keeps a reference to the app, which must outlive this object. Registration runs in the body,
// after the members are built, because the handlers capture this and the table is handed on by
// reference.
DashboardAPI::DashboardAPI(App& app)
    : app_(app), updates_(std::make_unique<UpdateOps>(app, updater::BuildConfig())) {
  Register();
}

// Defined here because the header merely declares UpdateOps, and unique_ptr needs the complete
// type to delete it.
DashboardAPI::~DashboardAPI() = default;

// The update handlers go through updates_ at the time of each call, so they use the new object
// without being registered again. The old one is destroyed at once and no lock is taken, so switch
// before update operations can be running.
void DashboardAPI::UseUpdater(const updater::UpdaterConfig& config) {
  updates_ = std::make_unique<UpdateOps>(app_, config);
}

bool DashboardAPI::Has(const std::string& op) const { return ops_.count(op) > 0; }

// Checks run from cheap to specific: the name, the array shape, then the rules for this
// operation's arguments. The handler runs when all three pass, so a refusal here leaves the state
// untouched. The handlers still read their arguments through their own checked helpers.
Result<Json> DashboardAPI::Call(const std::string& op, const nlohmann::json& args) {
  auto it = ops_.find(op);
  if (it == ops_.end()) return Error{"unknown operation " + op};
  if (!args.is_array()) return Error{"arguments must be a JSON array"};
  if (auto st = CheckOperationArguments(op, args); !st) return st.error();
  return it->second(args);
}

// Handlers are stored by assignment, so a name used twice silently replaces the earlier handler.
// Keep names unique across the groups.
void DashboardAPI::Register() {
  RegisterHealthOps();
  RegisterSettingsOps();
  RegisterBreakOps();
  RegisterAppOps();
  AddDebugOperations(app_, ops_);
  AddExportOperations(app_, ops_);
  RegisterCloudOps();
}

// The engine's status, insights, history and learned vector.
void DashboardAPI::RegisterHealthOps() {
  ops_["GetHealthStatus"] = [this](const nlohmann::json&) -> Result<Json> {
    return engine::ToJson(app_.healthService().GetStatus());
  };
  ops_["GetHealthInsights"] = [this](const nlohmann::json&) -> Result<Json> {
    return engine::ToJson(app_.healthService().GetHealthInsights());
  };
  ops_["GetRecentHealthHistory"] = [this](const nlohmann::json& args) -> Result<Json> {
    auto days = HistoryDaysArg(args);
    if (!days) return days.error();
    return engine::ToJson(app_.healthService().GetRecentHealthHistory(*days));
  };
  ops_["GetAnalyticsTrends"] = [this](const nlohmann::json& args) -> Result<Json> {
    auto days = HistoryDaysArg(args);
    if (!days) return days.error();
    return engine::ToJson(app_.healthService().GetAnalyticsTrends(*days));
  };
  ops_["GetBehavioralVector"] = [this](const nlohmann::json&) -> Result<Json> {
    return engine::ToJson(app_.healthService().GetBehavioralVector());
  };
}

// Settings, profile, work hours and do-not-disturb.
void DashboardAPI::RegisterSettingsOps() {
  ops_["GetSettings"] = [this](const nlohmann::json&) -> Result<Json> {
    return ToJson(app_.currentSettings());
  };
  ops_["UpdateSettings"] = [this](const nlohmann::json& args) -> Result<Json> {
    // Indexing a const JSON array past its end is undefined, so the size is tested before args[0]
    // is touched.
    if (args.empty()) return Error{"argument settings is required"};
    return UpdateSettings(args[0]);
  };
  ops_["GetStorageNotice"] = [this](const nlohmann::json&) -> Result<Json> {
    const std::string kind = app_.StorageNotice();
    // An empty kind means there is nothing to tell and becomes null. Otherwise the dashboard gets
    // an object such as {"kind":"newerVersion"}.
    return kind.empty() ? Json(nullptr) : Json{{"kind", kind}};
  };
  ops_["GetUserProfile"] = [this](const nlohmann::json&) -> Result<Json> {
    return ProfileJson(app_.healthService().Profile());
  };
  ops_["SetUserProfile"] = [this](const nlohmann::json& args) -> Result<Json> {
    // All three arguments are read before any is used, so a bad profession cannot leave a new name
    // behind. With several bad ones, the first in argument order is reported.
    auto name = StringArg(args, 0, "displayName");
    auto age = StringArg(args, 1, "ageGroup");
    auto job = StringArg(args, 2, "profession");
    if (!name) return name.error();
    if (!age) return age.error();
    if (!job) return job.error();
    // Waits for the writer's answer before the popup, so the user is not told of an update that
    // failed to save.
    if (auto st = AwaitSaved(app_.healthService().SetProfile(*name, *age, *job)); !st)
      return st.error();
    app_.ShowInfoPopup("👤 Hồ sơ đã cập nhật",
                       "Khuyến nghị sức khỏe sẽ được cá nhân hóa theo hồ sơ mới.");
    return Json(nullptr);
  };
  ops_["SetWorkHours"] = [this](const nlohmann::json& args) -> Result<Json> {
    auto start = IntArg(args, 0, "startHour");
    auto end = IntArg(args, 1, "endHour");
    if (!start) return start.error();
    if (!end) return end.error();
    if (auto st = SetWorkHours(*start, *end); !st) return st.error();
    return Json(nullptr);
  };
  ops_["SetDNDMode"] = [this](const nlohmann::json& args) -> Result<Json> {
    auto mode = StringArg(args, 0, "mode");
    if (!mode) return mode.error();
    SetDNDMode(*mode);
    return Json(nullptr);
  };
}

// Marking breaks, the reminder log and guide, and the test card.
void DashboardAPI::RegisterBreakOps() {
  ops_["RecordReminderAction"] = [this](const nlohmann::json& args) -> Result<Json> {
    auto type = StringArg(args, 0, "actionType");
    auto source = StringArg(args, 1, "source");
    if (!type) return type.error();
    if (!source) return source.error();
    RecordReminderAction(*type, *source);
    return Json(nullptr);
  };
  ops_["GetReminderActionLogs"] = [this](const nlohmann::json&) -> Result<Json> {
    Json list = Json::array();
    for (const auto& l : GetReminderActionLogs()) {
      Json j;
      j["actionType"] = l.actionType;
      j["source"] = l.source;
      j["actionTime"] = l.actionTime;
      list.push_back(std::move(j));
    }
    return list;
  };
  ops_["GetReminderGuide"] = [](const nlohmann::json&) -> Result<Json> {
    return Json(ReminderGuide());
  };
  // Turns a function of a break type into a handler. The function is captured by copy because the
  // handler stays in the table long after this method has returned. The name must match exactly:
  // "eye" is accepted, "Eye" and "posture" are refused.
  auto break_type_op = [](std::function<void(const std::string&)> fn) {
    return [fn](const nlohmann::json& args) -> Result<Json> {
      auto type = StringArg(args, 0, "breakType");
      if (!type) return type.error();
      // Per-type state is keyed by these names; other text is refused before
      // anything is recorded.
      if (std::find(engine::kAllBreakTypes.begin(), engine::kAllBreakTypes.end(), *type) ==
          engine::kAllBreakTypes.end())
        return Error{"unknown break type " + ToJsonText(nlohmann::json(*type))};
      fn(*type);
      return Json(nullptr);
    };
  };
  ops_["MarkBreakTaken"] =
      break_type_op([this](const std::string& t) { app_.flows().MarkBreakTaken(t); });
  ops_["MarkBreakTakenFromDashboard"] =
      break_type_op([this](const std::string& t) { app_.flows().MarkBreakTakenFromDashboard(t); });
  ops_["MarkBreakIgnored"] =
      break_type_op([this](const std::string& t) { app_.flows().MarkBreakIgnored(t); });
  ops_["MarkSittingAndEyeTakenFromDashboard"] = [this](const nlohmann::json&) -> Result<Json> {
    app_.flows().MarkSittingAndEyeTakenFromDashboard();
    return Json(nullptr);
  };
  ops_["DismissAlert"] = [this](const nlohmann::json&) -> Result<Json> {
    app_.flows().DismissAlert();
    return Json(nullptr);
  };
  ops_["TriggerTestNotification"] = [this](const nlohmann::json& args) -> Result<Json> {
    std::string kind;
    // The kind is optional: a missing argument and an empty string both end up as "quick", while a
    // value of another type is an error.
    if (!args.empty()) {
      auto k = StringArg(args, 0, "kind");
      if (!k) return k.error();
      kind = *k;
    }
    if (kind.empty()) kind = "quick";
    if (auto st = app_.flows().tryShowTestNotifier(kind); !st) {
      // The failure is logged as well as returned, so the reason can be found later even if the
      // caller drops it.
      Logf("TriggerTestNotification(%s) skipped: %s", kind.c_str(), st.error().message.c_str());
      return st.error();
    }
    return Json(nullptr);
  };
}

// Updates, the announcement, and the answers to the engine's questions.
void DashboardAPI::RegisterAppOps() {
  ops_["CheckForUpdate"] = [this](const nlohmann::json&) -> Result<Json> {
    return updates_->CheckForUpdate();
  };
  ops_["InstallUpdate"] = [this](const nlohmann::json& args) -> Result<Json> {
    auto url = StringArg(args, 0, "url");
    if (!url) return url.error();
    if (auto st = updates_->InstallUpdate(*url); !st) return st.error();
    return Json(nullptr);
  };
  ops_["CheckAnnouncement"] = [this](const nlohmann::json&) -> Result<Json> {
    return CheckAnnouncement(app_.dataDir());
  };
  ops_["SubmitAppFeedback"] = [this](const nlohmann::json& args) -> Result<Json> {
    auto process = StringArg(args, 0, "processName");
    auto category = StringArg(args, 1, "category");
    if (!process) return process.error();
    if (!category) return category.error();
    // The size test comes first because args[2] must exist before it is read. The value has to be
    // a real JSON boolean; "yes" or 1 is refused, not converted.
    if (args.size() < 3 || !args[2].is_boolean())
      return Error{"argument confirmed must be a boolean"};
    app_.healthService().SubmitAppFeedback(*process, *category, args[2].get<bool>());
    // Sent after the answer has been handed to the engine, so that the status event follows the
    // change.
    app_.EmitStatus();
    return Json(nullptr);
  };
  ops_["SubmitMorningIntervention"] = [this](const nlohmann::json& args) -> Result<Json> {
    auto id = StringArg(args, 0, "promptId");
    auto value = StringArg(args, 1, "value");
    if (!id) return id.error();
    if (!value) return value.error();
    if (args.size() < 3 || !args[2].is_boolean())
      return Error{"argument dismissed must be a boolean"};
    // A refused answer returns here, before the status event below.
    if (auto st = app_.SubmitMorningAnswer(*id, *value, args[2].get<bool>()); !st)
      return st.error();
    app_.EmitStatus();
    return Json(nullptr);
  };
}

// The cloud link: account link, sync status, phone pairing.
void DashboardAPI::RegisterCloudOps() {
  // Wraps a function that needs the cloud link. The link is fetched on each call and not at
  // registration, so the table can be filled before a link exists; until then the operation
  // answers "app not ready".
  auto cloud_op = [this](auto fn) {
    return [this, fn](const nlohmann::json& args) -> Result<Json> {
      CloudLink* cloud = app_.cloud();
      if (!cloud) return Error{"app not ready"};
      return fn(*cloud, args);
    };
  };
  // The cloud link deals in plain nlohmann::json, a different type from the ordered Json used for
  // results, so the value is converted by way of its text. Plain JSON objects are sorted by key,
  // and that sorted order is what carries over.
  auto ordered = [](const nlohmann::json& j) { return Json::parse(j.dump()); };
  ops_["LinkFirebaseUID"] =
      cloud_op([ordered](CloudLink& c, const nlohmann::json& args) -> Result<Json> {
        auto token = StringArg(args, 0, "idToken");
        if (!token) return token.error();
        auto r = c.LinkFirebaseUID(*token);
        if (!r) return r.error();
        return ordered(*r);
      });
  ops_["GetSyncStatus"] = cloud_op([ordered](CloudLink& c, const nlohmann::json&) -> Result<Json> {
    return ordered(c.GetSyncStatus());
  });
  ops_["DisableFirebaseSync"] = cloud_op([](CloudLink& c, const nlohmann::json&) -> Result<Json> {
    if (auto st = c.DisableFirebaseSync(); !st) return st.error();
    return Json(nullptr);
  });
  ops_["StartPairing"] = cloud_op([ordered](CloudLink& c, const nlohmann::json&) -> Result<Json> {
    auto r = c.StartPairing();
    if (!r) return r.error();
    return ordered(*r);
  });
  ops_["GetPairedDevices"] =
      cloud_op([ordered](CloudLink& c, const nlohmann::json&) -> Result<Json> {
        return ordered(c.GetPairedDevices());
      });
  ops_["UnpairDevice"] = cloud_op([](CloudLink& c, const nlohmann::json& args) -> Result<Json> {
    auto id = StringArg(args, 0, "deviceId");
    if (!id) return id.error();
    if (auto st = c.UnpairDevice(*id); !st) return st.error();
    return Json(nullptr);
  });
}

// Parses, switches the system's startup entry, stores, applies and then announces, in that order.
// The steps that can fail come before applySettings, so an error leaves the running settings as
// they were.
Result<Json> DashboardAPI::UpdateSettings(const nlohmann::json& settings) {
  auto parsed = AppSettingsFromJson(settings);
  if (!parsed) return parsed.error();
  AppSettings want = *parsed;
  // "  en-US  " becomes "en-US". Text made of spaces becomes empty and then falls back to "vi-VN",
  // so an empty language is not stored.
  want.Language = TrimSpace(want.Language);
  if (want.Language.empty()) want.Language = "vi-VN";

  const AppSettings current = app_.currentSettings();
  // Remembers whether this call touched the startup entry, so that a failed store undoes that
  // change and nothing else. An unchanged setting skips the system call altogether.
  bool switched_startup = false;
  if (want.StartupEnabled != current.StartupEnabled) {
    if (auto st = platform::setStartupEnabled(want.StartupEnabled); !st) return st.error();
    switched_startup = true;
  }
  if (auto st = app_.StoreSettings(want); !st) {
    if (switched_startup) {
      // Puts the entry back to match the settings still in force. If that fails too, it is logged,
      // and the caller gets the storage error that started it.
      if (auto back = platform::setStartupEnabled(current.StartupEnabled); !back)
        Logf("restore startup setting: %s", back.error().message.c_str());
    }
    return st.error();
  }
  app_.applySettings(want);
  app_.EmitStatus();
  // Answers with what the app now holds, not with the request.
  return ToJson(app_.currentSettings());
}

// Both hours must be 0 to 23, so 24 is refused. Their order is not compared: 22 and 6 pass this
// check. 0 and 0 is stored like other values but shows no popup.
Status DashboardAPI::SetWorkHours(int start_hour, int end_hour) {
  if (start_hour < 0 || start_hour > 23 || end_hour < 0 || end_hour > 23)
    return Error{
        StrFormat("work hours must be between 0 and 23 (got %d and %d)", start_hour, end_hour)};
  // The range check has passed and the change is stored before the popup names the new hours, for
  // example 9 and 18 as "09:00 – 18:00".
  if (auto st = AwaitSaved(app_.healthService().SetWorkHours(start_hour, end_hour)); !st) return st;
  if (start_hour != 0 || end_hour != 0) {
    app_.ShowInfoPopup(
        "⏰ Đã cập nhật giờ làm việc",
        StrFormat("Nhắc nhở thạo thuập theo khối %02d:00 – %02d:00.", start_hour, end_hour));
  }
  return Ok();
}

// The engine takes the mode first, so the two notifications after it see the new state. The mode
// is not checked here and no error comes back; the status is sent even when the engine did not
// know the mode.
void DashboardAPI::SetDNDMode(const std::string& mode) {
  app_.healthService().SetDNDMode(mode);
  app_.OnDNDChanged();
  app_.EmitStatus();
}

void DashboardAPI::RecordReminderAction(std::string action_type, std::string source) {
  if (action_type.empty()) action_type = "unknown";
  if (source.empty()) source = "manual";
  std::tm tm = LocalTm(WallClock::now());
  // The formatted time takes 19 characters and a terminator, so 32 bytes leave room to spare. It
  // is made before the lock, which then covers just the list.
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
  std::lock_guard lock(actionMu_);
  // New entries go in at the front and the oldest fall off the back, so the list stays at 30 or
  // fewer, newest first.
  actionLogs_.push_front({std::move(action_type), std::move(source), when});
  while (actionLogs_.size() > 30) actionLogs_.pop_back();
}

std::vector<ReminderActionLog> DashboardAPI::GetReminderActionLogs() const {
  std::lock_guard lock(actionMu_);
  // The copy is built before the lock is released, so the caller can walk it while other threads
  // go on recording.
  return {actionLogs_.begin(), actionLogs_.end()};
}

// Returns a string literal, valid for the whole run and not to be freed. The times in the text are
// written out by hand, so a change to the engine's intervals has to be repeated here. The text is
// English whatever language is set.
const char* ReminderGuide() {
  return R"(# Lumivane AI — reminder guide

Lumivane watches how you work and reminds you at the right moment, never in the middle of
something that matters.

## The four reminders

- **Stand up (sitting)** — after about 45 minutes of sitting (40 in the early afternoon), earlier
  as the day grows long or for older age groups, later for people whose work needs long focus.
  Idle time away from the keyboard counts against the timer.
- **Rest your eyes (eye)** — after about 20 minutes of screen time: look at something 6 metres
  away for 20 seconds.
- **Breathe (stress)** — after long, uninterrupted, intense work.
- **Drink water** — about every 90 minutes, towards a daily goal that depends on your work.

## When reminders wait

Reminders hold back while you are in a meeting, watching something fullscreen, in deep work,
outside your work hours, or while do-not-disturb is on. A reminder that became critical is
still shown.

## How it learns

Accepting, completing, snoozing or ignoring a reminder is remembered: ignored reminders come
less often for a while, and the wording and timing adapt to what works for you.

## Do not disturb

From the status-bar menu or the dashboard: 30 minutes, 1 hour, or until you turn it off.
)";
}

}  // namespace lumivane::app
