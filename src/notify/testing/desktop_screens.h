#pragma once

// Test helpers: headless mutter with XWayland; what a headless sway shows —
// its window tree through swaymsg and its output through grim (binary PPM);
// and pixel counts over screenshots.

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "platform/tracker/headless_sway.h"
#include "platform/tracker/test_helpers.h"

namespace lumivane::notify::testing {

struct Image {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  const unsigned char* At(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

struct Region {
  int x = 0, y = 0, width = 0, height = 0;
};

// A binary PPM (P6, 8 bits) as grim writes it.
inline std::optional<Image> ReadPpm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  Image image;
  int max = 0;
  if (!(in >> magic >> image.width >> image.height >> max) || magic != "P6" || max != 255)
    return std::nullopt;
  in.get();  // the one white-space character before the pixels
  image.rgb.resize(size_t(image.width) * image.height * 3);
  if (!in.read(reinterpret_cast<char*>(image.rgb.data()), std::streamsize(image.rgb.size())))
    return std::nullopt;
  return image;
}

// The output of the sway as a screenshot in `path`; none (with grim's
// message in `error`) when grim failed.
inline std::optional<Image> Screenshot(const platform::testing::HeadlessSway& sway,
                                       const std::string& path, std::string* error) {
  const std::string log = path + ".log";
  platform::testing::Child grim({"grim", "-t", "ppm", path}, sway.ClientEnv(), log);
  if (grim.Wait() != 0) {
    *error = "grim failed: " + platform::testing::ReadFile(log);
    return std::nullopt;
  }
  return ReadPpm(path);
}

// Calls `f(x, y)` for each pixel of the region that lies in the image.
template <typename F>
void ForEachPixel(const Image& image, const Region& r, F f) {
  for (int y = std::max(0, r.y); y < std::min(image.height, r.y + r.height); ++y)
    for (int x = std::max(0, r.x); x < std::min(image.width, r.x + r.width); ++x) f(x, y);
}

// Pixels of the region within `tolerance` of the colour.
inline int CountColour(const Image& image, const Region& r, const unsigned char want[3],
                       int tolerance = 12) {
  int count = 0;
  ForEachPixel(image, r, [&](int x, int y) {
    const unsigned char* p = image.At(x, y);
    if (std::abs(p[0] - want[0]) <= tolerance && std::abs(p[1] - want[1]) <= tolerance &&
        std::abs(p[2] - want[2]) <= tolerance)
      ++count;
  });
  return count;
}

// Pixels of the region that differ between two images of the same size.
inline int CountChanged(const Image& before, const Image& after, const Region& r) {
  int count = 0;
  ForEachPixel(after, r, [&](int x, int y) {
    if (x < before.width && y < before.height &&
        !std::equal(before.At(x, y), before.At(x, y) + 3, after.At(x, y)))
      ++count;
  });
  return count;
}

inline std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  return out;
}

// The window tree as swaymsg reports it; discarded (not an object) when
// sway does not answer.
inline nlohmann::json SwayTree(const platform::testing::HeadlessSway& sway) {
  return nlohmann::json::parse(RunCommand("swaymsg -r -s '" + sway.IpcSocket() + "' -t get_tree"),
                               nullptr, false);
}

// Every window (tiled or floating) of the tree.
inline void CollectWindows(const nlohmann::json& node, std::vector<nlohmann::json>* out) {
  if (!node.is_object()) return;
  if (node.contains("pid") && node["pid"].is_number()) out->push_back(node);
  for (const char* key : {"nodes", "floating_nodes"})
    if (node.contains(key))
      for (const auto& child : node[key]) CollectWindows(child, out);
}

// The Wayland app id, else the X11 class, of a window.
inline std::string AppOf(const nlohmann::json& window) {
  if (window.contains("app_id") && window["app_id"].is_string()) return window["app_id"];
  if (window.contains("window_properties") && window["window_properties"].contains("class"))
    return window["window_properties"]["class"].get<std::string>();
  return "";
}

// The app of the focused window; empty when none has the focus.
inline std::string FocusedApp(const platform::testing::HeadlessSway& sway) {
  std::vector<nlohmann::json> windows;
  CollectWindows(SwayTree(sway), &windows);
  for (const auto& w : windows)
    if (w.value("focused", false)) return AppOf(w);
  return "";
}

// The apps of every window in the tree.
inline std::vector<std::string> AppsInTree(const platform::testing::HeadlessSway& sway) {
  std::vector<nlohmann::json> windows;
  CollectWindows(SwayTree(sway), &windows);
  std::vector<std::string> apps;
  for (const auto& w : windows) apps.push_back(AppOf(w));
  return apps;
}

// mutter in headless mode with XWayland, on a private bus, with a runtime
// folder of its own. Killed with the object.
class HeadlessMutter {
 public:
  // `monitors` virtual monitors of 1280x720, side by side.
  explicit HeadlessMutter(int monitors = 1) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "lumivane-mutter-XXXXXX").string();
    runtime_ = mkdtemp(pattern.data());
    log_ = runtime_ + ".log";
    if (!bus_.ok()) return;
    std::vector<std::string> argv = {"mutter", "--headless", "--wayland", "--wayland-display",
                                     "lumivane-cards"};
    for (int i = 0; i < monitors; ++i) argv.insert(argv.end(), {"--virtual-monitor", "1280x720"});
    mutter_ = std::make_unique<platform::testing::Child>(
        argv,
        platform::testing::CleanEnv(
            {"XDG_RUNTIME_DIR=" + runtime_, "DBUS_SESSION_BUS_ADDRESS=" + bus_.address()}),
        log_);
    // "Using public X11 display :N, ..."
    static const std::regex display(R"(public X11 display (:\d+))");
    lumivane::testing::Eventually(
        [&] {
          std::smatch m;
          const std::string log = platform::testing::ReadFile(log_);
          if (std::regex_search(log, m, display)) x_display_ = m[1];
          return !x_display_.empty() && std::filesystem::exists(runtime_ + "/lumivane-cards");
        },
        std::chrono::seconds(20), std::chrono::milliseconds(100));
    for (const auto& e : std::filesystem::directory_iterator(runtime_))
      if (e.path().filename().string().rfind(".mutter-Xwaylandauth", 0) == 0)
        xauthority_ = e.path().string();
  }
  ~HeadlessMutter() {
    mutter_.reset();
    std::error_code ec;
    std::filesystem::remove_all(runtime_, ec);
    std::filesystem::remove(log_, ec);
  }
  bool ok() const { return !x_display_.empty(); }
  std::string Log() const { return platform::testing::ReadFile(log_); }
  // The Wayland socket's full path.
  std::string WaylandSocket() const { return runtime_ + "/lumivane-cards"; }
  std::vector<std::string> ClientEnv() const {
    std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtime_, "WAYLAND_DISPLAY=lumivane-cards",
                                    "DISPLAY=" + x_display_,
                                    "DBUS_SESSION_BUS_ADDRESS=" + bus_.address(), "NO_AT_BRIDGE=1"};
    if (!xauthority_.empty()) env.push_back("XAUTHORITY=" + xauthority_);
    return platform::testing::CleanEnv(env);
  }
  // An X11 command line run against mutter's XWayland.
  std::string X11(const std::string& command) const {
    return RunCommand("DISPLAY=" + x_display_ + " XAUTHORITY='" + xauthority_ + "' " + command);
  }

 private:
  platform::testing::PrivateBus bus_;
  std::string runtime_, log_, x_display_, xauthority_;
  std::unique_ptr<platform::testing::Child> mutter_;
};

}  // namespace lumivane::notify::testing
