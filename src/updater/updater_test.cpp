/*
 * Runs the updater end to end against a local HTTPS release server, with real openssl, tar and
 * signing-tool runs, and checks what is left on disk. The suite builds one signed 0.0.40 archive;
 * each test then gets its own folder with an installed 0.0.39 tree and a config pointing at both.
 * A typical test publishes a manifest, calls Check so that an offer exists, calls Install, and
 * then reads the tree, the marker written by started programs and the trace log. The server is
 * shared between tests, so what it serves has to be set again before each one.
 */
#include "updater/updater.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "common/test_support.h"
#include "updater/archive_check.h"
#include "updater/helper_script.h"
#include "updater/process.h"
#include "updater/testing/release_server.h"

// POSIX leaves this declaration to the program. StartProgram passes it on so that the child gets
// this process's environment.
extern char** environ;

namespace lumivane::updater {
namespace {
namespace fs = std::filesystem;
using lumivane::testing::Eventually;
using lumivane::testing::TempDir;
using testing::ReleaseServer;

std::string ReadAll(const fs::path& p) { return testing::ReadFileText(p.string()); }

// A failed tool marks the test as failed but does not stop it: the caller goes on with an empty
// string, so later failures may only be consequences of the first one.
std::string RunTool(const std::vector<std::string>& argv) {
  auto r = RunAndCapture(argv, std::chrono::seconds(60));
  EXPECT_TRUE(r) << (r ? "" : r.error().message);
  return r ? *r : "";
}

// Strips every trailing line break, so "abc\r\n" becomes "abc"; breaks inside the text stay.
std::string TrimLine(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

void MakeTree(const fs::path& root, const std::string& version, const std::string& marker,
              const std::string& kind = "tree") {
  testing::MakeTestTree(root.string(), version, marker, kind);
}

// A release and the installed program it replaces, served by a stand-in
// release server with a signing key made for the test.
class UpdaterTest : public ::testing::Test {
 protected:
  // Made once for the suite: the release server with its authority, the
  // signing keys and the signed release archive.
  struct Release {
    // Declared first and therefore destroyed last: the keys and the archive live in this folder,
    // and the server is gone before it is removed.
    TempDir scratch;
    ReleaseServer server;
    fs::path dir, archive_path;
    std::string public_key, archive;
  };
  // Filled by SetUpTestSuite rather than at program start. GoogleTest builds each test object
  // after that, which is why the fixture's server reference can bind through this pointer.
  static inline Release* release_ = nullptr;

  static void SetUpTestSuite() {
    release_ = new Release;
    Release& r = *release_;
    r.dir = r.scratch.path();
    RunTool({"/usr/bin/openssl", "genpkey", "-algorithm", "ed25519", "-out",
             (r.dir / "key.pem").string()});
    // A second key whose public half never reaches a config. Signing with it gives a well-formed
    // signature that must still be refused.
    RunTool({"/usr/bin/openssl", "genpkey", "-algorithm", "ed25519", "-out",
             (r.dir / "other.pem").string()});
    r.public_key =
        TrimLine(RunTool({LUMIVANE_SIGN_RELEASE, "--public-key", (r.dir / "key.pem").string()}));
    // The 0.0.40 tree with some incompressible weight, so the download takes
    // many chunks. Its program writes to the marker of whichever test runs.
    const fs::path tree = r.dir / "release";
    // The variable's name is stored as it stands, because the archive is built once, before any
    // test has a marker path. SetUp sets the variable, and the started program finds it in the
    // environment it inherits.
    MakeTree(tree, "0.0.40", "$LUMIVANE_TEST_MARKER");
    // The fixed seed gives the same 1,048,576 bytes on every run, as the standard defines this
    // generator's output exactly.
    std::mt19937 rng(7);
    std::string weight(1 << 20, '\0');
    for (auto& c : weight) c = static_cast<char>(rng());
    // The temporary stream is closed at the end of this statement, so the whole file is on disk
    // before tar reads it.
    std::ofstream(tree / "share/lumivane/weight.bin", std::ios::binary) << weight;
    r.archive_path = r.dir / "lumivane-0.0.40.tar.gz";
    // Packing "." from inside the tree names the members "./bin/..." without the folder's own
    // name, so they unpack straight into whatever folder becomes the new tree.
    RunTool({"/bin/tar", "-czf", r.archive_path.string(), "-C", tree.string(), "."});
    r.archive = ReadAll(r.archive_path);
  }

  static void TearDownTestSuite() {
    delete release_;
    release_ = nullptr;
  }

  void SetUp() override {
    // This comes first because nothing below works without the shared release and a listening
    // server; a failure here skips the test body.
    ASSERT_TRUE(release_ && server.ok());
    dir = scratch.path();
    marker = dir / "started";
    setenv("LUMIVANE_TEST_MARKER", marker.c_str(), 1);
    fs::create_directories(dir / "tmp");
    // A copy for this test. The archive and manifest are served anew below because an earlier test
    // may have left altered ones at the same addresses.
    archive = release_->archive;
    archive_url = server.Url("/releases/lumivane-0.0.40.tar.gz");
    server.Serve("/releases/lumivane-0.0.40.tar.gz", archive);
    PublishManifest(archive_url, "key.pem");

    tree = dir / "opt/lumivane";
    MakeTree(tree, "0.0.39", marker.string());
    config.manifest_url = server.Url("/version_linux_x86_64.json");
    config.local_version = "0.0.39";
    config.public_key = release_->public_key;
    config.release_page = "https://lumivane.app/download";
    config.ca_file = server.CaFile();
    config.tmp_root = (dir / "tmp").string();
    // The place of this path decides how Install proceeds: inside an installed tree the helper
    // replaces it, while other tests point it at a build folder or a package tree.
    config.executable = (tree / "bin/lumivane").string();
    config.relaunch_args = {"--startup"};
    // Shortens the default 5 seconds the new version must keep running, which the tests would
    // otherwise wait out before the old tree goes.
    config.timings.helper_start_grace_seconds = 0.3;
    // Records the target and reports success, so no test opens anything on the real desktop.
    config.open_with_desktop = [this](const std::string& target) {
      std::lock_guard lock(opened_mu);
      opened.push_back(target);
      return Ok();
    };
  }

  void TearDown() override {
    // Catches a program left behind when an assertion ended the test early. The check matters:
    // kill with -1 would signal every process this user may signal.
    if (program > 0) {
      ::kill(program, SIGKILL);
      ::waitpid(program, nullptr, 0);
    }
    testing::StopStarted(marker.string());
  }

  // Signs the archive file as published and serves the manifest for url.
  void PublishManifest(const std::string& url, const std::string& key,
                       const std::string& prefix = "") {
    // The tool signs the archive file on disk, not the body being served, so a test can serve
    // other bytes under an honest manifest. The prefix goes only into the served copy; the
    // manifest member stays plain JSON that a test can parse and edit.
    manifest = RunTool({LUMIVANE_SIGN_RELEASE, (release_->dir / key).string(),
                        release_->archive_path.string(), "0.0.40", url, "Faster reminders"});
    server.Serve("/version_linux_x86_64.json", prefix + manifest);
  }

  // The running program the helper waits for.
  void StartProgram() {
    // Writable arrays, since posix_spawn takes its arguments as non-const char pointers. The 60
    // seconds also limit how long a forgotten child could live.
    char arg0[] = "/bin/sleep", arg1[] = "60";
    char* argv[] = {arg0, arg1, nullptr};
    ASSERT_EQ(posix_spawn(&program, "/bin/sleep", nullptr, nullptr, argv, environ), 0);
    // An Updater takes its config by value, so StartProgram must run before the Updater is built,
    // or the helper would be told to wait for another process.
    config.pid = program;
  }

  void ExpectTreeUntouched() {
    // Three traces would betray an install: a changed program, a second folder beside the tree, or
    // a marker from a started program.
    EXPECT_NE(ReadAll(tree / "bin/lumivane").find("0.0.39"), std::string::npos);
    for (const auto& e : fs::directory_iterator(tree.parent_path()))
      EXPECT_EQ(e.path(), tree) << "left beside the tree: " << e.path();
    EXPECT_FALSE(fs::exists(marker)) << "a program was started";
    // Nothing of the refused download is kept.
    for (const auto& e : fs::recursive_directory_iterator(dir / "tmp"))
      if (!e.is_directory() || e.path().parent_path() != dir / "tmp") {
        // Folders directly under tmp are passed over, but any file, and any folder further down,
        // must be the log. So tmp/lumivane-update-1000 is accepted and a download folder left
        // inside it is reported.
        EXPECT_EQ(e.path().filename(), "lumivane-app-update.log") << e.path();
      }
  }

  std::string TraceLog() {
    // The private folder carries the effective user id, for example lumivane-update-1000, and lies
    // below the configured tmp_root.
    return ReadAll(dir / "tmp" / ("lumivane-update-" + std::to_string(::geteuid())) /
                   "lumivane-app-update.log");
  }

  TempDir scratch;
  ReleaseServer& server = release_->server;
  fs::path dir, marker, tree;
  std::string archive, archive_url, manifest;
  UpdaterConfig config;
  // Holds -1 whenever there is no child to end; tests put it back after waitpid, because the
  // system may then give the old number to another process.
  pid_t program = -1;
  std::mutex opened_mu;
  std::vector<std::string> opened;
};

TEST_F(UpdaterTest, CheckOffersANewerSignedRelease) {
  // The three bytes are a UTF-8 byte order mark, which the manifest reader has to accept in front
  // of the JSON.
  PublishManifest(archive_url, "key.pem", "\xEF\xBB\xBF");
  Updater updater(config);
  auto r = updater.Check();
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(r->available);
  EXPECT_EQ(r->version, "0.0.40");
  EXPECT_EQ(r->url, archive_url);
  EXPECT_EQ(r->notes, "Faster reminders");

  const std::string trace = TraceLog();
  EXPECT_NE(
      trace.find("] CheckForUpdate start local=0.0.39 manifest=" + config.manifest_url + "\n"),
      std::string::npos)
      << trace;
  EXPECT_NE(trace.find("] CheckForUpdate done local=0.0.39 remote=0.0.40 available=true url=" +
                       archive_url + "\n"),
            std::string::npos)
      << trace;
  struct stat st {};
  ASSERT_EQ(::stat((dir / "tmp" / ("lumivane-update-" + std::to_string(::geteuid()))).c_str(), &st),
            0);
  // The mask drops the file type bits and leaves the permissions: the folder, and below it the
  // log, are open to their owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((dir / "tmp" / ("lumivane-update-" + std::to_string(::geteuid())) /
                    "lumivane-app-update.log")
                       .c_str(),
                   &st),
            0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(UpdaterTest, CheckAnswersAndErrors) {
  struct Case {
    const char* name;
    std::string body;
    bool available;
    std::string error_prefix;  // "" = no error
  };
  // An equal version or a missing field is an ordinary "not available", while an unreadable
  // version or body is an error. Only the start of an error is given, so the parser's own wording
  // may vary.
  const Case cases[] = {
      {"same version", R"({"version":"0.0.39","url":"https://h/a","sha256":"a","signature":"b"})",
       false, ""},
      {"empty url", R"({"version":"0.0.40","url":"","sha256":"a","signature":"b"})", false, ""},
      {"unsigned", R"({"version":"0.0.40","url":"https://h/a"})", false, ""},
      {"pre-release", R"({"version":"1.0.0-rc1","url":"https://h/a","sha256":"a","signature":"b"})",
       false, "invalid version \"1.0.0-rc1\""},
      {"not json", "<html>Service Unavailable</html>", false, "parse manifest: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.Serve("/version_linux_x86_64.json", c.body);
    // A new Updater for each case, so that no remembered offer carries over.
    Updater updater(config);
    auto r = updater.Check();
    if (c.error_prefix.empty()) {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(r->available, c.available);
    } else {
      ASSERT_FALSE(r);
      // Searching backwards from position 0 can match only at the very start, so this is a "starts
      // with" test.
      EXPECT_EQ(r.error().message.rfind(c.error_prefix, 0), 0u) << r.error().message;
    }
  }
  EXPECT_NE(TraceLog().find("CheckForUpdate manifest incomplete"), std::string::npos);

  // A missing manifest and a server the build does not trust.
  UpdaterConfig missing = config;
  missing.manifest_url = server.Url("/nope.json");
  auto r = Updater(missing).Check();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "fetch manifest: HTTP 404 Not Found");
  UpdaterConfig untrusted = config;
  // The server is the same as before; only the authority file differs, so the failure comes from
  // setting up the connection and not from the answer.
  untrusted.ca_file = "/nonexistent-ca.pem";
  r = Updater(untrusted).Check();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message.rfind("fetch manifest: ", 0), 0u);
}

TEST_F(UpdaterTest, InstallReplacesTheTreeAndStartsTheNewVersion) {
  StartProgram();
  // Without spacing, each new percentage can be reported, which the check for at least two reports
  // below depends on.
  config.timings.progress_interval = std::chrono::milliseconds(0);
  Updater updater(config);
  ASSERT_TRUE(updater.Check());
  std::vector<int> progress;
  int installing = 0;
  auto outcome = updater.Install(
      archive_url, [&](int pct) { progress.push_back(pct); },
      [&] {
        // Runs inside Install, and so proves the order: the download has reported 100 before the
        // installing step is announced.
        ++installing;
        EXPECT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), 100);
      });
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(*outcome, InstallOutcome::kHelperStarted);
  EXPECT_EQ(installing, 1);
  ASSERT_GE(progress.size(), 2u);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  // Together with the sorted check this means strictly rising: 10, 10, 20 is sorted but fails
  // here.
  EXPECT_EQ(std::adjacent_find(progress.begin(), progress.end()), progress.end());
  EXPECT_EQ(progress.back(), 100);
  // Nothing moves while the program runs.
  EXPECT_NE(ReadAll(tree / "bin/lumivane").find("0.0.39"), std::string::npos);

