#pragma once

// Test helper: a real PulseAudio server of the test's own, with a null
// output ("null", whose monitor is "null.monitor") and a null microphone
// ("mic"), on a socket in a private folder; ended with the object. Also
// runs the sound tools (parecord, pactl) against it.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/test_support.h"

namespace lumivane::testing {

class PulseServer {
 public:
  PulseServer() {
    if (std::system("command -v pulseaudio >/dev/null 2>&1") != 0) return;
    socket_ = dir_.str() + "/native";
    pid_ = ::fork();
    if (pid_ == 0) {
      setenv("HOME", dir_.str().c_str(), 1);
      setenv("XDG_RUNTIME_DIR", dir_.str().c_str(), 1);
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
      unsetenv("DISPLAY");
      if (!std::freopen((dir_.str() + "/server.log").c_str(), "w", stderr)) _exit(127);
      const std::string native = "module-native-protocol-unix auth-anonymous=1 socket=" + socket_;
      execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
             "--use-pid-file=no", "--disable-shm=yes", "-L", native.c_str(), "-L",
             "module-null-sink sink_name=null", "-L", "module-null-source source_name=mic",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    ok_ = Eventually([&] { return std::filesystem::exists(socket_) && Pactl("info") == 0; },
                     std::chrono::seconds(20), std::chrono::milliseconds(50));
  }
  ~PulseServer() {
    for (pid_t p : children_) Stop(p);
    Stop(pid_);
  }
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  bool ok() const { return ok_; }
  // The value of PULSE_SERVER that reaches this server.
  std::string address() const { return "unix:" + socket_; }

  // Runs pactl with args against the server; its exit code.
  int Pactl(const std::string& args) const {
    const std::string cmd = "PULSE_SERVER=" + address() + " pactl " + args + " >/dev/null 2>&1";
    return std::system(cmd.c_str());
  }

  // Starts parecord recording from `source` into /dev/null; it runs until
  // StopRecording or the end of the object.
  pid_t Record(const std::string& source) {
    pid_t p = ::fork();
    if (p == 0) {
      setenv("PULSE_SERVER", address().c_str(), 1);
      if (!std::freopen("/dev/null", "w", stderr)) _exit(127);
      execlp("parecord", "parecord", "-d", source.c_str(), "/dev/null",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    children_.push_back(p);
    return p;
  }
  void StopRecording(pid_t p) {
    Stop(p);
    std::erase(children_, p);
  }

 private:
  static void Stop(pid_t p) {
    if (p <= 0) return;
    ::kill(p, SIGTERM);
    ::waitpid(p, nullptr, 0);
  }

  TempDir dir_{"lv-pulse"};
  std::string socket_;
  pid_t pid_ = -1;
  bool ok_ = false;
  std::vector<pid_t> children_;
};

}  // namespace lumivane::testing
