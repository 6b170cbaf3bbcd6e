#pragma once

// lumivane-sim: the health engine against a fake clock and a scripted
// tracker, on a throwaway database. Reads a script (see script.h) and writes
// one JSON line per tick:
//   {"at": "<local RFC 3339>", "status": <HealthStatus>, "alert": <BreakAlert or null>}
// and, for calls that return something, {"at": ..., "call": name, "result": ...}.
// With summary, only the alerts ({"at", "alert"}) and one line of counters
// per day ({"day": "YYYY-MM-DD", ...}).

#include <iosfwd>
#include <string>

namespace lumivane::sim {

struct SimOptions {
  bool summary = false;
  // A database to start from; it is copied and the copy is used, so the
  // original is never written. Empty: a fresh database.
  std::string db_path;
  // Where the throwaway database goes; empty: $TMPDIR, else /dev/shm, else
  // /tmp.
  std::string temp_root;
};

// Runs a whole script. Returns the exit status: 0 done, 2 bad input (the
// error names the line; nothing was written to out), 1 the database could
// not be set up.
int RunSimulation(std::istream& script, std::ostream& out, std::ostream& err,
                  const SimOptions& options);

}  // namespace lumivane::sim
