// The per-user data folder, computed wherever it is needed and never stored.
#pragma once

#include <filesystem>

namespace common {

inline constexpr const char kDataFolderRelative[] = "Library/Application Support/QORVTaxPlannerUIV2";

// "Library/Application Support/QORVTaxPlannerUIV2" under $HOME; the bare
// relative path (against the working directory) when HOME is not set.
// Reads the environment: call it at the moment the folder is needed.
std::filesystem::path data_folder();

}  // namespace common
