// Online installation: the environment check, download of the newest
// release's asset, digest verification, unpacking and the in-place
// replacement of the executable (or bundle), and the restart.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/failure.h"
#include "updater/check.h"
#include "updater/config.h"
#include "updater/context.h"
#include "updater/release_source.h"

namespace updater {

struct UpdateInstallOutcome {
  std::string installed_version;
  std::string message;
  bool restart_ready = false;  // false when nothing was installed
};

// Refuses locations the program cannot replace itself from (a translocated
// copy, a mounted volume, a bundle whose folder is not writable). Failure:
// the Chinese instruction text. Any thread.
common::Status ensure_install_environment_writable(const UpdaterContext& context);

// What download_and_install_online refuses before it reaches the network,
// checked for `info` as the update check found it: the environment, a
// missing asset, the manifest address and the asset's address (a plain-http
// one is refused). Lets the caller refuse before it writes anything (the
// database snapshot taken first). Failure: the text the installation would
// fail with. Any thread.
common::Status check_online_install(const UpdaterConfig& config, const AvailableUpdateInfo& info,
                                    const UpdaterContext& context);

// Installs the newest release of the channel that answered the check. When
// nothing newer exists the outcome says so and offers no restart. Failure:
// the environment text, the missing-asset text, the policy text or a
// format_self_update_error text. Job thread only; a second installation
// while one runs is refused.
common::Result<UpdateInstallOutcome> download_and_install_online(const UpdaterConfig& config,
                                                                 const AvailableUpdateInfo& info,
                                                                 const UpdaterContext& context);

// Whether an asset name is one plain file name (no control characters, "\"
// or ":", exactly one ordinary component).
bool is_safe_asset_name(std::string_view name);

// Holds the process-wide installation lock while alive; `acquired()` is
// false when another installation holds it.
class InstallLock {
 public:
  InstallLock();
  ~InstallLock();
  InstallLock(const InstallLock&) = delete;
  InstallLock& operator=(const InstallLock&) = delete;
  bool acquired() const { return acquired_; }

 private:
  bool acquired_;
};
// Shown by the shell too, when a second installation is asked for.
inline constexpr const char kInstallBusyText[] = "已有更新安装正在进行，请等待其完成后再试";

// Starts `executable` with `argv` (argv[0] included) as a new process.
// Failure: the system's error text. UI thread, before a clean shutdown.
common::Status restart_into(const std::filesystem::path& executable, const std::vector<std::string>& argv);
// restart_into the executable path captured at start-up (never
// /proc/self/exe, which names the replaced file after an installation).
common::Status restart_into_installed_version(const std::vector<std::string>& argv);

}  // namespace updater