  ::kill(program, SIGTERM);
  ::waitpid(program, nullptr, 0);
  // The child has been reaped, which frees its pid for the helper's wait to end; TearDown must not
  // signal that number any more.
  program = -1;
  // The space after the version keeps a longer one such as 0.0.400 from matching.
  ASSERT_TRUE(Eventually([&] { return ReadAll(marker).find("0.0.40 ") != std::string::npos; },
                         std::chrono::seconds(20)));
  EXPECT_NE(ReadAll(tree / "bin/lumivane").find("0.0.40"), std::string::npos);
  EXPECT_TRUE(fs::exists(tree / "share/lumivane/weight.bin"));
  // The old tree goes once the new version has kept running.
  ASSERT_TRUE(Eventually(
      [&] {
        for (const auto& e : fs::directory_iterator(tree.parent_path()))
          if (e.path() != tree) return false;
        return true;
      },
      std::chrono::seconds(20)));
  const std::string trace = TraceLog();
  EXPECT_NE(trace.find("Download response status=200 OK length=" + std::to_string(archive.size())),
            std::string::npos)
      << trace;
  EXPECT_NE(trace.find("LaunchUpdateHelper session="), std::string::npos);
}

// A second click (another tab) while the program waits to quit is refused;
// a second program's updater gets as far as its own helper, which leaves
// the tree to the first. One new version is installed and started once.
TEST_F(UpdaterTest, OneInstallAtATime) {
  StartProgram();
  Updater updater(config);
  ASSERT_TRUE(updater.Check());
  auto first = updater.Install(archive_url, nullptr, nullptr);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(*first, InstallOutcome::kHelperStarted);
  // The first call has already returned, yet the refusal stands, because a started helper keeps
  // the install open for the rest of the process.
  auto again = updater.Install(archive_url, nullptr, nullptr);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "an update is already being installed");

  // The installing flag belongs to one Updater, so this second object is not stopped by it and
  // plays the part of another program. Its success below means only that its helper was started.
  Updater other(config);
  ASSERT_TRUE(other.Check());
  auto second = other.Install(archive_url, nullptr, nullptr);
  ASSERT_TRUE(second) << second.error().message;

  ::kill(program, SIGTERM);
  ::waitpid(program, nullptr, 0);
  program = -1;
  // Both helpers are done once only the tree is left beside it.
  ASSERT_TRUE(Eventually(
      [&] {
        for (const auto& e : fs::directory_iterator(tree.parent_path()))
          if (e.path() != tree) return false;
        return ReadAll(marker).find("0.0.40 ") != std::string::npos;
      },
      std::chrono::seconds(30)));
  std::istringstream started(ReadAll(marker));
  int starts = 0;
  // Counts marker lines, one for each start, so a second helper that also launched the program
  // would show up as 2.
  for (std::string line; std::getline(started, line);) ++starts;
  EXPECT_EQ(starts, 1) << ReadAll(marker);
  EXPECT_NE(ReadAll(tree / "bin/lumivane").find("0.0.40"), std::string::npos);
  EXPECT_NE(TraceLog().find("InstallUpdate refused url=" + archive_url +
                            ": an update is already being installed"),
            std::string::npos);
}

