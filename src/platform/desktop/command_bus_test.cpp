// The command interface over a real dbus-daemon of the test's own: calls
// reach the handler with their arguments, the handler's errors come back
// with its text, the status signal reaches a follower, and a missing or
// departed program reads as "not running".

#include "platform/desktop/command_bus.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/tracker/test_helpers.h"

namespace lumivane::platform {
namespace {

using namespace std::chrono_literals;

// One bus for the whole binary: GDBus keeps the first session connection
// of a process for its life.
bool UsePrivateBus() {
  static testing::PrivateBus* bus = [] {
    auto* b = new testing::PrivateBus();
    if (b->ok()) setenv("DBUS_SESSION_BUS_ADDRESS", b->address().c_str(), 1);
    return b;
  }();
  return bus->ok();
}

std::string UniqueName(const char* test) {
  return std::string("app.lumivane.Test.") + test + ".p" + std::to_string(::getpid());
}

class RecordingHandler final : public CommandHandler {
 public:
  Result<std::string> GetStatus() override {
    Note("GetStatus");
    return std::string(R"({"sittingMinutes":12})");
  }
  Status SetDnd(const std::string& mode) override {
    Note("SetDnd " + mode);
    if (mode == "2h") return Error{"unknown do-not-disturb mode \"2h\""};
    return Ok();
  }
  Status MarkBreakTaken(const std::string& type) override {
    Note("MarkBreakTaken " + type);
    return Ok();
  }
  Status Open() override {
    Note("Open");
    return Ok();
  }
  Result<std::string> Export(const std::string& format, int days) override {
    Note("Export " + format + " " + std::to_string(days));
    return std::string("date,active_minutes\n2026-12-01,90\n");
  }
  std::vector<std::string> calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }

 private:
  void Note(std::string c) {
    std::lock_guard lock(mu_);
    calls_.push_back(std::move(c));
  }
  std::mutex mu_;
  std::vector<std::string> calls_;
};

TEST(CommandBus, CallsReachTheHandlerAndErrorsKeepTheirText) {
  if (!UsePrivateBus()) GTEST_SKIP() << "needs dbus-daemon";
  RecordingHandler handler;
  const std::string name = UniqueName("Calls");
  auto service = CommandService::Start(handler, name);
  ASSERT_TRUE(service) << service.error().message;
  auto client = CommandClient::Connect(name);
  ASSERT_TRUE(client) << client.error().message;

  auto status = client->GetStatus();
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(*status, R"({"sittingMinutes":12})");
  EXPECT_TRUE(client->SetDnd("30m"));
  auto refused = client->SetDnd("2h");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "unknown do-not-disturb mode \"2h\"");
  EXPECT_TRUE(client->MarkBreakTaken("water"));
  EXPECT_TRUE(client->Open());
  auto csv = client->Export("csv", 30);
  ASSERT_TRUE(csv) << csv.error().message;
  EXPECT_EQ(*csv, "date,active_minutes\n2026-12-01,90\n");
  EXPECT_EQ(handler.calls(),
            (std::vector<std::string>{"GetStatus", "SetDnd 30m", "SetDnd 2h",
                                      "MarkBreakTaken water", "Open", "Export csv 30"}));
}

TEST(CommandBus, NobodyOnTheNameIsNotRunningAndASecondOwnerIsRefused) {
  if (!UsePrivateBus()) GTEST_SKIP() << "needs dbus-daemon";
  const std::string name = UniqueName("Owner");
  auto none = CommandClient::Connect(name);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, CommandClient::kNotRunning);

  RecordingHandler first, second;
  auto service = CommandService::Start(first, name);
  ASSERT_TRUE(service) << service.error().message;
  auto again = CommandService::Start(second, name);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "bus name " + name + " is taken");

  // A client connected while the program ran, asking after it left.
  auto client = CommandClient::Connect(name);
  ASSERT_TRUE(client);
  service->reset();
  auto gone = client->GetStatus();
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message, CommandClient::kNotRunning);
  // The name is free again for the next instance.
  auto next = CommandService::Start(second, name);
  EXPECT_TRUE(next) << next.error().message;
}

// The interface shows itself to generic tools (busctl, d-feet, gdbus).
TEST(CommandBus, IsIntrospectable) {
  if (!UsePrivateBus()) GTEST_SKIP() << "needs dbus-daemon";
  RecordingHandler handler;
  const std::string name = UniqueName("Introspect");
  auto service = CommandService::Start(handler, name);
  ASSERT_TRUE(service) << service.error().message;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr);
  GVariant* reply = g_dbus_connection_call_sync(
      bus, name.c_str(), kCommandObjectPath, "org.freedesktop.DBus.Introspectable", "Introspect",
      nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  ASSERT_NE(reply, nullptr);
  const gchar* xml = nullptr;
  g_variant_get(reply, "(&s)", &xml);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
  ASSERT_NE(node, nullptr) << xml;
  GDBusInterfaceInfo* iface = g_dbus_node_info_lookup_interface(node, kCommandInterface);
  ASSERT_NE(iface, nullptr) << xml;
  for (const char* m : {"GetStatus", "SetDnd", "MarkBreakTaken", "Open", "Export"}) {
    SCOPED_TRACE(m);
    EXPECT_NE(g_dbus_interface_info_lookup_method(iface, m), nullptr);
  }
  EXPECT_NE(g_dbus_interface_info_lookup_signal(iface, "StatusChanged"), nullptr);
  g_dbus_node_info_unref(node);
  g_variant_unref(reply);
  g_object_unref(bus);
}

// A follower gets the current status, then every emitted one, and is told
// when the program leaves.
TEST(CommandBus, FollowSeesEachStatusUntilTheProgramLeaves) {
  if (!UsePrivateBus()) GTEST_SKIP() << "needs dbus-daemon";
  RecordingHandler handler;
  const std::string name = UniqueName("Follow");
  auto service = CommandService::Start(handler, name);
  ASSERT_TRUE(service) << service.error().message;
  auto client = CommandClient::Connect(name);
  ASSERT_TRUE(client);

  std::mutex mu;
  std::vector<std::string> seen;
  std::atomic<bool> done{false};
  Status result = Ok();
  std::thread follower([&] {
    result = client->Follow([&](const std::string& json) {
      std::lock_guard lock(mu);
      seen.push_back(json);
      return true;
    });
    done = true;
  });
  auto seen_count = [&] {
    std::lock_guard lock(mu);
    return seen.size();
  };
  auto wait_for = [&](auto cond) {
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         !cond() && std::chrono::steady_clock::now() < deadline;)
      std::this_thread::sleep_for(10ms);
    return cond();
  };
  ASSERT_TRUE(wait_for([&] { return seen_count() >= 1; }));
  // The match rule went to the bus before the first status was asked
  // for, so a status emitted now reaches the follower.
  (*service)->EmitStatusChanged(R"({"sittingMinutes":13})");
  ASSERT_TRUE(wait_for([&] { return seen_count() >= 2; }));
  service->reset();
  ASSERT_TRUE(wait_for([&] { return done.load(); }));
  follower.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, CommandClient::kNotRunning);
  std::lock_guard lock(mu);
  EXPECT_EQ(seen[0], R"({"sittingMinutes":12})");
  EXPECT_EQ(seen[1], R"({"sittingMinutes":13})");
}

}  // namespace
}  // namespace lumivane::platform
