/*
 * Finds, fetches and installs a new release. Check reads the manifest and stores a newer one as
 * the current offer; Install accepts a URL only if it matches that offer, then runs Download,
 * CheckArchive and InstallVerified in turn. InstallVerified unpacks next to the installed tree,
 * tries the new program and has LaunchUpdateHelper start a detached script for the swap.
 * TakeFailedUpdate later reports a rollback that was noted on disk. The offer is guarded by mu_,
 * and the atomic installing_ admits one install at a time.
 */
#include "updater/updater.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "common/strings.h"
#include "common/unique_fd.h"
#include "updater/archive_check.h"
#include "updater/fetch.h"
#include "updater/helper_script.h"
#include "updater/process.h"
#include "updater/semver.h"

namespace lumivane::updater {
namespace fs = std::filesystem;
namespace {

constexpr std::int64_t kMaxArchiveBytes = 512LL << 20;
// Left by the update helper when it put the previous version back.
constexpr char kFailureNote[] = "last-update-failed";

std::string Stamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

Status XdgOpen(const std::string& target) { return SpawnDetached({"/usr/bin/xdg-open", target}); }

void RemoveAll(const std::string& path) {
  std::error_code ec;
  if (!path.empty()) fs::remove_all(path, ec);
}

// Takes write permission for others off everything under root (links
// themselves have no mode of their own).
Status DropOthersWrite(const std::string& root) {
  std::error_code ec;
  // An error ends the loop and is reported once below. The iterator does not descend into linked
  // folders, and root itself is not visited, just what lies in it.
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_symlink(ec)) continue;
    const auto perms = it->status(ec).permissions();
    if (ec) break;
    if ((perms & fs::perms::others_write) == fs::perms::none) continue;
    fs::permissions(it->path(), fs::perms::others_write, fs::perm_options::remove, ec);
    if (ec) break;
  }
  if (ec) return Error{"set permissions in " + root + ": " + ec.message()};
  return Ok();
}

// Makes a manifest version of "v0.0.40" comparable with a --version answer of "0.0.40".
std::string Unversioned(std::string v) {
  v = TrimSpace(v);
  if (!v.empty() && v.front() == 'v') v.erase(v.begin());
  return v;
}

}  // namespace

// Unset values get their defaults here, so the other methods can use tmp_root, pid and
// open_with_desktop without testing them.
Updater::Updater(UpdaterConfig config) : config_(std::move(config)) {
  if (config_.tmp_root.empty()) config_.tmp_root = TempRoot();
  if (config_.pid == 0) config_.pid = static_cast<long>(::getpid());
  if (!config_.open_with_desktop) config_.open_with_desktop = XdgOpen;
}

void Updater::AppendTrace(const std::string& message) const {
  // The folder is made (or checked) on each use: nothing is created on disk
  // until the updater has something to say, and a folder replaced meanwhile
  // is refused again.
  auto dir = UserUpdateDir(config_.tmp_root);
  if (dir) Trace(*dir + "/lumivane-app-update.log").AppendTrace(message);
}

// The note is deleted as soon as it has been read, even if its text is then rejected, so that a
// rollback is not reported again. Without a usable folder, a note or a valid version the result is
// empty.
std::optional<std::string> Updater::TakeFailedUpdate() {
  auto dir = UserUpdateDir(config_.tmp_root);
  if (!dir) return std::nullopt;
  const std::string path = *dir + "/" + kFailureNote;
  UniqueFd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!f.Valid()) return std::nullopt;
  char buf[64];
  const ssize_t n = ::read(f.Get(), buf, sizeof buf);
  ::unlink(path.c_str());
  if (n <= 0) return std::nullopt;
  const std::string version = TrimSpace(std::string_view(buf, static_cast<size_t>(n)));
  // Only a version is shown to the user.
  if (!parseSemver(version)) return std::nullopt;
  AppendTrace("InstallUpdate of " + version + " was rolled back; the previous version was kept");
  return version;
}

