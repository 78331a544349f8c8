// A per-test temporary folder with HOME pointed at it; the old HOME comes
// back and the folder is removed when the fixture ends. Use it as a gtest
// fixture base class or as a plain member.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "common/data_folder.h"
#include "support/temp_folder.h"

namespace testing_support {

class TempHome {
 public:
  explicit TempHome(const std::string& prefix = "qorv-home") : folder_(prefix) {
    if (const char* old = std::getenv("HOME")) old_home_ = std::string(old);
    ::setenv("HOME", folder_.path().c_str(), 1);
  }
  ~TempHome() {
    if (old_home_) {
      ::setenv("HOME", old_home_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  // The temporary folder that HOME names.
  const std::filesystem::path& home() const { return folder_.path(); }
  // The data folder under it (not created).
  std::filesystem::path data_folder() const { return common::data_folder(); }

 private:
  TempFolder folder_;
  std::optional<std::string> old_home_;
};

}  // namespace testing_support
