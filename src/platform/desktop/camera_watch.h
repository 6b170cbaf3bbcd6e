#pragma once

// Knows when another program uses a camera: some process holds a video
// device (/dev/video*) open. The kernel tells each open and close of a
// device (inotify), and only then are the holders counted again, so a
// camera nobody touches costs nothing.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"

namespace lumivane::platform {

class CameraWatch {
 public:
  // on_change(in_use) runs on the watch's own thread: once with the first
  // state, then at each change.
  using OnChange = std::function<void(bool in_use)>;

  // Watches the video devices in dev_dir (names starting with "video"), and
  // devices added there later. Error: the folder cannot be watched.
  static Result<std::unique_ptr<CameraWatch>> Start(OnChange on_change,
                                                    std::string dev_dir = "/dev");
  ~CameraWatch();
  CameraWatch(const CameraWatch&) = delete;
  CameraWatch& operator=(const CameraWatch&) = delete;

  bool InUse() const;

  struct State;

 private:
  explicit CameraWatch(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Whether a process other than this one holds one of the paths open
// (the processes whose open files this user may read).
bool AnyOtherProcessHolds(const std::vector<std::string>& paths);

}  // namespace lumivane::platform