// Errors stand for a failed fetch, a malformed manifest or a version that does not parse. An
// incomplete manifest is no error: the result comes back as it was constructed.
Result<CheckResult> Updater::Check() {
  const std::string& local = config_.local_version;
  AppendTrace("CheckForUpdate start local=" + local + " manifest=" + config_.manifest_url);
  FetchOptions options;
  options.timeout = config_.timings.check_timeout;
  options.ca_file = config_.ca_file;
  auto body = FetchText(config_.manifest_url, options);
  if (!body) {
    AppendTrace("CheckForUpdate fetch failed: " + body.error().message);
    return Wrap("fetch manifest", body.error());
  }
  auto manifest = ParseManifest(*body);
  if (!manifest) {
    AppendTrace("CheckForUpdate parse failed: " + manifest.error().message);
    return manifest.error();
  }
  CheckResult result;
  if (!manifest->Complete()) {
    AppendTrace("CheckForUpdate manifest incomplete");
    return result;
  }
  auto newer = isNewer(manifest->version, local);
  if (!newer) {
    AppendTrace("CheckForUpdate compare failed remote=" + manifest->version + " local=" + local +
                " err=" + newer.error().message);
    return newer.error();
  }
  result.available = *newer;
  result.version = manifest->version;
  result.url = manifest->url;
  result.notes = manifest->notes;
  AppendTrace("CheckForUpdate done local=" + local + " remote=" + manifest->version +
              " available=" + (*newer ? "true" : "false") + " url=" + manifest->url);
  // The lock covers just the store, not the network fetch. A check that failed or found an
  // incomplete manifest has returned earlier and leaves the previous offer as it was.
  std::lock_guard lock(mu_);
  if (*newer)
    offer_ = *manifest;
  else
    offer_.reset();
  return result;
}

// Returns the archive's path in a fresh folder of its own. Failure removes that folder with
// whatever was written; on success the caller takes it over and must remove it when done.
Result<std::string> Updater::Download(const std::string& url,
                                      const std::function<void(int)>& progress,
                                      std::int64_t max_bytes) {
  auto user_dir = UserUpdateDir(config_.tmp_root);
  if (!user_dir) {
    AppendTrace("Download create temp file failed: " + user_dir.error().message);
    return Wrap("create temp file", user_dir.error());
  }
  auto dir = MakeFreshDir(*user_dir, "download-");
  if (!dir) {
    AppendTrace("Download create temp file failed: " + dir.error().message);
    return Wrap("create temp file", dir.error());
  }
  const std::string dest = *dir + "/lumivane-update.tar.gz";
  AppendTrace("Download start url=" + url + " dest=" + dest);
  auto fd = CreateNewFile(dest, 0600);
  if (!fd) {
    AppendTrace("Download create temp file failed: " + fd.error().message);
    RemoveAll(*dir);
    return Wrap("create temp file", fd.error());
  }

  FetchOptions options;
  options.timeout = config_.timings.download_timeout;
  options.ca_file = config_.ca_file;
  // A max_bytes of 0 means no announced size, so the 512 MiB ceiling applies; an announced 12
  // gives a limit of 12, and 1 GiB is cut to the ceiling.
  options.max_bytes = max_bytes > 0 ? std::min(max_bytes, kMaxArchiveBytes) : kMaxArchiveBytes;
  int last_pct = -1;
  auto last_report = std::chrono::steady_clock::time_point{};
  FetchCallbacks callbacks;
  callbacks.on_head = [this](const FetchedHead& head) {
    AppendTrace("Download response status=" + head.status +
                " length=" + std::to_string(head.length));
  };
  callbacks.on_bytes = [&](std::int64_t done, std::int64_t length) {
    if (length <= 0 || !progress) return;
    // 1,000,000 of 3,000,000 bytes gives 33; the result stays at 100 if more arrives than was
    // announced.
    const int pct = static_cast<int>(std::min<std::int64_t>(done * 100 / length, 100));
    if (pct == last_pct) return;
    // At most one report per interval, so a fast link does not flood the
    // dashboard; the final 100 always goes out.
    const auto now = std::chrono::steady_clock::now();
    if (pct != 100 && now - last_report < config_.timings.progress_interval) return;
    last_pct = pct;
    last_report = now;
    progress(pct);
  };
  auto head = FetchToFile(url, *fd, options, callbacks);
  // Closed before the result is looked at, so the descriptor is released on both paths; a close
  // error can be the first sign of a failed write.
  const bool closed = ::close(*fd) == 0;
  if (!head) {
    // Errors that start with "HTTP " are taken as the server's answer, others as connection
    // trouble. This changes the trace wording, not the result.
    const bool transport = head.error().message.rfind("HTTP ", 0) != 0;
    AppendTrace(std::string(transport ? "Download request failed: " : "Download refused: ") +
                head.error().message);
    RemoveAll(*dir);
    return Wrap("download", head.error());
  }
  if (!closed) {
    AppendTrace("Download write failed: close failed");
    RemoveAll(*dir);
    return Error{"write installer: close failed"};
  }
  struct stat st {};
  if (::stat(dest.c_str(), &st) == 0)
    AppendTrace("Download complete dest=" + dest + " size=" + std::to_string(st.st_size));
  else
    AppendTrace("Download complete stat failed: " + std::string(std::strerror(errno)));
  return dest;
}

