// A per-test temporary folder with HOME pointed at it; the old HOME comes
// back and the folder is removed when the fixture ends. Use it as a gtest
// fixture base class or as a plain member.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "common/data_folder.h"

namespace testing_support {

class TempHome {
 public:
  TempHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qorv-home-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "mkdtemp failed for " << pattern;
      return;
    }
    root_ = pattern;
    if (const char* old = std::getenv("HOME")) old_home_ = std::string(old);
    ::setenv("HOME", root_.c_str(), 1);
  }
  ~TempHome() {
    if (old_home_) {
      ::setenv("HOME", old_home_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
    if (!root_.empty()) {
      std::error_code ignored;
      // Tests may leave read-only folders behind; give them back first.
      for (auto it = std::filesystem::recursive_directory_iterator(root_, ignored);
           it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
          std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                       std::filesystem::perm_options::add, ignored);
        }
      }
      std::filesystem::remove_all(root_, ignored);
    }
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  // The temporary folder that HOME names.
  const std::filesystem::path& home() const { return root_; }
  // The data folder under it (not created).
  std::filesystem::path data_folder() const { return common::data_folder(); }

 private:
  std::filesystem::path root_;
  std::optional<std::string> old_home_;
};

}  // namespace testing_support
