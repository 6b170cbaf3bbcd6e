/*
 * Finds the display name of an application from the instance and class of its window, using
 * installed .desktop files. The search folders come from the XDG variables in order of precedence.
 * Rescan parses the files for the current locale into three maps: exact window class, lower-case
 * window class and lower-case file id. NameFor searches them from the most exact to the least,
 * caches the answer, and rescans when a folder's modification time has changed. It modifies the
 * index without taking a lock, so calls must not overlap.
 */
#include "platform/tracker/desktop_entries.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

#include "common/utf8.h"

namespace lumivane::platform {
namespace {

namespace fs = std::filesystem;

constexpr auto kRecheckEvery = std::chrono::minutes(1);
// The search folder itself is depth 0, so files up to four subfolders down are found. The limit
// also ends the descent through a symbolic link that leads back to a parent folder.
constexpr int kMaxDepth = 4;
constexpr size_t kMaxAnswers = 1024;
constexpr std::uintmax_t kMaxEntryBytes = 256 * 1024;

// Changes ASCII letters only, so the bytes of multi-byte UTF-8 characters pass through untouched
// and the result does not depend on the process locale.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return std::string(s.substr(b, e - b));
}

// Desktop-entry string escapes: \s \n \t \r \\.
std::string Unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (s[i] != '\\' || i + 1 == s.size()) {
      out.push_back(s[i]);
      continue;
    }
    switch (s[++i]) {
      case 's':
        out.push_back(' ');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case '\\':
        out.push_back('\\');
        break;
      default:
        // An unknown escape keeps its backslash: "\;" stays "\;".
        out.push_back('\\'), out.push_back(s[i]);
    }
  }
  return out;
}

// Name[...] keys to try for a locale lang_COUNTRY.ENCODING@MODIFIER, best
// first, ending with the plain key.
std::vector<std::string> NameKeys(const std::string& locale) {
  std::vector<std::string> keys;
  std::string loc = locale;
  std::string modifier;
  // The modifier comes after the encoding, so it is cut off first; otherwise erasing from the dot
  // would lose it. "sr_RS.UTF-8@latin" becomes Name[sr_RS@latin], Name[sr_RS], Name[sr@latin],
  // Name[sr], Name. An empty locale leaves just Name.
  if (auto at = loc.find('@'); at != std::string::npos) {
    modifier = loc.substr(at + 1);
    loc.erase(at);
  }
  if (auto dot = loc.find('.'); dot != std::string::npos) loc.erase(dot);
  std::string lang = loc.substr(0, loc.find('_'));
  bool has_country = loc.find('_') != std::string::npos;
  if (!lang.empty()) {
    if (has_country && !modifier.empty()) keys.push_back("Name[" + loc + "@" + modifier + "]");
    if (has_country) keys.push_back("Name[" + loc + "]");
    if (!modifier.empty()) keys.push_back("Name[" + lang + "@" + modifier + "]");
    keys.push_back("Name[" + lang + "]");
  }
  keys.push_back("Name");
  return keys;
}

struct Entry {
  std::string name;
  std::string wm_class;
  bool usable = false;  // an application entry with a name, not hidden
};

