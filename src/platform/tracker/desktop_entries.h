#pragma once

// Application names from the desktop entries in the XDG application folders:
// $XDG_DATA_HOME/applications (default ~/.local/share/applications), then
// each of $XDG_DATA_DIRS/applications (default /usr/local/share:/usr/share).

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace lumivane::platform {

class DesktopEntryIndex {
 public:
  // Folders and locale are read from the environment on the first lookup.
  DesktopEntryIndex() = default;
  // Fixed folders (each an "applications" folder) and locale, for tests.
  DesktopEntryIndex(std::vector<std::string> folders, std::string locale);

  // The Name= (localised when the entry has the user's language) of the
  // application whose windows carry this WM_CLASS: an entry whose
  // StartupWMClass equals the class or instance (exactly, then ignoring
  // case) wins over one whose desktop file id equals them ignoring case.
  // "" when no entry matches. Answers are cached; the folders are scanned
  // once and again only when one of them changed, looked at no more than
  // once a minute. Not thread-safe.
  std::string NameFor(std::string_view instance, std::string_view wm_class);

 private:
  void Rescan();
  std::vector<long long> FolderStamps() const;

  bool fixed_ = false;
  bool scanned_ = false;
  std::vector<std::string> folders_;
  std::string locale_;
  std::vector<long long> stamps_;
  std::chrono::steady_clock::time_point next_check_{};

  std::map<std::string, std::string> by_wm_class_;        // exact StartupWMClass
  std::map<std::string, std::string> by_wm_class_lower_;  // lower-cased StartupWMClass
  std::map<std::string, std::string> by_id_lower_;        // lower-cased desktop file id
  std::map<std::string, std::string> answers_;            // instance '\n' class -> name
};

// The XDG data folders of the current environment, most important first:
// $XDG_DATA_HOME, then each of $XDG_DATA_DIRS (defaults as above); relative
// paths skipped, trailing slashes dropped.
std::vector<std::string> XdgDataFolders();

// The "applications" folder of each of them.
std::vector<std::string> XdgApplicationFolders();

// The user's message locale (LC_ALL, LC_MESSAGES, LANG), "" for C/POSIX.
std::string MessageLocale();

}  // namespace lumivane::platform
