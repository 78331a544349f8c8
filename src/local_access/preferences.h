// The user's preferences file "ui_preferences.json" in the data folder. It
// holds one setting, the theme choice.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/failure.h"
#include "common/json_reader.h"

namespace local_access {

inline constexpr const char kPreferencesFileName[] = "ui_preferences.json";

enum class ThemeChoice { Auto, Light, Dark };

struct UserPreferences {
  std::uint8_t version = 1;
  ThemeChoice theme = ThemeChoice::Auto;
};

// Readers for the record machinery. Failure: the reader's text.
common::Status read_value(const common::json::Node& node, ThemeChoice& out);
common::Status read_value(const common::json::Node& node, UserPreferences& out);

// "auto", "light" or "dark".
std::string_view theme_json_name(ThemeChoice theme);
// The same name as a tree value, for the field table. Never fails.
nlohmann::json to_json(ThemeChoice theme);

// The theme stored in the folder's preferences file. A missing, unreadable,
// oversized (over 4 KiB) or non-regular file, malformed content, an unknown
// theme or a version other than 1 all give Auto. Never fails. UI thread.
ThemeChoice read_theme(const std::filesystem::path& data_folder);

// Writes {"version":1,"theme":"<name>"} to the folder's preferences file with
// `atomic_write`, creating the folder when needed. Fails with atomic_write's
// texts. UI thread.
common::Status save_theme(const std::filesystem::path& data_folder, ThemeChoice theme);

}  // namespace local_access
