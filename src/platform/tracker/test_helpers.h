#pragma once

// Test helpers: a private D-Bus daemon, a stand-in for logind that emits
// PrepareForSleep on it, and a scoped environment variable.

#include <gio/gio.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace lumivane::platform::testing {

// A dbus-daemon of the test's own, ended with the object. ok() is false when
// dbus-daemon is not installed or did not start.
class PrivateBus {
 public:
  PrivateBus() {
    FILE* out =
        popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r");
    if (!out) return;
    char line[512];
    if (fgets(line, sizeof line, out)) address_ = Chomp(line);
    if (fgets(line, sizeof line, out)) pid_ = static_cast<pid_t>(std::stol(Chomp(line)));
    pclose(out);
  }
  ~PrivateBus() {
    if (pid_ > 0) kill(pid_, SIGTERM);
  }
  bool ok() const { return !address_.empty() && pid_ > 0; }
  const std::string& address() const { return address_; }

 private:
  static std::string Chomp(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s.empty() ? "0" : s;
  }
  std::string address_;
  pid_t pid_ = 0;
};

// A client on the bus; with `own_logind_name` it first takes the name
// org.freedesktop.login1, as logind does on the system bus.
class LogindStandIn {
 public:
  LogindStandIn(const std::string& address, bool own_logind_name) {
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!connection_ || !own_logind_name) return;
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.login1", 4u /* do not queue */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply) {
      guint32 result = 0;
      g_variant_get(reply, "(u)", &result);
      owns_name_ = result == 1;  // primary owner
      g_variant_unref(reply);
    }
  }
  ~LogindStandIn() {
    if (connection_) {
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
  }
  bool connected() const { return connection_ != nullptr; }
  bool owns_name() const { return owns_name_; }

  // Emits PrepareForSleep and waits until the bus has routed it.
  bool EmitPrepareForSleep(bool sleeping) {
    if (!connection_) return false;
    if (!g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/login1",
                                       "org.freedesktop.login1.Manager", "PrepareForSleep",
                                       g_variant_new("(b)", sleeping ? TRUE : FALSE), nullptr))
      return false;
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetId", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (!reply) return false;
    g_variant_unref(reply);
    return true;
  }

 private:
  GDBusConnection* connection_ = nullptr;
  bool owns_name_ = false;
};

// Sets (or with nullptr unsets) an environment variable for the life of the
// object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

// True when an executable of that name is on PATH.
inline bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

}  // namespace lumivane::platform::testing
