#pragma once

// The window process draws its page on the CPU and GDK is told not to use GL,
// yet WebKit opens an EGL display in this process while it makes its web
// context. On a machine without a GPU driver that display is Mesa's software
// one, and loading it brings in LLVM: about a tenth of a second of every
// window start, on the way to the first paint, for nothing the window draws.
// Naming no GL vendor library while the context is made keeps that display
// closed; the name is taken back before the page's own process starts, since
// that process does need EGL.

#include <functional>

namespace lumivane::window {

using EnvLookup = std::function<const char*(const char*)>;

// The environment variable through which GL vendor libraries are found.
inline constexpr const char* kGlVendorFilesVariable = "__EGL_VENDOR_LIBRARY_FILENAMES";

// Whether to keep GL vendors out of this process: only on X11 (a Wayland
// session's window paths are left as WebKit chooses), and never when the
// user names vendor libraries themselves.
bool ShouldHideGlVendors(const EnvLookup& env);

// Call first in main, while the process has one thread (setting a variable
// is not safe once other threads read the environment). Returns whether the
// vendors were hidden.
bool HideGlVendors();

// Once the web context exists. Removing the variable we added last shifts no
// other entry, so a thread reading the environment meanwhile misses nothing.
void RestoreGlVendors();

}  // namespace lumivane::window
