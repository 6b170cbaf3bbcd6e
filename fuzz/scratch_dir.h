#pragma once

// A fresh folder for one fuzzing process. In memory (/dev/shm) when the
// machine has it: the targets that keep a database there sync it on every
// commit, and a disk makes that the slowest part of each input.

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace lumivane::fuzz {

inline std::filesystem::path ScratchDir(const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path base =
      fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
  fs::path dir = base / ("lv-fuzz-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  return dir;
}

}  // namespace lumivane::fuzz
