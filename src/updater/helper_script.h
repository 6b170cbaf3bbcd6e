#pragma once

// The update helper: a bash script that outlives the program. It waits for
// the program's process to end, swaps the installed tree for the unpacked
// new one by renaming, starts the new version and keeps the old tree until
// the new one has kept running for a grace period; otherwise it puts the old
// tree back and starts it.

#include <string>
#include <vector>

namespace lumivane::updater {

struct HelperPlan {
  std::string log_file;                    // the helper's own log
  std::string installer;                   // the verified archive (removed after success)
  std::string app_tree;                    // the installed tree, replaced in place
  std::string install_dir;                 // the folder that holds app_tree
  std::string new_tree;                    // the unpacked new tree, beside app_tree
  std::string old_tree;                    // where the old tree waits until the new one runs
  long pid = 0;                            // the process to wait for (the running program)
  std::vector<std::string> relaunch_args;  // passed to the new program
  std::string version;                     // the version being installed
  std::string failure_note;                // written with version on a roll-back
  int wait_tries = 60;                     // checks of pid, every 0.5 s
  double start_grace_seconds = 5;          // the new program must still run after this
};

// 'text' for bash, with every ' written as '\''.
std::string ShellQuote(const std::string& text);

// The script's full text; every value of the plan is set at its top as a
// single-quoted word.
std::string HelperScript(const HelperPlan& plan);

}  // namespace lumivane::updater
