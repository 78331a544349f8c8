// Offline update packages: the picker, the inspection (ZIP archive, app
// bundle, Windows executable) and the unpacking of a ZIP archive into the
// staging folder "staged_updates" of the data folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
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

// The receiving end of a picker: at most one optional path.
class OfflinePickerReceiver {
 public:
  enum class State { kPending, kDelivered, kClosed };
  // kDelivered sets `out` (none: cancelled); later polls give kClosed, and
  // so does every poll of a picker that failed (no thread, or an exception,
  // which went to the panic log).
  State poll(std::optional<std::filesystem::path>& out);

  struct Shared {
    std::mutex mutex;
    bool sent = false;
    bool taken = false;
    bool failed = false;
    std::optional<std::filesystem::path> value;
  };
  explicit OfflinePickerReceiver(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

 private:
  std::shared_ptr<Shared> shared_;
};

// Starts a detached thread that shows the file dialog ("zenity" through
// `runner`, or `zenity_path` when given) and sends the chosen path once.
// The dialog's process is noted in `dialogs`, whose end_all() closes it (a
// closed dialog answers none). UI thread.
std::unique_ptr<OfflinePickerReceiver> spawn_offline_package_picker(
    std::shared_ptr<const common::ProcessRunner> runner = common::posix_process_runner(),
    std::string zenity_path = "zenity", std::shared_ptr<common::ProcessGroupRegistry> dialogs = nullptr);

}  // namespace updater
