#include <cstdio>
#include <cstring>

#include "main/build_info.h"

int main(int argc, char** argv) {
  // Only the first argument is looked at; everything else is ignored.
  if (argc > 1 && (std::strcmp(argv[1], "-V") == 0 || std::strcmp(argv[1], "--version") == 0)) {
    std::printf("%s %s+%s\n", app::kProgramName, app::kVersion, app::kBuildId);
    return 0;
  }
  return 0;
}