// Nothing is downloaded until the URL, the offer and the kind of install have passed. progress
// gets whole percentages during the download; installing is called just before the hand-over to
// the helper or the desktop. On failure the download folder is removed; on success it stays, since
// the archive is still needed there.
Result<InstallOutcome> Updater::Install(const std::string& url,
                                        const std::function<void(int)>& progress,
                                        const std::function<void()>& installing) {
  if (url.empty()) return Error{"no download URL provided"};
  // Once a helper has started, the install is under way until this program
  // has ended: the flag is never cleared then.
  if (installing_.exchange(true)) {
    AppendTrace("InstallUpdate refused url=" + url + ": an update is already being installed");
    return Error{"an update is already being installed"};
  }
  bool helper_started = false;
  // Clears the flag on the return paths that did not start a helper. keep is a reference, so the
  // value set at the end counts when the destructor runs.
  struct Release {
    std::atomic<bool>& flag;
    const bool& keep;
    ~Release() {
      if (!keep) flag = false;
    }
  } release{installing_, helper_started};
  std::optional<Manifest> offer;
  {
    // Works on a copy, so a Check running meanwhile cannot swap the hash, signature or version
    // halfway through the install.
    std::lock_guard lock(mu_);
    offer = offer_;
  }
  // Ties the caller's URL to the manifest whose size, hash and signature the later steps use.
  if (!offer || offer->url != url) {
    AppendTrace("InstallUpdate refused url=" + url + ": not the address of the last update check");
    return Error{"refused: " + url + " is not the address offered by the last update check"};
  }
  if (!IsHttps(url)) {
    AppendTrace("InstallUpdate refused url=" + url + ": not https");
    return Error{"refused: updates are downloaded over https only"};
  }
  const std::string exe = config_.executable.empty() ? RunningExecutable() : config_.executable;
  if (exe.empty()) return Error{"resolve executable: /proc/self/exe cannot be read"};
  const InstallLayout layout = DetectInstall(exe);
  // A packaged install ends here, before the download; failing to open the release page does not
  // change the error.
  if (layout.kind == InstallKind::kPackage) {
    AppendTrace("InstallUpdate: installed by the package manager at " + layout.root);
    if (!config_.release_page.empty()) (void)config_.open_with_desktop(config_.release_page);
    return Error{
        "Lumivane was installed with the system's package manager: update it there "
        "(the release page has been opened in your browser)"};
  }
  // Not a byte more than the manifest announced reaches the disk.
  auto archive = Download(url, progress, offer->size.value_or(0));
  if (!archive) return archive.error();
  const std::string download_dir = fs::path(*archive).parent_path().string();
  if (auto st = CheckArchive(*archive, *offer, config_.public_key); !st) {
    AppendTrace("InstallUpdate verification failed: " + st.error().message);
    RemoveAll(download_dir);
    return Wrap("verify update", st.error());
  }
  AppendTrace("InstallUpdate verified " + *archive + " version=" + offer->version);
  auto outcome = InstallVerified(*offer, layout, *archive, installing);
  if (!outcome) RemoveAll(download_dir);
  // After a hand-over to the desktop this stays false, so another install may be started.
  helper_started = outcome && *outcome == InstallOutcome::kHelperStarted;
  return outcome;
}

