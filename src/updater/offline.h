// Offline update packages: the picker, the inspection (ZIP archive, app
// bundle, Windows executable) and the unpacking of a ZIP archive into the
// staging folder "staged_updates" of the data folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "common/failure.h"
#include "common/process.h"
#include "updater/context.h"
#include "updater/digest.h"
#include "updater/install.h"

namespace updater {

struct OfflinePackagePreview {
  std::filesystem::path path;  // as chosen
  std::string file_name;       // "offline_package" when none or not UTF-8
  std::string sha256_hex;
  std::string kind_label;
  std::uint64_t size_bytes = 0;
};

// The tools the bundle check starts; the signature tool is absent on this
// platform, so the check fails closed unless a stand-in is given.
struct BundleTools {
  std::shared_ptr<const common::ProcessRunner> runner;
  std::filesystem::path codesign = "/usr/bin/codesign";
};
BundleTools default_bundle_tools();

// Info.plist, main executable, bundle identifier (read from Info.plist) equal
// to ours, then the signature tool. Failure: the first failing step's text.
common::Status verify_macos_app_bundle(const std::filesystem::path& bundle, const BundleTools& tools);

// Hashes and classifies the package. Failure: the first failing step's text
// ("离线包路径不存在：{}", the hashing texts, the kind texts). UI thread.
common::Result<OfflinePackagePreview> inspect_offline_package(const std::filesystem::path& path,
                                                              const BundleTools& tools);

// "staged_updates" inside the data folder (reads HOME now).
std::filesystem::path staging_folder();

// Re-inspects the package and, for a ZIP archive, unpacks it into the
// staging folder. Nothing is installed, so no restart is offered. Job thread
// only; refused while another installation runs.
common::Result<UpdateInstallOutcome> install_offline_package(const std::filesystem::path& path,
                                                             const UpdaterContext& context, const BundleTools& tools);

// Shows the file dialog ("zenity" through `runner`, or `zenity_path`) and
// blocks until it closes: the chosen path, trimmed; none when cancelled,
// when the tool is missing or fails, when it prints only white space, or
// when it was ended through `dialogs` (end_all, at shutdown). An exception
// of `runner` goes to the caller. The shell runs it as a picker on its job
// spawner (see main/shell/threads.h), never on the UI thread.
std::optional<std::filesystem::path> pick_offline_package_dialog(
    const common::ProcessRunner& runner, const std::string& zenity_path = "zenity",
    std::shared_ptr<common::ProcessGroupRegistry> dialogs = nullptr);

}  // namespace updater
