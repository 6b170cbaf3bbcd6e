#include "platform/tracker/gnome_shell_extension.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cstring>

#include "platform/tracker/desktop_entries.h"

namespace lumivane::platform {
namespace {

bool HasUuid(GSettings* settings, GSettingsSchema* schema, const char* key) {
  if (!g_settings_schema_has_key(schema, key)) return false;
  g_auto(GStrv) ids = g_settings_get_strv(settings, key);
  for (char** id = ids; id && *id; ++id)
    if (std::strcmp(*id, kGnomeExtensionUuid) == 0) return true;
  return false;
}

std::string EnableAdvice() {
  return std::string("turn it on in the Extensions application or with: gnome-extensions enable ") +
         kGnomeExtensionUuid;
}

}  // namespace

std::string FindGnomeExtension() {
  for (const std::string& data : XdgDataFolders()) {
    std::string folder = data + "/gnome-shell/extensions/" + kGnomeExtensionUuid;
    if (access((folder + "/metadata.json").c_str(), R_OK) == 0) return folder;
  }
  return {};
}

GnomeExtensionSettings ReadGnomeExtensionSettings() {
  GnomeExtensionSettings out;
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return out;
  g_autoptr(GSettingsSchema) schema =
      g_settings_schema_source_lookup(source, "org.gnome.shell", TRUE);
  if (!schema) return out;
  g_autoptr(GSettings) settings = g_settings_new_full(schema, nullptr, nullptr);
  out.readable = true;
  out.enabled = HasUuid(settings, schema, "enabled-extensions") &&
                !HasUuid(settings, schema, "disabled-extensions");
  out.all_off = g_settings_schema_has_key(schema, "disable-user-extensions") &&
                g_settings_get_boolean(settings, "disable-user-extensions");
  return out;
}

std::string DescribeGnomeExtension(GnomeShellStatus status, const std::string& installed_at,
                                   const GnomeExtensionSettings& settings) {
  switch (status) {
    case GnomeShellStatus::kNoShell:
      return "GNOME Shell is not running";
    case GnomeShellStatus::kReporting:
      return "running, reports the window in front" +
             (installed_at.empty() ? std::string() : " (" + installed_at + ")");
    case GnomeShellStatus::kNameTaken:
      return "running; its reports go to the Lumivane already running";
    case GnomeShellStatus::kNoExtension:
      break;
  }
  if (installed_at.empty())
    return std::string(
               "not installed: it comes with Lumivane's package, and "
               "scripts/install-user.sh copies it to "
               "~/.local/share/gnome-shell/extensions; then log out and back in and ") +
           EnableAdvice();
  const std::string where = "installed in " + installed_at;
  if (!settings.readable)
    return where + ", not running; GNOME Shell's settings cannot be read: " + EnableAdvice();
  const std::string switch_on =
      "turn extensions on in the Extensions application or with: gsettings set org.gnome.shell "
      "disable-user-extensions false";
  if (!settings.enabled) {
    // A shell started before the install does not know the extension yet.
    std::string text = where + ", not enabled: " + EnableAdvice() +
                       " (log out and back in first if it was installed during this session)";
    if (settings.all_off) text += "; extensions are switched off too: " + switch_on;
    return text;
  }
  if (settings.all_off) return where + ", enabled, but extensions are switched off: " + switch_on;
  return where +
         ", enabled, not running yet: GNOME Shell loads a new extension at login, so log out "
         "and back in";
}

}  // namespace lumivane::platform
