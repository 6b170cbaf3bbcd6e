#pragma once

// The dashboard window: GTK3 with a WebKitGTK view.
//
// - A fixed-size window (the options' size is its minimum and maximum) with
//   the options' title and background colour; hidden at start when the
//   options ask for it.
// - The dashboard's files (the config's lookup) are served under
//   lumivane://app/ ("/" is its index page); links to other sites open in
//   the user's browser.
// - The page calls operations through
//   window.webkit.messageHandlers.lumivane.postMessage({op, args}); the
//   returned Promise resolves with the result or rejects with the error's
//   text. Calls run on worker threads, never on the GTK thread.
// - Events reach the page as
//   window.dispatchEvent(new CustomEvent("lumivane:event",
//                                        {detail: {name, data}})).
//   Only JSON data crosses (the payload is parsed and written out again);
//   events that come while no page is loaded are dropped — a page that loads
//   asks for its state itself, and OnDomReady may send it.
// - Closing the window asks the host (OnBeforeClose); true hides it instead.
//   A hidden window keeps its page, so showing it again is immediate; a
//   hidden page whose process ended is let go and loads anew when shown.
// - Claims no application name: the program that starts this window is the
//   one instance.
// - Runs on the calling thread, which becomes the GTK thread; ends on Quit,
//   on a refused close, or on SIGINT, SIGTERM or SIGHUP (which the caller
//   must have blocked in every thread).

#include <functional>
#include <memory>
#include <string>

#include "platform/shell/asset_lookup.h"
#include "platform/shell/shell_host.h"

struct _GtkWindow;
struct _WebKitWebView;

namespace lumivane::platform {

struct GtkShellConfig {
  // The dashboard's files. Empty: the page finds nothing.
  AssetLookup assets;
  // Where the page's own storage (local storage) lives between runs. Empty:
  // "Lumivane/webview" in the user's data folder.
  std::string web_data_dir;
  // Runs once, on the GTK thread, right after the page's web context is made
  // and before any page process starts.
  std::function<void()> on_web_context_made;
  // The desktop entry's id ("app.lumivane.Lumivane"): the window's Wayland
  // app id and X11 class, so docks and window switchers match it to the
  // entry, and the name of its icon. Taken by the first Run of the process.
  // Empty: the program name "lumivane" and no icon.
  std::string app_id;
};

class GtkShell : public Shell {
 public:
  // For tests, on the GTK thread only: the window, and the page's view
  // (null while there is none).
  virtual _GtkWindow* WindowForTest() const = 0;
  virtual _WebKitWebView* WebViewForTest() const = 0;
};

std::unique_ptr<GtkShell> NewGtkShell(GtkShellConfig config);

}  // namespace lumivane::platform
