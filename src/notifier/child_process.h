#pragma once

// Starting and killing the popup helper process. The daemon talks to the
// ProcessLauncher interface so tests can stand in a fake helper.

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "common/result.h"

namespace lumivane::notifier {

// One started process. Thread-safe.
class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  virtual pid_t Pid() const = 0;
  // True once the process has ended (noticed by a waiting task).
  virtual bool Exited() const = 0;
  // SIGKILL; does nothing once the process has ended.
  virtual void Kill() = 0;
};

class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;
  // Starts `binary` with `args` (not including the program name).
  virtual Result<std::shared_ptr<ChildProcess>> Start(const std::string& binary,
                                                      const std::vector<std::string>& args) = 0;
};

// The real launcher. The child inherits the environment (without the cloud
// service-account key, which no child needs), gets the null device as its
// standard input, output and error, keeps none of our other descriptors, and
// is killed when this program dies. Its end is noticed by a waiting thread
// and the process is reaped.
class SpawningLauncher final : public ProcessLauncher {
 public:
  SpawningLauncher();
  // Kills children that are still running and waits for every thread.
  ~SpawningLauncher() override;
  SpawningLauncher(const SpawningLauncher&) = delete;
  SpawningLauncher& operator=(const SpawningLauncher&) = delete;

  Result<std::shared_ptr<ChildProcess>> Start(const std::string& binary,
                                              const std::vector<std::string>& args) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The environment variable that holds the cloud service-account key; it is
// removed from every child's environment.
inline constexpr const char* kServiceAccountEnv = "FIREBASE_SERVICE_ACCOUNT";

}  // namespace lumivane::notifier
