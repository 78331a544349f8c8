// [SECTION] Helpers
// [SECTION] The target and the asset
// [SECTION] The install lock and checks
// [SECTION] Online install and restart
#include "updater/install.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>

#include "common/fd_io.h"
#include "common/files.h"
#include "common/text.h"
#include "updater/build_constants.h"
#include "updater/digest.h"
#include "updater/semver.h"
#include "updater/token.h"
#include "updater/zip_extract.h"

extern char** environ;

namespace updater {

namespace {

// [SECTION] Helpers

// The asset is held in memory while it is verified.
constexpr std::size_t kMaxAssetBytes = std::size_t{512} * 1024 * 1024;

// One mutex for the whole process, created on the first call, which C++ makes thread-safe. It is
// taken through InstallLock, by online and offline installations alike.
std::mutex& install_mutex() {
  static std::mutex m;
  return m;
}

std::string path_text(const std::filesystem::path& p) { return common::sanitize_utf8(p.string()); }

// A fresh directory "<parent>/<prefix>XXXXXX"; nothing on failure (errno set).
std::optional<std::filesystem::path> make_temp_dir(const std::filesystem::path& parent, const std::string& prefix) {
  // mkdtemp replaces the six X characters in place, so it needs this writable string, which
  // afterwards holds the real name. Example: parent /opt and prefix ".qorv_update_" give
  // "/opt/.qorv_update_" plus six characters.
  std::string templ = (parent / (prefix + "XXXXXX")).string();
  if (::mkdtemp(templ.data()) == nullptr) return std::nullopt;
  return std::filesystem::path(templ);
}

// Removes its folder on every way out.
struct TempDirGuard {
  std::filesystem::path path;
  // The error-code overload keeps remove_all from throwing file-system errors out of a destructor;
  // a failed clean-up goes unreported.
  ~TempDirGuard() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

UpdateError rejected(UpdateError::Kind kind, std::string reason) {
  UpdateError e;
  e.kind = kind;
  e.reason = std::move(reason);
  return e;
}

UpdateError not_writable(const std::filesystem::path& p) {
  UpdateError e;
  e.kind = UpdateError::Kind::kInstallPathNotWritable;
  e.path = path_text(p);
  return e;
}

LibResult<bool> write_file(const std::filesystem::path& path, std::string_view bytes) {
  // O_EXCL and O_NOFOLLOW make the open fail if anything, even a link, already has this name, so
  // no existing file is overwritten. Mode 0600 keeps the download private to the user.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return UpdateError::other(std::string("无法写入下载文件：") + common::errno_text(errno));
  if (const int err = common::write_all(fd, bytes); err != 0) {
    ::close(fd);
    return UpdateError::other(std::string("无法写入下载文件：") + common::errno_text(err));
  }
  ::close(fd);
  return true;
}

// [SECTION] The target and the asset

// What is replaced: the executable file, or the whole bundle directory.
struct InstallTarget {
  std::filesystem::path path;        // the file or bundle that is replaced
  std::filesystem::path in_archive;  // where its replacement sits in the archive
  std::filesystem::path executable;  // the new executable inside the unpacked tree
  bool bundle = false;
};

// Works out what to replace and where its substitute lies in the archive. The archive side uses
// the fixed names kBundleDirName or kExecutableName, so a copy the user has renamed still finds
// its replacement and keeps its own name.
LibResult<InstallTarget> locate_target(const UpdaterContext& context) {
  auto exe = context.executable();
  if (!exe.ok()) return UpdateError::other("无法定位当前程序路径：" + exe.error());
  std::error_code ec;
  std::filesystem::path real = std::filesystem::canonical(*exe, ec);
  if (ec) real = *exe;
  InstallTarget t;
  if (auto bundle = current_macos_app_bundle(context)) {
    t.bundle = true;
    t.path = *bundle;
    t.in_archive = std::filesystem::path(std::string(kBundleDirName));
    // With the bundle at /Apps/My.app and the executable at /Apps/My.app/Contents/MacOS/run, the
    // relative part is Contents/MacOS/run, which is appended to kBundleDirName.
    t.executable = t.in_archive / real.lexically_relative(*bundle);
  } else {
    t.path = real;
    t.in_archive = std::filesystem::path(std::string(kExecutableName));
    t.executable = t.in_archive;
  }
  // Tested on the resolved path, whereas ensure_install_environment_writable tests the path as
  // reported, so a link leading into such a folder is caught here.
  if (real.string().find("/AppTranslocation/") != std::string::npos) {
    UpdateError e;
    e.kind = UpdateError::Kind::kTranslocated;
    e.path = path_text(real);
    return e;
  }
  return t;
}

// Downloads, verifies, unpacks and moves the asset into place. The old file
// is moved aside first and moved back when the new one cannot be placed.
LibResult<bool> install_asset(const Transport& transport, const ReleaseAsset& asset, const InstallTarget& target) {
  if (!is_safe_asset_name(asset.name)) {
    return rejected(UpdateError::Kind::kArchiveRejected, "发布包资产名称不安全：" + common::sanitize_utf8(asset.name));
  }
  if (!common::ascii_lower(asset.name).ends_with(".zip")) {
    return rejected(UpdateError::Kind::kArchiveRejected, "发布包不是 .zip 归档：" + asset.name);
  }
  // Downloaded code is never installed unchecked.
  if (!asset.digest || common::is_blank(*asset.digest)) {
    return rejected(UpdateError::Kind::kSignatureRejected, "发布包未提供 SHA-256/SHA-512 完整性摘要");
  }
  auto digest = parse_published_digest(*asset.digest);
  if (!digest) {
    return rejected(UpdateError::Kind::kArchiveRejected,
                    "不支持的完整性摘要格式：" + common::sanitize_utf8(common::trim(*asset.digest)));
  }
  // The replacement is a rename, which needs write access to the folder rather than to the program
  // file. The probe directory tests that before up to 512 MiB are downloaded.
  std::filesystem::path parent = target.path.parent_path();
  {
    auto probe = make_temp_dir(parent, ".qorv_write_probe_");
    if (!probe) return not_writable(parent);
    std::error_code ec;
    std::filesystem::remove(*probe, ec);
  }

  auto response = transport.get(asset.url, "application/octet-stream", kMaxAssetBytes);
  if (!response.ok()) return response.error;
  const std::string& bytes = response.value->body;
  // Hashes the same buffer that write_file stores later. Both sides are lower-case hex, so
  // differing letter case in the published text cannot cause a mismatch.
  std::string computed = hex_digest(digest->algorithm, bytes);
  if (computed != digest->hex) {
    UpdateError e;
    e.kind = UpdateError::Kind::kChecksumMismatch;
    e.expected = digest->hex;
    e.computed = computed;
    return e;
  }

  // Work beside the target so the final renames stay on one file system.
  auto work = make_temp_dir(parent, ".qorv_update_");
  if (!work) return not_writable(parent);
  // After a successful swap the folder also holds the old program as "previous", so the guard's
  // clean-up removes that together with the archive and the unpacked tree.
  TempDirGuard guard{*work};
  std::filesystem::path archive = *work / "asset.zip";
  if (auto w = write_file(archive, bytes); !w.ok()) return w.error;
  std::filesystem::path unpacked = *work / "unpacked";
  std::error_code ec;
  std::filesystem::create_directory(unpacked, ec);
  if (ec) return UpdateError::other("无法创建解压目录：" + ec.message());
  auto extracted = extract_zip(archive, unpacked);
  if (!extracted.ok()) return extracted.error;

  // For a plain executable both paths name the same file; for a bundle the first is its directory
  // and the second the program inside it.
  std::filesystem::path replacement = unpacked / target.in_archive;
  std::filesystem::path new_exe = unpacked / target.executable;
  struct stat st;
  // lstat does not follow links, so a symbolic link in the executable's place is refused; the
  // chmod below would otherwise act on the link's destination.
  if (::lstat(new_exe.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return rejected(UpdateError::Kind::kArchiveRejected, "归档中缺少可执行文件 `" + path_text(target.executable) + "`");
  }
  if (target.bundle && (::lstat(replacement.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
    return rejected(UpdateError::Kind::kArchiveRejected, "归档中缺少应用包目录 `" + path_text(target.in_archive) + "`");
  }
  // Set whatever mode extraction left, because the restart needs execute permission.
  if (::chmod(new_exe.c_str(), 0755) != 0) {
    return UpdateError::other(std::string("无法设置可执行权限：") + common::errno_text(errno));
  }
  std::filesystem::path aside = *work / "previous";
  // The old program has to move first because rename cannot replace a non-empty directory, which a
  // bundle is. If this step fails nothing has changed yet, so there is nothing to roll back.
  if (::rename(target.path.c_str(), aside.c_str()) != 0) return not_writable(target.path);
  if (::rename(replacement.c_str(), target.path.c_str()) != 0) {
    // Kept before the rollback rename can overwrite errno, so the message gives the reason for the
    // first failure.
    int err = errno;
    if (::rename(aside.c_str(), target.path.c_str()) != 0) {
      return UpdateError::other("替换失败且无法恢复原程序（原程序保留在 " + path_text(aside) + "）：" +
                                common::errno_text(err));
    }
    return UpdateError::other(std::string("替换可执行文件失败，已恢复原程序：") + common::errno_text(err));
  }
  return true;
}

// manifest_url is read only for channels other than GitHub and is empty for GitHub. The list is
// fetched afresh, so the installation may pick a newer release than the check showed.
LibResult<std::vector<Release>> releases_of(const UpdaterConfig& config, const AvailableUpdateInfo& info,
                                            const Transport& transport, const UpdaterContext& context,
                                            const std::string& manifest_url) {
  if (info.channel == UpdateChannel::GitHubReleases) {
    return fetch_github_releases(transport, context.github_api_base, common::trim(config.github_owner),
                                 common::trim(config.github_repo));
  }
  return fetch_manifest(transport, manifest_url);
}

}  // namespace

// [SECTION] The install lock and checks

InstallLock::InstallLock() : acquired_(install_mutex().try_lock()) {}
// A lock that was not acquired must not unlock, or it would release the mutex under the running
// installation. std::mutex also demands unlocking by the thread that locked it, so the object must
// be destroyed on the thread that made it.
InstallLock::~InstallLock() {
  if (acquired_) install_mutex().unlock();
}

// Refuses names that would act as a path rather than a file: "a/b.zip", "C:a.zip" and ".." fail,
// "app-1.2.zip" passes. Spaces are allowed.
bool is_safe_asset_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char32_t c : common::decode_utf8(name)) {
    if (common::is_control_code_point(c) || c == U'\\' || c == U':' || c == U'/') return false;
  }
  return true;
}

common::Status ensure_install_environment_writable(const UpdaterContext& context) {
  auto exe = context.executable();
  if (!exe.ok()) return common::fail("无法定位当前程序路径：" + exe.error());
  std::string text = path_text(*exe);
  if (text.find("/AppTranslocation/") != std::string::npos) {
    return common::fail(
        "当前应用正运行在 macOS Gatekeeper 隔离挂载路径（AppTranslocation 只读沙盒）中，无法原位自更新。"
        "请先在访达（Finder）中将「Zorvik财税筹划V2.app」拖入「应用程序（/"
        "Applications）」目录并重新打开后再执行更新。");
  }
  if (text.starts_with("/Volumes/")) {
    return common::fail(
        "当前应用正直接从挂载磁盘卷（/Volumes/，如只读 DMG 镜像）运行。"
        "请先将应用拖入「应用程序（/Applications）」或可写本地目录后再执行更新。");
  }
  auto bundle = current_macos_app_bundle(context);
  // A plain executable passes without a write test here; install_asset probes its folder later.
  if (!bundle || !bundle->has_parent_path()) return common::Status::Ok();
  std::filesystem::path parent = bundle->parent_path();
  auto probe = make_temp_dir(parent, ".qorv_write_probe_");
  if (!probe) {
    return common::fail("当前应用所在目录 `" + path_text(parent) + "` 无写入权限（" + common::errno_text(errno) +
                        "）。请将应用移至有权限的目录或检查管理员权限。");
  }
  std::error_code ec;
  std::filesystem::remove(*probe, ec);
  return common::Status::Ok();
}

// [SECTION] Online install and restart

namespace {

common::Failure missing_asset(const AvailableUpdateInfo& info) {
  return common::fail("远端版本 v" + info.latest_version + " 未提供当前系统架构（" + std::string(target_triple()) +
                      "）的安装包资产");
}

}  // namespace

// Follows the refusal order of download_and_install_online but does not take InstallLock, so
// passing is no promise: the lock, the release list and the folder can change before the real run.
common::Status check_online_install(const UpdaterConfig& config, const AvailableUpdateInfo& info,
                                    const UpdaterContext& context) {
  QORV_RETURN_IF_ERROR(ensure_install_environment_writable(context));
  if (!info.asset_url) return missing_asset(info);
  if (info.channel != UpdateChannel::GitHubReleases) QORV_RETURN_IF_ERROR(validate_manifest_url(config.manifest_url));
  if (auto checked = check_transport(*info.asset_url); !checked.ok()) {
    const auto now = context.clock ? context.clock->now() : std::chrono::system_clock::now();
    return common::fail(format_self_update_error(checked.error, now));
  }
  return common::Status::Ok();
}

common::Result<UpdateInstallOutcome> download_and_install_online(const UpdaterConfig& config,
                                                                 const AvailableUpdateInfo& info,
                                                                 const UpdaterContext& context) {
  // Held until the function returns, so it covers download and replacement. A caller that finds it
  // taken gets kInstallBusyText at once instead of waiting.
  InstallLock lock;
  if (!lock.acquired()) return common::fail(kInstallBusyText);
  QORV_RETURN_IF_ERROR(ensure_install_environment_writable(context));
  if (!info.asset_url) return missing_asset(info);
  std::string manifest_url;
  std::optional<std::string> token;
  if (info.channel == UpdateChannel::GitHubReleases) {
    token = choose_github_token(context.credentials.get(), context.environment);
  } else {
    QORV_ASSIGN_OR_RETURN(manifest_url, validate_manifest_url(config.manifest_url));
  }
  auto now = context.clock ? context.clock->now() : std::chrono::system_clock::now();
  auto mapped = [now](const UpdateError& e) { return common::fail(format_self_update_error(e, now)); };
  Transport transport(context.http, context.github_api_base, token, context.install_timeout);

  // Done before the release list is fetched, so an unusable location fails without that request.
  auto target = locate_target(context);
  if (!target.ok()) return mapped(target.error);
  auto releases = releases_of(config, info, transport, context, manifest_url);
  if (!releases.ok()) return mapped(releases.error);
  // Drafts and pre-releases are never installed: the check showed neither.
  std::vector<Release> candidates;
  for (auto& r : *releases.value) {
    // Filtering comes before latest_release, so a newer draft cannot hide a release that may be
    // installed. Example: running 1.0.0 with a 3.0.0 draft and a published 2.0.0 leaves 2.0.0.
    if (!r.draft && !r.prerelease && compare_semver_newer(r.version)) candidates.push_back(std::move(r));
  }
  auto newest = latest_release(candidates);
  std::string_view label = channel_label(info.channel);
  if (!newest) {
    return UpdateInstallOutcome{
        std::string(kRunningVersion),
        "当前已是最新版本 v" + std::string(kRunningVersion) + "（经由" + std::string(label) + "核验），未执行安装。",
        false};
  }
  // Chosen from the freshly fetched release; info.asset_url was only tested for presence above,
  // and its address is not used for the download.
  auto asset = choose_asset(newest->assets, target_triple(), kOsWord);
  if (!asset) {
    return mapped(UpdateError::other("远端版本 v" + newest->version + " 未提供当前系统架构（" +
                                     std::string(target_triple()) + "）的安装包资产"));
  }
  auto installed = install_asset(transport, *asset, *target.value);
  if (!installed.ok()) return mapped(installed.error);
  return UpdateInstallOutcome{newest->version,
                              "已通过「" + std::string(label) + "」完成 v" + newest->version +
                                  " 下载、SHA-256 校验与原子替换，点击「立即重启应用」即可切换至新版本。",
                              true};
}

common::Status restart_into(const std::filesystem::path& executable, const std::vector<std::string>& argv) {
  std::vector<char*> args;
  // Copied because posix_spawn takes non-const char pointers. The copy must outlive args, which
  // points into its strings.
  std::vector<std::string> copy = argv.empty() ? std::vector<std::string>{executable.string()} : argv;
  args.reserve(copy.size() + 1);
  for (auto& a : copy) args.push_back(a.data());
  // The array must end with a null pointer, so one argument gives two entries.
  args.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns the error number instead of setting errno, and takes the path literally
  // without searching PATH.
  int rc = ::posix_spawn(&pid, executable.c_str(), nullptr, nullptr, args.data(), environ);
  if (rc != 0) return common::fail(common::errno_text(rc));
  return common::Status::Ok();
}

common::Status restart_into_installed_version(const std::vector<std::string>& argv) {
  QORV_ASSIGN_OR_RETURN(auto exe, running_executable_path());
  return restart_into(exe, argv);
}

}  // namespace updater