Entry ParseEntry(const fs::path& path, const std::vector<std::string>& name_keys) {
  Entry entry;
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  // Returning the default entry, whose usable is false, is how each failure in this function is
  // reported.
  if (ec || size > kMaxEntryBytes) return entry;
  std::ifstream in(path);
  if (!in) return entry;
  std::map<std::string, std::string> values;
  bool in_main_group = false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // Stopping here keeps the Name keys of later groups, such as desktop actions, from being
      // taken for the application's own.
      if (in_main_group) break;  // the main group ended
      in_main_group = line == "[Desktop Entry]";
      continue;
    }
    if (!in_main_group) continue;
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = Trim(std::string_view(line).substr(0, eq));
    if (key.rfind("Name", 0) != 0 && key != "StartupWMClass" && key != "Type" && key != "Hidden")
      continue;
    // emplace keeps the first value when a key is repeated.
    values.emplace(key, Unescape(Trim(std::string_view(line).substr(eq + 1))));
  }
  // operator[] yields an empty string for a missing key, so an entry without Type is rejected
  // while one without Hidden passes.
  if (values["Type"] != "Application" || values["Hidden"] == "true") return entry;
  for (const auto& key : name_keys) {
    auto it = values.find(key);
    // An empty translation is passed over in favour of the next, less specific key.
    if (it != values.end() && !it->second.empty()) {
      entry.name = SanitizeUtf8(it->second);
      break;
    }
  }
  entry.wm_class = SanitizeUtf8(values["StartupWMClass"]);
  entry.usable = !entry.name.empty();
  return entry;
}

// Every *.desktop file under folder with its desktop file id (the relative
// path with '/' turned into '-', without ".desktop"), in a stable order.
void ListEntries(const fs::path& folder, const fs::path& relative, int depth,
                 std::vector<std::pair<std::string, fs::path>>& out) {
  std::error_code ec;
  std::vector<fs::directory_entry> children;
  // A missing or unreadable folder sets ec and contributes nothing; an error part-way keeps the
  // children read so far.
  for (fs::directory_iterator it(folder / relative, ec), end; !ec && it != end; it.increment(ec)) {
    children.push_back(*it);
  }
  // Directory order is unspecified, and Rescan lets the first entry win when two share a window
  // class, so sorting keeps the winner the same from scan to scan.
  std::sort(children.begin(), children.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  for (const auto& child : children) {
    fs::path rel = relative / child.path().filename();
    std::error_code type_ec;
    if (child.is_directory(type_ec)) {
      if (depth < kMaxDepth) ListEntries(folder, rel, depth + 1, out);
      continue;
    }
    std::string file = rel.string();
    constexpr std::string_view kSuffix = ".desktop";
    if (file.size() <= kSuffix.size() ||
        file.compare(file.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
      continue;
    file.resize(file.size() - kSuffix.size());
    // The id includes the subfolder: "kde/foo.desktop" becomes "kde-foo".
    std::replace(file.begin(), file.end(), '/', '-');
    out.emplace_back(std::move(file), child.path());
  }
}

std::string EnvOr(const char* name, std::string fallback) {
  const char* v = std::getenv(name);
  // A variable that is set but empty counts as unset.
  return v && *v ? std::string(v) : std::move(fallback);
}

}  // namespace

std::vector<std::string> XdgDataFolders() {
  std::vector<std::string> folders;
  // Relative paths are not valid in these variables and are skipped.
  std::string home = EnvOr("HOME", "");
  std::string data_home = EnvOr("XDG_DATA_HOME", home.empty() ? "" : home + "/.local/share");
  if (!data_home.empty() && data_home[0] == '/') folders.push_back(data_home);
  std::string dirs = EnvOr("XDG_DATA_DIRS", "/usr/local/share/:/usr/share/");
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    // Empty segments are dropped along with relative ones: "/a/::/b" gives "/a" and "/b".
    if (!dir.empty() && dir[0] == '/') folders.push_back(dir);
    start = end + 1;
  }
  return folders;
}

std::vector<std::string> XdgApplicationFolders() {
  std::vector<std::string> folders = XdgDataFolders();
  for (std::string& folder : folders) folder += "/applications";
  return folders;
}

std::string MessageLocale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    if (v && *v) {
      std::string loc = v;
      // The first non-empty variable decides. LC_ALL=C therefore returns "" without looking at
      // LANG, and names stay untranslated.
      if (loc == "C" || loc == "POSIX" || loc.rfind("C.", 0) == 0) return "";
      return loc;
    }
  }
  return "";
}

// fixed_ stops Rescan from replacing these folders and this locale with those of the environment.
DesktopEntryIndex::DesktopEntryIndex(std::vector<std::string> folders, std::string locale)
    : fixed_(true), folders_(std::move(folders)), locale_(std::move(locale)) {}

