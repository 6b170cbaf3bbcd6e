// What the phone link costs while the program runs in the background: the
// real program in browser mode (run it under scripts/with-display.sh so the
// activity tracker watches a display), first without the cloud, then linked
// to a stand-in cloud in this process with no phone present. Each run
// settles, then its CPU (the program and its helper, % of one core) and the
// cloud requests it made are measured over the same window.
//   cloud_idle_measure [--settle S] [--measure S]

#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "cloud/testing/fake_cloud.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A file that cannot be opened reads as an empty string, so TreeTicks counts a process that is
// gone as 0 and Start simply polls again.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// user + system CPU ticks of a process and its direct children.
long TreeTicks(pid_t pid) {
  auto ticks = [](pid_t p) -> long {
    std::string stat = ReadFile("/proc/" + std::to_string(p) + "/stat");
    // The command name stands in parentheses and may itself hold spaces or a ')', so the split is
    // made at the last one; two characters further on begins field 3, the state.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    // Counting starts at 3 to match the kernel's field numbers: 14 is user time and 15 is system
    // time.
    for (int i = 3; i <= 15 && in >> field; ++i) {
      if (i == 14) utime = std::stol(field);
      if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
  };
  long sum = ticks(pid);
  // The list is that of the main thread, and ticks does not descend, so grandchildren are not
  // added.
  std::istringstream kids(
      ReadFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
  for (pid_t c; kids >> c;) sum += ticks(c);
  return sum;
}

// A port of 0 means that no dashboard line was found; main takes that as a failed start.
struct Run {
  pid_t pid = -1;
  fs::path home;
  int port = 0;
  std::string token;
};

Run Start(bool with_cloud, const std::string& service_account) {
  Run r;
  r.home = fs::temp_directory_path() /
           ("lv-cloud-measure-" + std::to_string(getpid()) + (with_cloud ? "-on" : "-off"));
  fs::remove_all(r.home);
  fs::create_directories(r.home);
  std::fflush(stdout);  // the child must not print what is buffered here
  r.pid = fork();
  // These environment changes happen in the child alone, so clearing the cloud for the first run
  // leaves the parent's exported settings in place for the second.
  if (r.pid == 0) {
    setenv("HOME", r.home.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("LUMIVANE_DEBUG");
    if (with_cloud)
      setenv("FIREBASE_SERVICE_ACCOUNT", service_account.c_str(), 1);
    else
      lumivane::cloud::testing::FakeCloud::ClearEnvironment();
    std::freopen((r.home / "stdout.log").c_str(), "w", stdout);
    std::freopen((r.home / "stderr.log").c_str(), "w", stderr);
    execl(LUMIVANE_BINARY, LUMIVANE_BINARY, "--browser", static_cast<char*>(nullptr));
    // Reached only when execl fails; _exit skips the exit handlers and stream buffers copied from
    // the parent.
    _exit(127);
  }
  static const std::regex line(R"(Dashboard: http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{32}))");
  // At 50 ms a pass, 600 passes give the program about 30 seconds to print its address. The log is
  // read afresh each time, and a half-written line does not match because all 32 token digits are
  // required.
  for (int i = 0; i < 600 && r.port == 0; ++i) {
    std::smatch m;
    const std::string out = ReadFile(r.home / "stdout.log");
    if (std::regex_search(out, m, line)) {
      r.port = std::stoi(m[1]);
      r.token = m[2];
    } else {
      std::this_thread::sleep_for(50ms);
    }
  }
  return r;
}

nlohmann::json Call(const Run& r, const std::string& op, const nlohmann::json& args) {
  httplib::Client client("127.0.0.1", r.port);
  client.set_read_timeout(30, 0);
  auto res = client.Post("/api/call/" + op, {{"Authorization", "Bearer " + r.token}}, args.dump(),
                         "application/json");
  if (!res) return {{"error", "no answer"}};
  // Parsing without exceptions turns a malformed body into a discarded value instead of ending the
  // measurement.
  return nlohmann::json::parse(res->body, nullptr, false);
}

void Stop(Run& r) {
  // After a failed fork pid is -1, and kill(-1) would signal every process the user may signal.
  // Waiting for the exit also comes before the home directory is removed from under the program.
  if (r.pid > 0) {
    kill(r.pid, SIGTERM);
    waitpid(r.pid, nullptr, 0);
  }
  fs::remove_all(r.home);
}

}  // namespace

int main(int argc, char** argv) {
  int settle = 40, measure = 90;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--settle")
      settle = std::atoi(argv[i + 1]);
    else if (flag == "--measure")
      measure = std::atoi(argv[i + 1]);
  }
  lumivane::cloud::testing::FakeCloud cloud;
  cloud.ExportEnvironment();
  const long hz = sysconf(_SC_CLK_TCK);
  std::printf("| run | CPU %% of a core | cloud requests in %d s |\n|---|---|---|\n", measure);
  for (bool with_cloud : {false, true}) {
    Run r = Start(with_cloud, cloud.ServiceAccountJSON());
    if (r.port == 0) {
      std::fprintf(stderr, "the program did not start:\n%s\n",
                   ReadFile(r.home / "stderr.log").c_str());
      Stop(r);
      return 1;
    }
    if (with_cloud) {
      const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
      const auto linked =
          Call(r, "LinkFirebaseUID", {cloud.MintIDToken("measure-user", now - 5, now + 3600)});
      std::fprintf(stderr, "LinkFirebaseUID: %s\n", linked.dump().c_str());
    }
    // Start-up work and the uploads that follow linking should be over before the first readings,
    // or they would count as idle cost.
    std::this_thread::sleep_for(std::chrono::seconds(settle));
    const long t0 = TreeTicks(r.pid);
    const int q0 = cloud.DataRequests() + cloud.TokenGrants();
    std::this_thread::sleep_for(std::chrono::seconds(measure));
    const long t1 = TreeTicks(r.pid);
    const int q1 = cloud.DataRequests() + cloud.TokenGrants();
    // With 100 ticks a second, 45 ticks over 90 s give 100 * 45 / 100 / 90 = 0.5 % of a core.
    std::printf("| %s | %.3f | %d |\n", with_cloud ? "phone link on, no phone" : "phone link off",
                100.0 * static_cast<double>(t1 - t0) / static_cast<double>(hz) / measure,
                with_cloud ? q1 - q0 : 0);
    std::fflush(stdout);
    if (with_cloud)
      std::fprintf(stderr, "GetSyncStatus: %s\n",
                   Call(r, "GetSyncStatus", nlohmann::json::array()).dump().c_str());
    Stop(r);
  }
  return 0;
}
