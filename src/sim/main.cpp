// lumivane-sim: replays a scripted day (or weeks) of the health engine in a
// fraction of a second. Script on standard input, JSON lines on standard
// output; see simulator.h and script.h for both formats.

#include <cstring>
#include <iostream>
#include <string>

#include "sim/engine_calls.h"
#include "sim/simulator.h"

namespace {

void Usage(std::ostream& os) {
  os << "usage: lumivane-sim [--summary] [--db PATH] < script.jsonl\n"
        "\n"
        "Runs the health engine against a fake clock and a scripted tracker on a\n"
        "throwaway database, and writes one JSON line per 30-second tick.\n"
        "  --summary  only the alerts and one line of counters per day\n"
        "  --db PATH  start from a copy of this database (PATH is never written)\n"
        "\n"
        "Script lines: {\"start\": ...} first, then {\"ticks\": N, ...}, {\"sleep\": S},\n"
        "{\"answer\": \"taken\"|\"ignored\"|\"snoozed\"}, {\"call\": OP, \"args\": [...]}.\n"
        "Operations:";
  for (const auto& name : lumivane::sim::EngineCallNames()) os << ' ' << name;
  os << "\nExit status: 0 done, 1 database set-up failed, 2 bad input.\n";
}

}  // namespace

int main(int argc, char** argv) {
  lumivane::sim::SimOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--summary") {
      options.summary = true;
    } else if (arg == "--db" && i + 1 < argc) {
      options.db_path = argv[++i];
    } else if (arg == "--help" || arg == "-h") {
      Usage(std::cout);
      return 0;
    } else {
      std::cerr << "lumivane-sim: unknown argument " << arg << "\n";
      Usage(std::cerr);
      return 2;
    }
  }
  std::ios::sync_with_stdio(false);
  return lumivane::sim::RunSimulation(std::cin, std::cout, std::cerr, options);
}
