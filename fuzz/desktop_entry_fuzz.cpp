// Desktop entries: any user or package can put a file into the XDG
// application folders, and the tracker reads every one of them to name the
// frontmost application.
//
// Input: a first line "<locale>|<WM_CLASS>" (the user's message locale and
// the class of the window being named), then the text of one desktop entry.
// The entry is written into a private applications folder (with a second
// copy in a sub-folder, which has its own desktop file id) and looked up by
// that class and by its file id.
//
// Checked beyond "no crash": answers are deterministic (a second index over
// the same folder, and the cache, give the same name), a name comes only
// from an application entry, and an entry found by its file id is found the
// same way ignoring case.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/tracker/desktop_entries.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using lumivane::platform::DesktopEntryIndex;

fs::path g_root;

void Write(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_root = lumivane::fuzz::ScratchDir("desktop");
  fs::create_directories(g_root / "applications" / "kde");
  std::atexit([] { fs::remove_all(g_root); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t nl = input.find('\n');
  const std::string_view header = input.substr(0, nl);
  const std::string_view entry = nl == std::string_view::npos ? "" : input.substr(nl + 1);
  const size_t bar = header.find('|');
  const std::string locale(header.substr(0, bar));
  const std::string wm_class(bar == std::string_view::npos ? "" : header.substr(bar + 1));

  const fs::path folder = g_root / "applications";
  Write(folder / "org.example.Tool.desktop", entry);
  Write(folder / "kde" / "viewer.desktop", entry);

  DesktopEntryIndex index({folder.string()}, locale);
  const std::string by_class = index.NameFor(wm_class, wm_class);
  const std::string by_id = index.NameFor("", "org.example.Tool");
  const std::string by_nested_id = index.NameFor("kde-viewer", "");

  FUZZ_CHECK(index.NameFor(wm_class, wm_class) == by_class);
  FUZZ_CHECK(index.NameFor("", "ORG.EXAMPLE.TOOL") == by_id);
  // Both files hold the same entry, so both ids name it alike.
  FUZZ_CHECK(by_nested_id == by_id);
  if (!by_class.empty() || !by_id.empty())
    FUZZ_CHECK(entry.find("Application") != std::string_view::npos);

  DesktopEntryIndex again({folder.string()}, locale);
  FUZZ_CHECK(again.NameFor(wm_class, wm_class) == by_class);
  return 0;
}
