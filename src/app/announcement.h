#pragma once

// The announcement the dashboard shows once: an optional file
// "announcement.json" in the application data folder, put there by whoever
// distributes the program. Nothing is fetched from the network here.
//
// The record: {"id", "title", "body", "ctaLabel"?, "ctaUrl"?,
// "translations"?: {"<language tag>": {"title"?, "body"?, "ctaLabel"?}}}.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "common/result.h"

namespace lumivane::app {

inline constexpr const char* kAnnouncementFile = "announcement.json";
// Larger files are not read.
inline constexpr size_t kAnnouncementMaxBytes = 64 * 1024;

// Checks the file's text and returns the record with only the known fields.
// Errors name what is wrong ("id must be a non-empty string").
Result<nlohmann::ordered_json> ParseAnnouncement(std::string_view text);

// The announcement in `data_dir`, or null when there is none. An unreadable
// or invalid file counts as none and is logged as
// "[announcement] ignored announcement.json: <reason>". An empty folder name
// (no storage) answers null.
nlohmann::ordered_json CheckAnnouncement(const std::string& data_dir);

}  // namespace lumivane::app
