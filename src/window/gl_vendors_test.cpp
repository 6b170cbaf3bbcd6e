/*
 * Runs ShouldHideGlVendors over a table of made-up environments, each handed in through a lookup
 * function, so the variables of the process running the test play no part in the answers. Each
 * row's text is printed when its check fails.
 */
#include "window/gl_vendors.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace lumivane::window {
namespace {

TEST(GlVendors, HiddenOnlyOnX11AndNeverOverTheUsersOwnChoice) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    bool hide;
  };
  const Case cases[] = {
      {"X11 session", {{"DISPLAY", ":0"}}, true},
      {"Wayland session", {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}}, false},
      {"Wayland without XWayland", {{"WAYLAND_DISPLAY", "wayland-0"}}, false},
      {"no display at all", {}, false},
      {"empty display", {{"DISPLAY", ""}}, false},
      {"GTK told to use X11 in a Wayland session",
       {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"GDK_BACKEND", "x11"}},
       true},
      {"GTK told X11 first", {{"DISPLAY", ":0"}, {"GDK_BACKEND", "x11,wayland"}}, true},
      {"GTK told to use Wayland", {{"DISPLAY", ":0"}, {"GDK_BACKEND", "wayland"}}, false},
      {"GTK told X11 without a display", {{"GDK_BACKEND", "x11"}}, false},
      {"vendor files named by the user",
       {{"DISPLAY", ":0"}, {kGlVendorFilesVariable, "/etc/my.json"}},
       false},
      {"vendor files named empty by the user",
       {{"DISPLAY", ":0"}, {kGlVendorFilesVariable, ""}},
       false},
      {"vendor folders named by the user",
       {{"DISPLAY", ":0"}, {"__EGL_VENDOR_LIBRARY_DIRS", "/opt/gl"}},
       false},
  };
  for (const Case& c : cases) {
    // Like getenv, gives null for a missing name and an empty string for an empty value. The rows
    // rely on the difference: an empty DISPLAY counts as no display, while an empty vendor
    // variable still counts as the user's choice.
    const auto lookup = [&](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(ShouldHideGlVendors(lookup), c.hide) << c.what;
  }
}

}  // namespace
}  // namespace lumivane::window
