// Fills a Lumivane database with generated history, for demonstrations and
// the end-to-end tests:
//   lumivane-seed-history DB_PATH [DAYS]
// The database is created and migrated when needed; the local user gets
// DAYS days (default 45) of statistics and break response events before
// today. Exits 1 with a message on any failure.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "storage/db.h"
#include "storage/migrations.h"
#include "storage/settings_repo.h"
#include "storage/testing/history_fixture.h"

int main(int argc, char** argv) {
  using namespace lumivane;
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s DB_PATH [DAYS]\n", argv[0]);
    return 2;
  }
  storage::testing::HistoryFixtureOptions options;
  options.days = argc == 3 ? std::atoi(argv[2]) : 45;
  if (options.days < 1 || options.days > 3650) {
    std::fprintf(stderr, "DAYS must be between 1 and 3650\n");
    return 2;
  }
  options.today = WallClock::now();
  auto db = storage::DB::Open(argv[1]);
  if (!db) {
    std::fprintf(stderr, "open %s: %s\n", argv[1], db.error().message.c_str());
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
