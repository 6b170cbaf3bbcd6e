#pragma once

// Where the running program was installed from, which decides how it can be
// updated: an installed tree is "<root>/bin/lumivane" with the marker
// "<root>/share/lumivane/install-kind" ("tree" or "package").

#include <string>

namespace lumivane::updater {

enum class InstallKind {
  kNone,     // not an installed tree (a build folder): hand the download to the desktop
  kTree,     // a tree this user owns: replaced by the update helper
  kPackage,  // owned by the system's package manager or not writable by us
};

struct InstallLayout {
  InstallKind kind = InstallKind::kNone;
  std::string root;  // the tree's folder (kTree, kPackage)
};

// exe: the resolved path of the running program.
InstallLayout DetectInstall(const std::string& exe);

// The running program's path with symbolic links resolved ("" on failure).
std::string RunningExecutable();

}  // namespace lumivane::updater