// Needs an archive that CheckArchive has accepted, since it runs the unpacked program. The order
// matters: list and check the members, unpack, tighten modes, run --version, then start the
// helper. The installed tree itself is not changed here.
Result<InstallOutcome> Updater::InstallVerified(const Manifest& offer, const InstallLayout& layout,
                                                const std::string& archive,
                                                const std::function<void()>& installing) {
  if (layout.kind == InstallKind::kNone) {
    AppendTrace(
        "LaunchUpdateHelper: not running from an installed tree, opening the archive "
        "for manual install");
    if (installing) installing();
    if (auto st = config_.open_with_desktop(archive); !st)
      return Wrap("launch update helper", st.error());
    return InstallOutcome::kHandedToDesktop;
  }

  // Unpack beside the installed tree, so the swap is a rename on one file system.
  const fs::path tree(layout.root);
  auto staging =
      MakeFreshDir(tree.parent_path().string(), "." + tree.filename().string() + ".new-");
  if (!staging) return Wrap("unpack update", staging.error());
  // Later failures go through here so that the staging folder is removed; Install removes the
  // download folder.
  auto fail = [&](const std::string& step, const Error& e) -> Result<InstallOutcome> {
    AppendTrace("InstallUpdate " + step + " failed: " + e.message);
    RemoveAll(*staging);
    return Wrap(step, e);
  };
  ::chmod(staging->c_str(), 0755);
  // Only files, folders and links that stay inside the tree are unpacked.
  auto listing = RunAndCapture(
      {"/bin/tar", "--list", "--verbose", "--numeric-owner", "--quoting-style=c", "-zf", archive},
      std::chrono::minutes(2));
  if (!listing) return fail("unpack update", listing.error());
  if (auto st = CheckMemberList(*listing); !st) return fail("unpack update", st.error());
  // Modes as the user's umask allows, and nothing writable by others.
  auto untar = RunAndCapture(
      {"/bin/tar", "-xzf", archive, "-C", *staging, "--no-same-owner", "--no-same-permissions"},
      std::chrono::minutes(2));
  if (!untar) return fail("unpack update", untar.error());
  if (auto st = DropOthersWrite(*staging); !st) return fail("unpack update", st.error());
  // The new program must start and be the version the manifest announced.
  auto version = RunAndCapture({*staging + "/bin/lumivane", "--version"}, std::chrono::seconds(20));
  // This also catches a build that cannot run on this system, while the old version is still in
  // place.
  if (!version) return fail("unpack update", version.error());
  if (TrimSpace(*version) != Unversioned(offer.version))
    return fail("unpack update", Error{"the archive holds version " + TrimSpace(*version) +
                                       ", not " + Unversioned(offer.version)});
  if (installing) installing();
  if (auto st = LaunchUpdateHelper(archive, layout.root, *staging, Unversioned(offer.version)); !st)
    return fail("launch update helper", st.error());
  return InstallOutcome::kHelperStarted;
}

// The script goes into the archive's folder and the log is planned there too, so one folder holds
// the session. The helper's inputs travel in the HelperPlan, which HelperScript turns into text.
Status Updater::LaunchUpdateHelper(const std::string& installer, const std::string& tree,
                                   const std::string& new_tree, const std::string& version) {
  const std::string stamp = Stamp();
  const std::string dir = fs::path(installer).parent_path().string();
  HelperPlan plan;
  plan.log_file = dir + "/lumivane-update-" + stamp + ".log";
  plan.installer = installer;
  plan.app_tree = tree;
  plan.install_dir = fs::path(tree).parent_path().string();
  plan.new_tree = new_tree;
  // The unpacked tree's folder name is unique beside the tree while it
  // exists; the old tree's name takes its random part, so two installs in
  // the same second never share one.
  const std::string new_name = fs::path(new_tree).filename().string();
  // ".lumivane.new-a1B2c3" gives "a1B2c3"; the random part holds no dash, so the last dash is the
  // one before it.
  const std::string unique = new_name.substr(new_name.rfind('-') + 1);
  plan.old_tree =
      plan.install_dir + "/." + fs::path(tree).filename().string() + ".old-" + stamp + "-" + unique;
  plan.pid = config_.pid;
  plan.version = version;
  if (auto user_dir = UserUpdateDir(config_.tmp_root))
    plan.failure_note = *user_dir + "/" + kFailureNote;
  plan.relaunch_args = config_.relaunch_args;
  plan.wait_tries = config_.timings.helper_wait_tries;
  plan.start_grace_seconds = config_.timings.helper_start_grace_seconds;
  AppendTrace("LaunchUpdateHelper session=" + stamp + " tree=" + tree + " installer=" + installer);

  const std::string script_path = dir + "/lumivane-update-" + stamp + ".sh";
  auto fd = CreateNewFile(script_path, 0700);
  if (!fd) return Wrap("write update script", fd.error());
  const std::string text = HelperScript(plan);
  size_t off = 0;
  bool ok = true;
  // write may take part of the text or be interrupted; off marks what is already out, so the loop
  // resumes there.
  while (off < text.size()) {
    const ssize_t w = ::write(*fd, text.data() + off, text.size() - off);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      ok = false;
      break;
    }
    off += static_cast<size_t>(w);
  }
  // The descriptor is closed before bash starts, and a close error counts as a failed write, so
  // that an incomplete script is not run.
  if (::close(*fd) != 0) ok = false;
  if (!ok) return Error{"write update script: " + std::string(std::strerror(errno))};
  // Success means the helper was started, not that the swap worked; a rollback shows up later
  // through TakeFailedUpdate.
  if (auto st = SpawnDetached({"/bin/bash", script_path}); !st)
    return Wrap("launch update script", st.error());
  AppendTrace("LaunchUpdateHelper started " + script_path);
  return Ok();
}

}  // namespace lumivane::updater