TEST_F(UpdaterTest, ProgressReportsAreSpacedOut) {
  // The default spacing: a local download of a few megabytes is one or two reports.
  Updater updater(config);
  ASSERT_TRUE(updater.Check());
  std::vector<int> progress;
  const auto start = std::chrono::steady_clock::now();
  auto path = updater.Download(archive_url, [&](int pct) { progress.push_back(pct); });
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(path) << path.error().message;
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  // The division gives whole intervals: 250 ms allows 2, plus 2 for the first report and the final
  // 100, which ignores the spacing, so at most 4.
  EXPECT_LE(progress.size(), static_cast<size_t>(elapsed / std::chrono::milliseconds(100)) + 2);
}

TEST_F(UpdaterTest, RefusesWhatItCannotTrustAndLeavesTheTreeAlone) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string install_url;  // "" = the offered address
    std::string error;
  };
  const std::string other = server.Url("/releases/other.tar.gz");
  std::string tampered = archive;
  // Exclusive or with a non-zero value is certain to change the byte while the length stays the
  // same, so the size check passes and the hash has to catch it.
  tampered[tampered.size() / 2] ^= 0x5a;
  const Case cases[] = {
      {"another address", [] {}, other,
       "refused: " + other + " is not the address offered by the last update check"},
      {"tampered archive", [&] { server.Serve("/releases/lumivane-0.0.40.tar.gz", tampered); }, "",
       "verify update: SHA-256 mismatch: the archive is not the published one"},
      {"truncated download",
       [&] {
         // The server sends the half as a complete body, so the download itself succeeds and the
         // comparison with the manifest's size refuses it.
         server.Serve("/releases/lumivane-0.0.40.tar.gz", archive.substr(0, archive.size() / 2));
       },
       "",
       "verify update: size mismatch: downloaded " + std::to_string(archive.size() / 2) +
           " bytes, the manifest says " + std::to_string(archive.size())},
      {"oversized download",
       [&] {
         // This fails in the download rather than in the verification: the size from the manifest
         // serves as the limit, so the extra data is never fetched to the end.
         server.Serve("/releases/lumivane-0.0.40.tar.gz", archive + std::string(1 << 20, 'x'));
       },
       "", "download: body larger than " + std::to_string(archive.size()) + " bytes"},
      {"foreign signature", [&] { PublishManifest(archive_url, "other.pem"); }, "",
       "verify update: signature does not match: the archive was not signed by Lumivane"},
      {"plain http",
       [&] {
         auto m = nlohmann::json::parse(manifest);
         // Only the address is edited and the check still succeeds, so the refusal comes from
         // Install.
         m["url"] = "http://127.0.0.1:1/lumivane-0.0.40.tar.gz";
         server.Serve("/version_linux_x86_64.json", m.dump());
       },
       "", "refused: updates are downloaded over https only"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the good archive and manifest back first, so that each case differs from a valid
    // release only by its own change.
    server.Serve("/releases/lumivane-0.0.40.tar.gz", archive);
    PublishManifest(archive_url, "key.pem");
    c.arrange();
    Updater updater(config);
    auto check = updater.Check();
    ASSERT_TRUE(check) << check.error().message;
    int installing = 0;
    auto r = updater.Install(c.install_url.empty() ? check->url : c.install_url, nullptr,
                             [&] { ++installing; });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.error);
    EXPECT_EQ(installing, 0);
    ExpectTreeUntouched();
  }
  // No check, no install; and an empty address.
  Updater fresh(config);
  auto r = fresh.Install(archive_url, nullptr, nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message.rfind("refused: ", 0), 0u);
  // An empty address gets its own message instead of the "refused" one for an address that was not
  // offered.
  r = fresh.Install("", nullptr, nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "no download URL provided");
}

