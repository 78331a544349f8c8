// Stub command-line tools for tests of code behind the process seam
// (header-only). Each stub is a small /bin/sh script in a temporary folder
// that records its working directory and argv, optionally sleeps, prints a
// fixed text and exits with a fixed status. The folder goes with the object.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace testing_support {

struct StubCall {
  std::string cwd;
  std::vector<std::string> argv;  // argv[0] is the stub's path
  std::string tool() const { return std::filesystem::path(argv.at(0)).filename().string(); }
};

class StubTools {
 public:
  // A stub named `name` that prints `output` and exits with `exit_code`,
  // after sleeping `sleep_seconds` when that is above 0. Returns its path.
  std::string add(const std::string& name, const std::string& output, int exit_code = 0, int sleep_seconds = 0) {
    const std::string out_file = dir_.write(name + ".out", output);
    std::ostringstream script;
    script << "#!/bin/sh\n"
           << "printf '%s\\0' \"$(pwd)\" \"$0\" \"$@\" >> '" << log_path() << "'\n"
           << "printf '\\001\\0' >> '" << log_path() << "'\n";
    if (sleep_seconds > 0) script << "sleep " << sleep_seconds << "\n";
    script << "cat '" << out_file << "'\n"
           << "exit " << exit_code << "\n";
    std::string path = dir_.write(name, script.str());
    ::chmod(path.c_str(), 0755);
    return path;
  }

  // A path in the stub folder where no program exists.
  std::string missing(const std::string& name) const { return dir_.file(name); }

  std::vector<StubCall> calls() const {
    std::ifstream in(log_path(), std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<StubCall> calls;
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (all[i] != '\0') continue;
      std::string field = all.substr(start, i - start);
      start = i + 1;
      if (field == "\001") {
        if (!fields.empty()) {
          StubCall call;
          call.cwd = fields.front();
          call.argv.assign(fields.begin() + 1, fields.end());
          calls.push_back(std::move(call));
        }
        fields.clear();
      } else {
        fields.push_back(std::move(field));
      }
    }
    return calls;
  }
  // Names of the stubs called, in order.
  std::vector<std::string> called_tools() const {
    std::vector<std::string> names;
    for (const auto& c : calls()) names.push_back(c.tool());
    return names;
  }

  const TempFolder& dir() const { return dir_; }

 private:
  std::string log_path() const { return dir_.file("calls.log"); }
  TempFolder dir_;
};

}  // namespace testing_support
