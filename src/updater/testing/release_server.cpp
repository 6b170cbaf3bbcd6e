/*
 * Builds what an update test needs around the updater: a small fake installed program, a private
 * certificate authority, and an HTTPS server on a free loopback port. The constructor makes the
 * certificates, registers one handler for all paths, binds, and then listens on its own thread.
 * Tests put bodies in with Serve while that thread answers, so files and requests share one mutex.
 * Programs started from a test tree write their process id to a marker file, which StopStarted
 * reads to end them.
 */
#include "updater/testing/release_server.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "common/test_support.h"
#include "updater/helper_script.h"
#include "updater/process.h"

namespace lumivane::updater::testing {

// ASSERT_TRUE returns from this function alone: the test is marked failed but the caller runs on,
// so later steps must cope with missing results.
void MustRun(const std::vector<std::string>& argv) {
  auto r = RunAndCapture(argv, std::chrono::seconds(60));
  ASSERT_TRUE(r) << r.error().message;
}

void MakeTestTree(const std::string& root_path, const std::string& version,
                  const std::string& marker, const std::string& kind) {
  namespace fs = std::filesystem;
  const fs::path root(root_path);
  fs::create_directories(root / "bin");
  fs::create_directories(root / "share/lumivane");
  std::ofstream(root / "share/lumivane/install-kind") << kind << "\n";
  const fs::path prog = root / "bin/lumivane";
  // A marker that starts with "$" goes in double quotes so the shell expands it when the program
  // runs; another marker is quoted literally.
  const std::string target = marker[0] == '$' ? "\"" + marker + "\"" : ShellQuote(marker);
  // $$ is the shell's process id, and exec lets sleep take it over, so the id in the marker is
  // that of the process still running. The --version branch exits before a line is written.
  std::ofstream(prog) << "#!/bin/sh\n"
                      << "if [ \"$1\" = --version ]; then echo " << version << "; exit 0; fi\n"
                      << "echo \"" << version << " $$ $*\" >> " << target << "\n"
                      << "exec sleep 60\n";
  fs::permissions(prog, fs::perms::owner_all);
}

std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void StopStarted(const std::string& marker) {
  std::istringstream lines(ReadFileText(marker));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string version;
    long pid = 0;
    // Zero and negative ids would make kill signal process groups; lines that do not parse are
    // skipped.
    if (fields >> version >> pid && pid > 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
  }
}

struct ReleaseServer::Impl {
  lumivane::testing::TempDir dir{"lumivane-upd-test"};
  std::unique_ptr<httplib::SSLServer> server;
  std::thread thread;
  int port = 0;
  std::string ca;
  mutable std::mutex mu;
  struct File {
    std::string body;
    Delivery delivery;
  };
  std::map<std::string, File> files;
  std::map<std::string, int> requests;
};

ReleaseServer::ReleaseServer() : impl_(std::make_unique<Impl>()) {
  const std::string d = impl_->dir.path();
  const std::string openssl = "/usr/bin/openssl";
  impl_->ca = d + "/ca.pem";
  MustRun({openssl,
           "req",
           "-x509",
           "-newkey",
           "ec",
           "-pkeyopt",
           "ec_paramgen_curve:prime256v1",
           "-nodes",
           "-keyout",
           d + "/ca.key",
           "-out",
           impl_->ca,
           "-days",
           "2",
           "-subj",
           "/CN=Lumivane Test Release CA",
           "-addext",
           "basicConstraints=critical,CA:TRUE",
           "-addext",
           "keyUsage=critical,keyCertSign,cRLSign"});
  MustRun({openssl, "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
           "-keyout", d + "/server.key", "-out", d + "/server.csr", "-subj", "/CN=127.0.0.1"});
  // The address has to be in subjectAltName because clients check an IP address in a URL against
  // it.
  std::ofstream(d + "/ext.cnf") << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                                   "extendedKeyUsage=serverAuth\n";
  MustRun({openssl, "x509", "-req", "-in", d + "/server.csr", "-CA", impl_->ca, "-CAkey",
           d + "/ca.key", "-CAcreateserial", "-out", d + "/server.pem", "-days", "2", "-extfile",
           d + "/ext.cnf"});
  impl_->server = std::make_unique<httplib::SSLServer>((d + "/server.pem").c_str(),
                                                       (d + "/server.key").c_str());
  // Leaves port at 0 and the thread unstarted, so ok() is false and the destructor has nothing to
  // join.
  if (!impl_->server->is_valid()) return;
  Impl* im = impl_.get();
  im->server->Get(R"(/.*)", [im](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(im->mu);
    ++im->requests[req.path];
    auto it = im->files.find(req.path);
    if (it == im->files.end()) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    if (it->second.delivery == Delivery::kWhole) {
      res.set_content(it->second.body, "application/octet-stream");
      return;
    }
    // The provider runs after this handler has returned and released the lock, so it shares
    // ownership of a copy that a later Serve cannot change. A body of 150,000 bytes is written as
    // 65,536, 65,536 and 18,928, then done.
    auto body = std::make_shared<std::string>(it->second.body);
    res.set_chunked_content_provider(
        "application/octet-stream", [body](size_t offset, httplib::DataSink& sink) {
          if (offset < body->size()) {
            const size_t n = std::min<size_t>(64 * 1024, body->size() - offset);
            sink.write(body->data() + offset, n);
          } else {
            sink.done();
          }
          return true;
        });
  });
  // Binding before the thread starts makes the port known when the constructor returns, so Url
  // works at once.
  im->port = im->server->bind_to_any_port("127.0.0.1");
  im->thread = std::thread([im] { im->server->listen_after_bind(); });
}

ReleaseServer::~ReleaseServer() {
  if (impl_->server) impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

bool ReleaseServer::ok() const {
  return impl_->server && impl_->server->is_valid() && impl_->port > 0;
}

void ReleaseServer::Serve(const std::string& path, std::string body, Delivery delivery) {
  std::lock_guard lock(impl_->mu);
  impl_->files[path] = Impl::File{std::move(body), delivery};
}

std::string ReleaseServer::Url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(impl_->port) + path;
}

const std::string& ReleaseServer::CaFile() const { return impl_->ca; }

int ReleaseServer::Requests(const std::string& path) const {
  std::lock_guard lock(impl_->mu);
  auto it = impl_->requests.find(path);
  return it == impl_->requests.end() ? 0 : it->second;
}

}  // namespace lumivane::updater::testing
