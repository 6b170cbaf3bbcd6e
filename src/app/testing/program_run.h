#pragma once

// Test helper: the real program started as a user starts it, in a fresh
// HOME (or the one given), with stdout and stderr in files.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_support.h"

namespace lumivane::testing {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The program's files and processes are polled; 20 ms between looks.
inline constexpr std::chrono::milliseconds kPoll{20};

// One run of the program in a fresh HOME, with stdout and stderr in files.
class ProgramRun {
 public:
  explicit ProgramRun(std::vector<std::string> args,
                      std::map<std::string, std::optional<std::string>> env = {}) {
    env.emplace("HOME", home_.str());
    env.emplace("XDG_DATA_HOME", std::nullopt);
    env.emplace("XDG_CONFIG_HOME", std::nullopt);
    env.emplace("LUMIVANE_DEBUG", std::nullopt);
    pid_ = ::fork();
    if (pid_ == 0) {
      for (const auto& [k, v] : env) {
        if (v)
          setenv(k.c_str(), v->c_str(), 1);
        else
          unsetenv(k.c_str());
      }
      if (!std::freopen(out_path().c_str(), "w", stdout) ||
          !std::freopen(err_path().c_str(), "w", stderr))
        _exit(127);
      std::vector<char*> argv{const_cast<char*>(LUMIVANE_BINARY)};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(LUMIVANE_BINARY, argv.data());
      _exit(127);
    }
  }
  ~ProgramRun() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  pid_t pid() const { return pid_; }
  fs::path out_path() const { return home_.path() / "stdout.log"; }
  fs::path err_path() const { return home_.path() / "stderr.log"; }
  std::string Log() const { return ReadFile(err_path()); }
  bool WaitForLog(const std::string& text,
                  std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
    return Eventually([&] { return Log().find(text) != std::string::npos; }, limit, kPoll);
  }
  // The bridge's port and token from the one stdout line of browser mode.
  bool WaitForDashboard(int* port, std::string* token) const {
    static const std::regex line(R"(Dashboard: http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{32}))");
    std::smatch m;
    bool ok = Eventually(
        [&] {
          const std::string out = ReadFile(out_path());
          if (!std::regex_search(out, m, line)) return false;
          *port = std::stoi(m[1]);
          *token = m[2];
          return true;
        },
        std::chrono::seconds(30), kPoll);
    return ok;
  }
  // Waits for the program's exit; false when it did not end within the limit.
  bool WaitExit(int* status, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    bool ended = Eventually(
        [&] {
          pid_t r = ::waitpid(pid_, status, WNOHANG);
          return r == pid_;
        },
        limit, kPoll);
    if (ended) reaped_ = true;
    return ended;
  }

 private:
  TempDir home_{"lv-run"};
  pid_t pid_ = -1;
  bool reaped_ = false;
};

}  // namespace lumivane::testing
