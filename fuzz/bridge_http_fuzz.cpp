// The bridge's request handling before an operation runs, as the bytes of
// one request reach it: the request head, the path, the Host and Origin
// checks, the token (header and event-stream query), the body limits and
// the argument body, through the bridge's real routes on its guarded server.
//
// Checked beyond "no crash":
// - every answer is an HTTP/1.1 response;
// - no operation runs for a request without "Bearer <token>", a Host of
//   this server and a body that is a JSON array.

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/shell/browser_shell.h"

namespace {

using namespace lumivane;
using namespace lumivane::platform;

constexpr char kToken[] = "0123456789abcdef0123456789abcdef";
constexpr int kPort = 8080;

std::optional<ServedFile> Assets(std::string_view path) {
  static const std::map<std::string_view, ServedFile> files = {
      {"/index.html", {"text/html; charset=utf-8", "<!doctype html><script src=/assets/a.js>"}},
      {"/assets/a.js", {"text/javascript", "console.log(1)"}},
  };
  auto it = files.find(path == "/" ? "/index.html" : path);
  if (it == files.end()) return std::nullopt;
  return it->second;
}

class Host final : public ShellHost {
 public:
  void OnStartup(ShellContext*) override {}
  void OnDomReady(ShellContext* ctx) override { ctx->EmitEvent("health:status", "{}"); }
  bool OnBeforeClose(ShellContext*) override { return true; }
  void OnShutdown(ShellContext*) override {}
  void OnSecondInstance(ShellContext*) override {}
  bool HasOperation(const std::string& op) const override {
    return op == "Echo" || op == "Fail" || op == "GetHealthStatus";
  }
  Result<std::string> Call(const std::string& op, const std::string& args_json) override {
    ++calls;
    FUZZ_CHECK(!args_json.empty() && args_json.front() == '[');
    if (op == "Fail") return Error{"failed"};
    if (op == "Echo") return args_json;
    return std::string("{}");
  }
  Status CheckCall(const std::string& op, const std::string& args_json) override {
    if (op == "GetHealthStatus" && args_json != "[]") return Error{"takes no arguments"};
    return Ok();
  }
  int calls = 0;
};

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Host host;
  static BridgeRequestsForFuzzing bridge(host, Assets, kPort, kToken);
  const std::string_view request(reinterpret_cast<const char*>(data), size);
  host.calls = 0;
  const std::string answer = bridge.Serve(request);
  FUZZ_CHECK(answer.empty() || answer.rfind("HTTP/1.1 ", 0) == 0);
  if (host.calls > 0) {
    FUZZ_CHECK(request.find(std::string("Bearer ") + kToken) != std::string_view::npos);
    const std::string lower = Lower(request);
    const std::string port = std::to_string(kPort);
    FUZZ_CHECK(lower.find("127.0.0.1:" + port) != std::string::npos ||
               lower.find("localhost:" + port) != std::string::npos);
  }
  return 0;
}
