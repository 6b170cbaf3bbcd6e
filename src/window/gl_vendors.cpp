#include "window/gl_vendors.h"

#include <cstdlib>
#include <cstring>

namespace lumivane::window {

namespace {

bool Set(const EnvLookup& env, const char* name) {
  const char* value = env(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

bool ShouldHideGlVendors(const EnvLookup& env) {
  if (env(kGlVendorFilesVariable) != nullptr || env("__EGL_VENDOR_LIBRARY_DIRS") != nullptr)
    return false;
  // GTK picks Wayland when a Wayland display is there, unless told otherwise.
  if (const char* backend = env("GDK_BACKEND"); backend != nullptr && *backend != '\0') {
    return std::strncmp(backend, "x11", 3) == 0 && Set(env, "DISPLAY");
  }
  return Set(env, "DISPLAY") && !Set(env, "WAYLAND_DISPLAY");
}

bool HideGlVendors() {
  if (!ShouldHideGlVendors([](const char* name) { return std::getenv(name); })) return false;
  // No file of that name is a vendor: the GL dispatch library finds none.
  return ::setenv(kGlVendorFilesVariable, "/dev/null", 0) == 0;
}

void RestoreGlVendors() { ::unsetenv(kGlVendorFilesVariable); }

}  // namespace lumivane::window
