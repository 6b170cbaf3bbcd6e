/*
 * Tells whether another process has a video device open. inotify events on the device folder and
 * on the devices serve only as a hint that something changed; the answer comes from Count, which
 * looks through the open descriptors listed under /proc. Start makes the first count on the
 * caller's thread and then hands State to the thread running Loop, with the atomic in_use as the
 * value InUse reads. The destructor wakes that thread through an eventfd and joins it before State
 * goes away.
 */
#include "platform/desktop/camera_watch.h"

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include "common/log.h"

namespace lumivane::platform {
namespace {

bool IsVideoName(const char* name) { return std::strncmp(name, "video", 5) == 0; }

std::string ReadLink(const std::string& path) {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
  if (n <= 0) return {};
  // readlink adds no terminating zero, so the length has to come from its result.
  return std::string(buf, static_cast<size_t>(n));
}

}  // namespace

// Compares the text of each descriptor's link with the given paths, so they must be spelled as
// /proc shows them. Processes whose descriptors cannot be listed are passed over, and an
// unreadable /proc yields false.
bool AnyOtherProcessHolds(const std::vector<std::string>& paths) {
  if (paths.empty()) return false;
  const std::string self = std::to_string(::getpid());
  DIR* proc = ::opendir("/proc");
  if (!proc) return false;
  bool held = false;
  while (!held) {
    const dirent* p = ::readdir(proc);
    if (!p) break;
    // Process folders are named by number, so entries such as "self" or "meminfo" are skipped, as
    // is this process itself.
    if (p->d_name[0] < '1' || p->d_name[0] > '9' || self == p->d_name) continue;
    const std::string fd_dir = std::string("/proc/") + p->d_name + "/fd";
    DIR* fds = ::opendir(fd_dir.c_str());
    if (!fds) continue;  // another user's process, or gone
    while (const dirent* f = ::readdir(fds)) {
      if (f->d_name[0] == '.') continue;
      const std::string target = ReadLink(fd_dir + "/" + f->d_name);
      if (!target.empty() && std::find(paths.begin(), paths.end(), target) != paths.end()) {
        held = true;
        break;
      }
    }
    ::closedir(fds);
  }
  ::closedir(proc);
  return held;
}

struct CameraWatch::State {
  OnChange on_change;
  std::string dev_dir;
  int inotify = -1;
  int wake = -1;
  int dir_watch = -1;
  std::map<int, std::string> devices;  // watch descriptor → device path
  std::atomic<bool> in_use{false};
  bool reported = false;
  std::thread thread;

  ~State() {
    if (inotify >= 0) ::close(inotify);
    if (wake >= 0) ::close(wake);
  }

  void WatchDevice(const std::string& name) {
    // A path watched already gives its own descriptor again.
    const std::string path = dev_dir + "/" + name;
    // Both close events are needed, as a device may have been opened for reading only or for
    // writing.
    const int wd =
        ::inotify_add_watch(inotify, path.c_str(), IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE);
    if (wd >= 0) devices[wd] = path;
  }

  void WatchExisting() {
    DIR* d = ::opendir(dev_dir.c_str());
    if (!d) return;
    while (const dirent* e = ::readdir(d))
      if (IsVideoName(e->d_name)) WatchDevice(e->d_name);
    ::closedir(d);
  }

  // Works out the state afresh instead of adding up opens and closes, so a device already open at
  // the start is counted too. on_change runs for the first count and then only when the value
  // differs.
  void Count() {
    std::vector<std::string> paths;
    for (const auto& [wd, path] : devices) paths.push_back(path);
    const bool on = AnyOtherProcessHolds(paths);
    const bool changed = !reported || in_use.load() != on;
    in_use = on;
    reported = true;
    if (changed) on_change(on);
  }

  void Loop() {
    // The buffer is read through inotify_event pointers below, which need this alignment.
    alignas(inotify_event) char buf[4096];
    pollfd fds[2] = {{inotify, POLLIN, 0}, {wake, POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        Logf("[desktop] camera watch stopped: %s", std::strerror(errno));
        return;
      }
      // Nothing reads the eventfd, so it stays readable once written; a stop requested during
      // Count is seen at the next poll.
      if (fds[1].revents & POLLIN) return;
      const ssize_t n = ::read(inotify, buf, sizeof buf);
      // The descriptor is non-blocking, so a read with nothing to give returns here and the loop
      // polls again.
      if (n <= 0) continue;
      bool recount = false;
      for (ssize_t at = 0; at < n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
        // Events vary in length, because ev->len covers the name and its zero padding. A 16-byte
        // header with a 16-byte name field for "video0" moves at by 32. It advances before the
        // branches, so that each continue goes on to the next event.
        at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        if (ev->wd == dir_watch) {
          // A new device needs a watch of its own, or its opens and closes would go unnoticed.
          // Folder events about other names cause no recount.
          if (ev->len > 0 && IsVideoName(ev->name) && (ev->mask & IN_CREATE)) WatchDevice(ev->name);
          recount = recount || (ev->len > 0 && IsVideoName(ev->name));
          continue;
        }
        if (ev->mask & IN_IGNORED) {
          // The kernel has already removed this watch, so only the map entry is left to drop.
          devices.erase(ev->wd);  // the device went away
          recount = true;
          continue;
        }
        recount = true;
      }
      // One count serves the whole batch, since each one walks all of /proc.
      if (recount) Count();
    }
  }
};

CameraWatch::CameraWatch(std::unique_ptr<State> state) : state_(std::move(state)) {}

CameraWatch::~CameraWatch() {
  const uint64_t one = 1;
  if (::write(state_->wake, &one, sizeof one) < 0) {
    // The loop also ends when the thread is joined after a failed poll.
  }
  // The thread uses State through a raw pointer, so it must end before state_ is destroyed.
  // Joining also means that a CameraWatch must not be destroyed from within its own on_change.
  if (state_->thread.joinable()) state_->thread.join();
}

bool CameraWatch::InUse() const { return state_->in_use.load(); }

Result<std::unique_ptr<CameraWatch>> CameraWatch::Start(OnChange on_change, std::string dev_dir) {
  auto state = std::make_unique<State>();
  state->on_change = std::move(on_change);
  state->dev_dir = std::move(dev_dir);
  state->inotify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  state->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // On this and the next early return, State's destructor closes whatever was opened.
  if (state->inotify < 0 || state->wake < 0)
    return Error{std::string("watch cameras: ") + std::strerror(errno)};
  // The folder is watched before it is listed, so a device that appears in between is still
  // noticed. One seen both ways gets the same descriptor again and keeps a single map entry.
  state->dir_watch =
      ::inotify_add_watch(state->inotify, state->dev_dir.c_str(), IN_CREATE | IN_DELETE);
  if (state->dir_watch < 0)
    return Error{"watch cameras in " + state->dev_dir + ": " + std::strerror(errno)};
  state->WatchExisting();
  // The first report happens before the thread exists, so on_change runs here on the caller's
  // thread and InUse is valid as soon as Start returns.
  state->Count();
  // Moving the unique_ptr below does not move State itself, so this pointer stays good for the
  // thread.
  State* s = state.get();
  state->thread = std::thread([s] { s->Loop(); });
  return std::unique_ptr<CameraWatch>(new CameraWatch(std::move(state)));
}

}  // namespace lumivane::platform
