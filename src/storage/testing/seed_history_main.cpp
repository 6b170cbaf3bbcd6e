// Fills a Lumivane database with generated history, for demonstrations and
// the end-to-end tests:
//   lumivane-seed-history [--] DB_PATH [DAYS]
//   lumivane-seed-history -h | --help
// The database is created and migrated when needed; the local user gets
// DAYS days (default 45) of statistics and break response events before
// today. Exits 0 after writing (or after --help), 2 with the usage for
// wrong arguments (an unknown option included: an argument starting with
// "-" is never taken as a path unless it follows "--"), 1 with a message on
// any other failure.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "storage/db.h"
#include "storage/migrations.h"
#include "storage/settings_repo.h"
#include "storage/testing/history_fixture.h"

namespace {

constexpr int kDefaultDays = 45;
constexpr int kMaxDays = 3650;

void PrintUsage(std::FILE* out, const char* program) {
  std::fprintf(out,
               "usage: %s [--] DB_PATH [DAYS]\n"
               "Fills the database at DB_PATH (created and migrated when needed) with DAYS\n"
               "days of generated history before today (default %d, at most %d).\n"
               "  -h, --help  show this help\n",
               program, kDefaultDays, kMaxDays);
}

// A whole decimal number in [1, kMaxDays], or 0.
int ParseDays(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return 0;
  errno = 0;
  const long v = std::strtol(text.c_str(), nullptr, 10);
  if (errno != 0 || v < 1 || v > kMaxDays) return 0;
  return static_cast<int>(v);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace lumivane;
  const char* program = argc > 0 ? argv[0] : "lumivane-seed-history";
  std::vector<std::string> operands;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && (arg == "-h" || arg == "--help")) {
      PrintUsage(stdout, program);
      return 0;
    } else if (!options_done && arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "%s: unknown option %s\n", program, argv[i]);
      PrintUsage(stderr, program);
      return 2;
    } else {
      operands.emplace_back(arg);
    }
  }
  if (operands.empty() || operands.size() > 2 || operands[0].empty()) {
    PrintUsage(stderr, program);
    return 2;
  }
  storage::testing::HistoryFixtureOptions options;
  options.days = operands.size() == 2 ? ParseDays(operands[1]) : kDefaultDays;
  if (options.days == 0) {
    std::fprintf(stderr, "%s: DAYS must be a whole number from 1 to %d\n", program, kMaxDays);
    PrintUsage(stderr, program);
    return 2;
  }
  options.today = WallClock::now();
  const std::string& path = operands[0];
  auto db = storage::DB::Open(path);
  if (!db) {
    std::fprintf(stderr, "open %s: %s\n", path.c_str(), db.error().message.c_str());
    return 1;
  }
  if (auto st = storage::Migrate(**db); !st) {
    std::fprintf(stderr, "migrate: %s\n", st.error().message.c_str());
    return 1;
  }
  auto user = storage::EnsureLocalUser(**db);
  if (!user) {
    std::fprintf(stderr, "local user: %s\n", user.error().message.c_str());
    return 1;
  }
  auto written = storage::testing::WriteHistoryFixture(**db, user->ID, options);
  if (!written) {
    std::fprintf(stderr, "write history: %s\n", written.error().message.c_str());
    return 1;
  }
  std::printf("%d days, %d events\n", written->day_rows, written->events);
  return 0;
}
