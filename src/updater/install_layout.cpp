#include "updater/install_layout.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/strings.h"

namespace lumivane::updater {
namespace fs = std::filesystem;

InstallLayout DetectInstall(const std::string& exe) {
  InstallLayout layout;
  const fs::path bin = fs::path(exe).parent_path();
  if (bin.filename() != "bin") return layout;
  const fs::path root = bin.parent_path();
  std::ifstream marker(root / "share/lumivane/install-kind");
  if (!marker) return layout;
  std::string kind;
  std::getline(marker, kind);
  kind = TrimSpace(kind);
  layout.root = root.string();
  if (kind == "tree") {
    // The swap renames the tree within its parent folder: both must be ours
    // to write. A tree under a system folder is left to its owner.
    const bool writable =
        ::access(root.c_str(), W_OK) == 0 && ::access(root.parent_path().c_str(), W_OK) == 0;
    layout.kind = writable ? InstallKind::kTree : InstallKind::kPackage;
  } else if (kind == "package") {
    layout.kind = InstallKind::kPackage;
  } else {
    layout.root.clear();
  }
  return layout;
}

std::string RunningExecutable() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return "";
  fs::path resolved = fs::canonical(exe, ec);
  return ec ? exe.string() : resolved.string();
}

}  // namespace lumivane::updater
