/*
 * Joins the fixed relative path to HOME on each call, without creating the folder.
 */
#include "common/data_folder.h"

#include <cstdlib>

namespace common {

std::filesystem::path data_folder() {
  const char* home = std::getenv("HOME");
  if (home == nullptr) return std::filesystem::path(kDataFolderRelative);
  return std::filesystem::path(home) / kDataFolderRelative;
}

}  // namespace common
