#pragma once

// The updater's files on disk: a per-user folder under the temporary folder
// that only the user can enter, a fresh folder inside it for each download,
// and the update trace log.

#include <string>

#include "common/result.h"

namespace lumivane::updater {

// "$TMPDIR" or "/tmp" when unset or empty.
std::string TempRoot();

// "<tmp_root>/lumivane-update-<uid>", created with mode 0700. A path that is
// not a folder, not ours, or open to others is refused, so another user
// cannot plant files or links where we download.
Result<std::string> UserUpdateDir(const std::string& tmp_root);

// A new, empty folder (mode 0700) inside parent, named prefix + 6 random
// characters.
Result<std::string> MakeFreshDir(const std::string& parent, const std::string& prefix);

// Creates a file that did not exist (O_EXCL, no symbolic links followed) with
// the given mode and returns its open descriptor.
Result<int> CreateNewFile(const std::string& path, int mode);

// The update trace: "lumivane-app-update.log" appended line by line, each
// "[HH:MM:SS] message" in local time; created with mode 0600. Writing never
// fails an operation: every failure is ignored.
class Trace {
 public:
  explicit Trace(std::string path) : path_(std::move(path)) {}
  void AppendTrace(const std::string& message) const;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace lumivane::updater