// A release archive of the test's own making, signed and offered.
void OfferArchive(ReleaseServer& server, const fs::path& key, const fs::path& tree,
                  const fs::path& archive, const std::string& path) {
  // The file packed here is both served and signed, so size, hash and signature agree and only the
  // contents of the archive can be refused.
  RunTool({"/bin/tar", "-czf", archive.string(), "-C", tree.string(), "."});
  server.Serve(path, ReadAll(archive));
  server.Serve("/version_linux_x86_64.json",
               RunTool({LUMIVANE_SIGN_RELEASE, key.string(), archive.string(), "0.0.40",
                        server.Url(path), "Odd"}));
}

// Unpacked with the user's umask and never writable by others; an archive
// holding anything but files, folders and links inside the tree is refused.
TEST_F(UpdaterTest, OnlyFilesFoldersAndInsideLinksAreUnpackedAndNoneWorldWritable) {
  const fs::path odd = dir / "odd";
  MakeTree(odd, "0.0.40", "$LUMIVANE_TEST_MARKER");
  std::ofstream(odd / "share/lumivane/open.txt") << "x";
  // Set explicitly because the umask would have narrowed the mode at creation; tar then records
  // 0777.
  fs::permissions(odd / "share/lumivane/open.txt", fs::perms::all);
  fs::permissions(odd / "share/lumivane", fs::perms::all);
  // A link's target is read from the link's own folder: from share, "../bin/lumivane" is
  // bin/lumivane, still inside the tree.
  fs::create_symlink("../bin/lumivane", odd / "share/program");
  OfferArchive(server, release_->dir / "key.pem", odd, dir / "odd.tar.gz", "/releases/odd.tar.gz");
  // Above 4194304, the highest pid limit Linux allows, so no process can have this number.
  config.pid = 999999999;  // no program to wait for
  {
    Updater updater(config);
    auto check = updater.Check();
    ASSERT_TRUE(check && check->available);
    auto r = updater.Install(check->url, nullptr, nullptr);
    ASSERT_TRUE(r) << r.error().message;
  }
  auto only_the_tree = [&] {
    for (const auto& e : fs::directory_iterator(tree.parent_path()))
      if (e.path() != tree) return false;
    return true;
  };
  // Done once the new version runs and the old tree is gone.
  ASSERT_TRUE(Eventually(
      [&] { return ReadAll(marker).find("0.0.40 ") != std::string::npos && only_the_tree(); },
      std::chrono::seconds(20)));
  for (const fs::path& p : {tree / "share/lumivane/open.txt", tree / "share/lumivane"}) {
    SCOPED_TRACE(p.string());
    // Only the bit for others is tested, since write access for the group depends on the umask of
    // whoever runs the test.
    EXPECT_EQ(fs::status(p).permissions() & fs::perms::others_write, fs::perms::none);
  }
  EXPECT_TRUE(fs::is_symlink(tree / "share/program"));
  testing::StopStarted(marker.string());
  // Removed after the new version was stopped, so that a marker found at the end can only come
  // from the second, refused install.
  fs::remove(marker);

  // The same with a named pipe inside: refused before anything is unpacked.
  ASSERT_EQ(::mkfifo((odd / "share/lumivane/pipe").c_str(), 0600), 0);
  OfferArchive(server, release_->dir / "key.pem", odd, dir / "odd-2.tar.gz",
               "/releases/odd-2.tar.gz");
  // The earlier object would refuse as already installing. The config still says 0.0.39, although
  // the tree is now 0.0.40, so the check offers the release again.
  Updater updater(config);
  auto check = updater.Check();
  ASSERT_TRUE(check && check->available);
  auto r = updater.Install(check->url, nullptr, nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "unpack update: archive member \"./share/lumivane/pipe\" is not a file, folder or "
            "symbolic link");
  // No waiting is needed here: Install failed before any helper was started.
  EXPECT_TRUE(only_the_tree());
  EXPECT_FALSE(fs::exists(marker)) << "a program was started";
}

