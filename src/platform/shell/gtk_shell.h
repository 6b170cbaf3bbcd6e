#pragma once

// The dashboard window: GTK3 with a WebKitGTK view.
//
// - A fixed-size window (the options' size is its minimum and maximum) with
//   the options' title and background colour; hidden at start when the
//   options ask for it.
// - The dashboard is served from memory under lumivane://app/ ("/" is its
//   index page); links to other sites open in the user's browser.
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
// - One instance per identifier: the application name on the session bus
//   (a second launch makes the first call OnSecondInstance and exits), or,
//   without a session bus, a lock file (a second launch just exits).
// - While the window is hidden the web view and its web process are released
//   (a few seconds after hiding); WebKit's network process stays, as it
//   keeps the page's storage;
//   showing the window creates them again, the page loads anew and
//   OnDomReady runs again. Started hidden, the page still loads once (so
//   OnDomReady runs) and is then released.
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
  // Empty: the embedded dashboard.
  AssetLookup assets;
  // Where the page's own storage (local storage) lives between runs and
  // between hidden periods. Empty: "Lumivane/webview" in the user's data
  // folder.
  std::string web_data_dir;
  // Whether a hidden window lets its page go a few seconds after it hid (or,
  // started hidden, after the page loaded). Off where the whole process ends
  // soon after hiding: the page then stays ready for a quick show.
  bool release_hidden_page = true;
  // Runs once, on the GTK thread, right after the page's web context is made
  // and before any page process starts.
  std::function<void()> on_web_context_made;
};

class GtkShell : public Shell {
 public:
  // For tests, on the GTK thread only: the window, and the page's view
  // (null while released).
  virtual _GtkWindow* WindowForTest() const = 0;
  virtual _WebKitWebView* WebViewForTest() const = 0;
};

std::unique_ptr<Shell> NewGtkShell();
std::unique_ptr<GtkShell> NewGtkShell(GtkShellConfig config);

}  // namespace lumivane::platform
