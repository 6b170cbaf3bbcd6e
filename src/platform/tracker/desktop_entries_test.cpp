/*
 * Checks the desktop entry lookup against real files in temporary folders, and the folder list
 * against a set environment. The first test writes two application folders, the user's before the
 * system's, then runs a table of window classes and locales through a fresh index per row. The
 * second compares the folder list for default, mixed and relative variables. The last lets a
 * default-constructed index find its folders itself, so its variables have to be set before the
 * first lookup.
 */
#include "platform/tracker/desktop_entries.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "common/test_support.h"
#include "platform/tracker/test_helpers.h"

namespace lumivane::platform {
namespace {

namespace fs = std::filesystem;

void Write(const fs::path& file, const std::string& text) {
  // Creates missing parent folders, so entries in subfolders such as kde4/ need no setup. The
  // temporary stream closes at the end of the next statement, so the text is on disk before an
  // index scans.
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// The extra text lands after Exec=, still inside the [Desktop Entry] group unless it opens a group
// of its own, as the editor entry does.
std::string App(const std::string& name, const std::string& extra = "") {
  return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=true\n" + extra;
}

using testing::ScopedEnv;

TEST(DesktopEntryIndex, FindsTheApplicationNameForAWindowClass) {
  lumivane::testing::TempDir tmp("lumivane-desktop");
  const fs::path home = tmp.path() / "home/applications";
  const fs::path system = tmp.path() / "system/applications";
  Write(system / "code.desktop", App("Visual Studio Code", "StartupWMClass=Code\n"));
  Write(system / "org.gnome.Nautilus.desktop", App("Files"));
  Write(system / "libreoffice-calc.desktop", App("LibreOffice Calc"));
  Write(system / "firefox-esr.desktop", App("Firefox ESR", "StartupWMClass=firefox-esr\n"));
  Write(system / "foo.desktop", App("Foo Viewer", "StartupWMClass=FooApp\n"));
  Write(system / "fooapp.desktop", App("Foo by file name"));
  // A subfolder becomes part of the desktop file id: kde4/kcalc.desktop is looked up below as
  // kde4-kcalc.
  Write(system / "kde4/kcalc.desktop", App("KCalc"));
  Write(system / "link.desktop", "[Desktop Entry]\nType=Link\nName=A link\n");
  Write(system / "noname.desktop", "[Desktop Entry]\nType=Application\nExec=true\n");
  // The action group's Name=New window comes last, so a parser that ignored group headers would
  // return it instead of Editor.
  Write(system / "editor.desktop", App("Editor", "Name[de]=Texteditor\nName[de_AT]=Editor (AT)\n") +
                                       "[Desktop Action new]\nName=New window\n");
  Write(system / "escaped.desktop", App("Two\\sWords"));
  // The user's own entry shadows the system one with the same id, and a
  // hidden one removes it.
  Write(system / "slack.desktop", App("Slack (system)"));
  Write(home / "slack.desktop", App("Slack"));
  Write(system / "zoom.desktop", App("Zoom"));
  Write(home / "zoom.desktop", App("Zoom", "Hidden=true\n"));

  struct Case {
    const char* instance;
    const char* wm_class;
    const char* locale;
    const char* want;
  };
  // For the editor rows, de_DE.UTF-8 has no Name[de_DE] and falls back to Name[de], while
  // de_AT.UTF-8@euro matches Name[de_AT] once encoding and modifier are set aside.
  const Case cases[] = {
      {"code", "Code", "", "Visual Studio Code"},
      {"org.gnome.Nautilus", "Org.gnome.Nautilus", "", "Files"},
      {"libreoffice", "libreoffice-calc", "", "LibreOffice Calc"},
      {"Navigator", "firefox-esr", "", "Firefox ESR"},
      // StartupWMClass beats a desktop file named like the class.
      {"fooapp", "FooApp", "", "Foo Viewer"},
      {"kcalc", "kde4-kcalc", "", "KCalc"},
      {"link", "Link", "", ""},
      {"noname", "Noname", "", ""},
      {"editor", "Editor", "", "Editor"},
      {"editor", "Editor", "de_DE.UTF-8", "Texteditor"},
      {"editor", "Editor", "de_AT.UTF-8@euro", "Editor (AT)"},
      {"escaped", "Escaped", "", "Two Words"},
      {"slack", "Slack", "", "Slack"},
      {"zoom", "zoom", "", ""},
      {"unknown", "Unknown", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.wm_class) + " " + c.locale);
    DesktopEntryIndex index({home.string(), system.string()}, c.locale);
    EXPECT_EQ(index.NameFor(c.instance, c.wm_class), c.want);
    EXPECT_EQ(index.NameFor(c.instance, c.wm_class), c.want);  // cached answer
  }
}

TEST(DesktopEntryIndex, FoldersFollowTheEnvironment) {
  {
    ScopedEnv home("HOME", "/home/ann");
    ScopedEnv data_home("XDG_DATA_HOME", nullptr);
    ScopedEnv data_dirs("XDG_DATA_DIRS", nullptr);
    EXPECT_EQ(
        XdgApplicationFolders(),
        (std::vector<std::string>{"/home/ann/.local/share/applications",
                                  "/usr/local/share/applications", "/usr/share/applications"}));
  }
  {
    ScopedEnv data_home("XDG_DATA_HOME", "/data/home");
    // Splits into four parts: /opt/share/ loses its slash, relative/share and the empty part are
    // skipped, /usr/share stays. With the data home in front, three folders remain.
    ScopedEnv data_dirs("XDG_DATA_DIRS", "/opt/share/:relative/share::/usr/share");
    EXPECT_EQ(XdgApplicationFolders(),
              (std::vector<std::string>{"/data/home/applications", "/opt/share/applications",
                                        "/usr/share/applications"}));
  }
  {
    // A relative data home is dropped without falling back to ~/.local/share, so one folder is
    // left.
    ScopedEnv data_home("XDG_DATA_HOME", "relative");
    ScopedEnv data_dirs("XDG_DATA_DIRS", "/usr/share");
    EXPECT_EQ(XdgApplicationFolders(), (std::vector<std::string>{"/usr/share/applications"}));
  }
}

TEST(DesktopEntryIndex, ReadsTheEnvironmentWhenNotGivenFolders) {
  lumivane::testing::TempDir tmp("lumivane-desktop");
  Write(tmp.path() / "applications/lumivane-test-viewer.desktop", App("Test Viewer"));
  ScopedEnv data_home("XDG_DATA_HOME", tmp.path().c_str());
  // Points at a folder that was not created, which keeps the machine's installed applications out
  // of the result.
  ScopedEnv data_dirs("XDG_DATA_DIRS", (tmp.path() / "none").c_str());
  ScopedEnv lang("LC_ALL", "C");
  DesktopEntryIndex index;
  EXPECT_EQ(index.NameFor("lumivane-test-viewer", "Lumivane-test-viewer"), "Test Viewer");
}

}  // namespace
}  // namespace lumivane::platform