// The helper's note of a rolled-back install is read once; only a version
// is ever shown.
TEST_F(UpdaterTest, ARolledBackInstallIsToldOnce) {
  Updater updater(config);
  EXPECT_EQ(updater.TakeFailedUpdate(), std::nullopt);
  const fs::path note =
      dir / "tmp" / ("lumivane-update-" + std::to_string(::geteuid())) / "last-update-failed";
  // SetUp makes only tmp, and a stream creates no folders, so this write relies on the updater
  // having made its private folder already.
  std::ofstream(note) << "0.0.40\n";
  EXPECT_EQ(updater.TakeFailedUpdate(), std::optional<std::string>("0.0.40"));
  EXPECT_EQ(updater.TakeFailedUpdate(), std::nullopt);
  std::ofstream(note) << "<script>\n";
  EXPECT_EQ(updater.TakeFailedUpdate(), std::nullopt);
  // A note that holds no version is answered with nothing but is still removed, so it cannot come
  // up again.
  EXPECT_FALSE(fs::exists(note));
}

TEST(ArchiveMembers, OnlyFilesFoldersAndLinksInsideTheTree) {
  const std::string date = " 0/0  0 2026-12-18 05:02 ";
  // Builds one line of a verbose tar listing. The first letter of the mode gives the type: d
  // folder, - file, l symbolic link, p pipe, c device, h hard link.
  auto entry = [&](const std::string& mode, const std::string& rest) {
    return mode + date + rest + "\n";
  };
  // Includes the awkward but valid names: a space and escaped quotes, a link that climbs one level
  // and stays inside, and a link to the top of the tree itself.
  const std::string fine = entry("drwxr-xr-x", R"("./")") + entry("drwxr-xr-x", R"("./bin/")") +
                           entry("-rwxr-xr-x", R"("./bin/lumivane")") +
                           entry("lrwxrwxrwx", R"("./bin/li nk \"q\"" -> "../share/x")") +
                           entry("lrwxrwxrwx", R"("./current" -> ".")");
  EXPECT_TRUE(CheckMemberList(fine));
  EXPECT_TRUE(CheckMemberList(""));
  struct Case {
    std::string member;
    std::string error;
  };
  // The climbing cases count levels: from ./bin the first ".." reaches the top of the tree and the
  // second leaves it. A hard link is refused even when its target is inside. In the last case
  // octal \303\251 must be decoded to the bytes C3 A9 for the message.
  const Case cases[] = {
      {entry("prw-r--r--", R"("./p")"),
       "archive member \"./p\" is not a file, folder or symbolic link"},
      {entry("crw-rw-rw-", R"("./dev/null")"),
       "archive member \"./dev/null\" is not a file, folder or symbolic link"},
      {entry("hrw-r--r--", R"("./x" link to "./bin/lumivane")"),
       "archive member \"./x\" is not a file, folder or symbolic link"},
      {entry("-rw-r--r--", R"("/etc/profile")"),
       "archive member \"/etc/profile\" lies outside the tree"},
      {entry("-rw-r--r--", R"("./bin/../../x")"),
       "archive member \"./bin/../../x\" lies outside the tree"},
      {entry("lrwxrwxrwx", R"("./passwd" -> "/etc/passwd")"),
       "archive member \"./passwd\" links outside the tree"},
      {entry("lrwxrwxrwx", R"("./bin/up" -> "../../home")"),
       "archive member \"./bin/up\" links outside the tree"},
      {entry("lrwxrwxrwx", R"("./bin/\303\251" -> "../..")"),
       "archive member \"./bin/\xC3\xA9\" links outside the tree"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    // The bad member comes after good ones, so a check that stopped at the first entry would miss
    // it.
    auto st = CheckMemberList(fine + c.member);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, c.error);
  }
}

