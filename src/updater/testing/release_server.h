#pragma once

// A stand-in release server for the updater's tests: HTTPS on 127.0.0.1 with
// a certificate authority made for this server alone (its file is handed to
// the updater as the only trusted authority), serving files the test sets.

#include <memory>
#include <string>
#include <vector>

namespace lumivane::updater::testing {

// Runs a command (argv[0] a path) and fails the calling test when it fails.
void MustRun(const std::vector<std::string>& argv);

// An installed tree whose program "bin/lumivane" answers --version with
// version and otherwise appends "<version> <pid> <args>" to marker (a path,
// or a shell word such as "$VAR") and stays up for a minute.
void MakeTestTree(const std::string& root, const std::string& version, const std::string& marker,
                  const std::string& kind = "tree");

// The file's bytes ("" when unreadable).
std::string ReadFileText(const std::string& path);

// Kills the programs a marker file lists (they are not the test's children).
void StopStarted(const std::string& marker);

class ReleaseServer {
 public:
  // Makes the authority and the server's certificate in a scratch folder and
  // starts serving. Check ok() before use.
  ReleaseServer();
  ~ReleaseServer();
  bool ok() const;

  enum class Delivery {
    kWhole,          // with Content-Length
    kUnknownLength,  // chunked: no announced length
  };
  // Serves body at path ("/version.json").
  void Serve(const std::string& path, std::string body, Delivery delivery = Delivery::kWhole);
  // "https://127.0.0.1:PORT" + path.
  std::string Url(const std::string& path) const;
  // The authority's certificate (PEM file) to trust.
  const std::string& CaFile() const;
  int Requests(const std::string& path) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumivane::updater::testing