std::vector<long long> DesktopEntryIndex::FolderStamps() const {
  std::vector<long long> stamps;
  stamps.reserve(folders_.size());
  for (const auto& folder : folders_) {
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0) {
      // A missing folder gets -1, so its later appearance changes the stamps and triggers a scan.
      stamps.push_back(-1);
    } else {
      stamps.push_back(static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL +
                       st.st_mtim.tv_nsec);
    }
  }
  return stamps;
}

void DesktopEntryIndex::Rescan() {
  if (!fixed_) {
    folders_ = XdgApplicationFolders();
    locale_ = MessageLocale();
  }
  // Taken before the files are listed: a folder changed during the scan then differs at the next
  // check and is scanned again.
  stamps_ = FolderStamps();
  by_wm_class_.clear();
  by_wm_class_lower_.clear();
  by_id_lower_.clear();
  // Cached answers, including empty ones, came from the old maps and have to go with them.
  answers_.clear();
  const auto name_keys = NameKeys(locale_);
  std::set<std::string> seen_ids;
  for (const auto& folder : folders_) {
    std::vector<std::pair<std::string, fs::path>> files;
    ListEntries(folder, fs::path(), 0, files);
    for (const auto& [id, path] : files) {
      // An id found in an earlier folder shadows the same id later on, even
      // when the earlier entry is hidden.
      if (!seen_ids.insert(id).second) continue;
      Entry entry = ParseEntry(path, name_keys);
      if (!entry.usable) continue;
      // emplace does not overwrite, so on a clash the entry from the earlier folder keeps its
      // place, here and in the two class maps.
      by_id_lower_.emplace(Lower(id), entry.name);
      if (!entry.wm_class.empty()) {
        by_wm_class_.emplace(entry.wm_class, entry.name);
        by_wm_class_lower_.emplace(Lower(entry.wm_class), entry.name);
      }
    }
  }
  scanned_ = true;
}

std::string DesktopEntryIndex::NameFor(std::string_view instance, std::string_view wm_class) {
  auto now = std::chrono::steady_clock::now();
  if (!scanned_) {
    Rescan();
    next_check_ = now + kRecheckEvery;
  } else if (now >= next_check_) {
    // Moved forward whether or not anything changed, so the folders are examined at most once a
    // minute.
    next_check_ = now + kRecheckEvery;
    if (FolderStamps() != stamps_) Rescan();
  }

  std::string key;
  key.reserve(instance.size() + wm_class.size() + 1);
  // The newline keeps pairs apart that would otherwise join to the same text, such as "ab" with
  // "c" and "a" with "bc".
  key.append(instance).append("\n").append(wm_class);
  if (auto it = answers_.find(key); it != answers_.end()) return it->second;

  std::string name;
  auto find = [&](const std::map<std::string, std::string>& map, const std::string& k) {
    // Does nothing once a name is found, so the order of the calls below is the order of
    // preference.
    if (!name.empty() || k.empty()) return;
    if (auto it = map.find(k); it != map.end()) name = it->second;
  };
  find(by_wm_class_, std::string(wm_class));
  find(by_wm_class_, std::string(instance));
  find(by_wm_class_lower_, Lower(wm_class));
  find(by_wm_class_lower_, Lower(instance));
  // Reached when no StartupWMClass matched: class "Code" still finds code.desktop through its id
  // "code".
  find(by_id_lower_, Lower(wm_class));
  find(by_id_lower_, Lower(instance));
  // A full cache is emptied as a whole, which bounds memory when windows keep bringing new class
  // strings.
  if (answers_.size() >= kMaxAnswers) answers_.clear();
  // An empty name is stored too, so an unknown window is not searched for again until the cache is
  // cleared.
  answers_.emplace(std::move(key), name);
  return name;
}

}  // namespace lumivane::platform