TEST_F(UpdaterTest, AProgramOutsideAnInstalledTreeGetsTheVerifiedArchiveOpened) {
  // Served without a length: no progress, and the download still completes.
  server.Serve("/releases/lumivane-0.0.40.tar.gz", archive,
               ReleaseServer::Delivery::kUnknownLength);
  fs::create_directories(dir / "build/bin");
  // Nothing but the folder is made here, with none of the files of an installed tree, so Install
  // has no tree to replace.
  config.executable = (dir / "build/bin/lumivane").string();
  Updater updater(config);
  ASSERT_TRUE(updater.Check());
  std::vector<int> progress;
  int installing = 0;
  auto r = updater.Install(
      archive_url, [&](int pct) { progress.push_back(pct); }, [&] { ++installing; });
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, InstallOutcome::kHandedToDesktop);
  // Without a length there is no percentage to compute, so even the final 100 is left out.
  EXPECT_TRUE(progress.empty());
  EXPECT_EQ(installing, 1);
  ASSERT_EQ(opened.size(), 1u);
  // The opened target is a local file that must outlive Install, since the desktop reads it
  // afterwards.
  EXPECT_EQ(ReadAll(opened[0]), archive);
  EXPECT_NE(TraceLog().find("Download response status=200 OK length=-1"), std::string::npos);
}

TEST_F(UpdaterTest, APackageInstallIsLeftToThePackageManager) {
  const fs::path usr = dir / "usr";
  MakeTree(usr, "0.0.39", marker.string(), "package");
  config.executable = (usr / "bin/lumivane").string();
  Updater updater(config);
  ASSERT_TRUE(updater.Check());
  // The server counts requests over the whole suite, so the number is taken before Install and
  // compared with the one after it.
  const int downloads = server.Requests("/releases/lumivane-0.0.40.tar.gz");
  auto r = updater.Install(archive_url, nullptr, nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "Lumivane was installed with the system's package manager: update it there "
            "(the release page has been opened in your browser)");
  // The page is opened even though Install returns an error, and the unchanged request count below
  // shows that the archive was not fetched.
  EXPECT_EQ(opened, std::vector<std::string>{"https://lumivane.app/download"});
  EXPECT_EQ(server.Requests("/releases/lumivane-0.0.40.tar.gz"), downloads);
  EXPECT_NE(ReadAll(usr / "bin/lumivane").find("0.0.39"), std::string::npos);
}

}  // namespace
}  // namespace lumivane::updater
