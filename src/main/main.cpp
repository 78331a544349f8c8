#include <cstdio>
#include <cstring>

#include "common/http.h"
#include "main/build_info.h"
#if defined(QORV_HAS_GUI)
#include "main/gui/window.h"
#include "updater/build_constants.h"
#include "updater/panic.h"
#endif

int main(int argc, char** argv) {
  common::keep_tls_through_exit();
  // The first argument that is exactly "-V" or "--version" prints the
  // version and ends the program before any window or display work; every
  // other argument is ignored.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-V") == 0 || std::strcmp(argv[i], "--version") == 0) {
      std::printf("%s %s+%s\n", app::kProgramName, app::kVersion, app::kBuildId);
      return 0;
    }
  }
#if defined(QORV_HAS_GUI)
  updater::capture_running_executable_path();
  updater::install_safe_panic_hook();
  return app::run_workbench();
#else
  return 0;
#endif
}
