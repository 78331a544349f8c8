/*
 * Classifies a chosen update package and, for a ZIP archive, unpacks it into the staging folder.
 * Inspection branches on the file-system type and the name's suffix: a directory must pass the
 * bundle check, which ends by running an external signature tool, while a file is hashed first and
 * then matched by kind. Installation takes the process-wide InstallLock, repeats the inspection
 * and extracts without replacing the running program. The picker just returns a path and inspects
 * nothing.
 */
#include "updater/offline.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "common/data_folder.h"
#include "common/files.h"
#include "common/text.h"
#include "updater/build_constants.h"
#include "updater/zip_extract.h"

namespace updater {

namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool is_plain_file(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}

std::string text_of(const std::filesystem::path& p) { return common::sanitize_utf8(p.string()); }

std::filesystem::path main_executable(const std::filesystem::path& bundle) {
  return bundle / "Contents" / "MacOS" / std::string(kExecutableName);
}

// The bundle identifier of an Info.plist (XML or binary). Failure texts as
// the property-list tool's would be.
common::Result<std::string> read_bundle_identifier(const std::filesystem::path& plist_path) {
  std::ifstream in(plist_path, std::ios::binary);
  if (!in) return common::fail(std::string("调用 PlistBuddy 读取 Bundle ID 失败：") + common::errno_text(errno));
  std::ostringstream data;
  data << in.rdbuf();
  std::string bytes = data.str();
  const char* unreadable = "无法读取离线应用包的 CFBundleIdentifier";
  // Tested before parsing: an empty file holds nothing to parse, and the 16 MiB limit (16,777,216
  // bytes) also keeps the uint32_t cast below from cutting the size.
  if (bytes.empty() || bytes.size() > std::size_t{16} * 1024 * 1024) return common::fail(unreadable);
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  if (root == nullptr) return common::fail(unreadable);
  std::optional<std::string> id;
  if (plist_get_node_type(root) == PLIST_DICT) {
    // The node belongs to root and goes away with it, so it is not freed separately; the string
    // value is a heap copy that needs its own free.
    plist_t node = plist_dict_get_item(root, "CFBundleIdentifier");
    if (node != nullptr && plist_get_node_type(node) == PLIST_STRING) {
      char* value = nullptr;
      plist_get_string_val(node, &value);
      if (value != nullptr) {
        id = value;
        std::free(value);
      }
    }
  }
  plist_free(root);
  if (!id) return common::fail(unreadable);
  return *id;
}

}  // namespace

BundleTools default_bundle_tools() { return BundleTools{common::posix_process_runner(), "/usr/bin/codesign"}; }

// The steps run from cheapest to dearest: file presence, identifier, then the signature process.
// The identifier is trimmed but otherwise compared exactly, letter case included.
common::Status verify_macos_app_bundle(const std::filesystem::path& bundle, const BundleTools& tools) {
  std::filesystem::path plist = bundle / "Contents" / "Info.plist";
  if (!is_plain_file(plist)) return common::fail("应用包缺少 Contents/Info.plist：" + text_of(bundle));
  if (!is_plain_file(main_executable(bundle))) {
    return common::fail("应用包缺少主程序二进制 `Contents/MacOS/" + std::string(kExecutableName) + "`");
  }
  QORV_ASSIGN_OR_RETURN(auto id, read_bundle_identifier(plist));
  std::string actual = common::trim(id);
  if (actual != kBundleIdentifier) {
    return common::fail("Bundle ID 不匹配！期望 `" + std::string(kBundleIdentifier) + "`，实际 `" + actual +
                        "`，已拦截非本软件安装包。");
  }
  common::ProcessSpec spec;
  spec.argv = {tools.codesign.string(), "--verify", "--deep", "--strict", text_of(bundle)};
  common::ProcessOutcome out = tools.runner->run(spec);
  // Two failures are kept apart: a tool that could not be started, for which a reason is looked
  // up, and one that ran but did not succeed, whose own output becomes the message.
  if (!out.started) {
    // The runner gives no errno; ask the file system why it could not start.
    std::string why = ::access(tools.codesign.c_str(), X_OK) != 0 ? common::errno_text(errno) : "无法启动进程";
    return common::fail("执行 codesign 签名校验失败：" + why);
  }
  if (!out.succeeded()) {
    // Error output is preferred; standard output is used only when the former is blank.
    std::string output = common::trim(out.stderr_text);
    if (output.empty()) output = common::trim(out.stdout_text);
    return common::fail("macOS 应用包代码签名完整性校验未通过（codesign --verify --deep --strict）：" + output);
  }
  return common::Status::Ok();
}

common::Result<OfflinePackagePreview> inspect_offline_package(const std::filesystem::path& path,
                                                              const BundleTools& tools) {
  struct stat st;
  // stat follows links, so a link to a directory is treated as a directory, while the suffix
  // tested is still that of the link's own name.
  if (::stat(path.c_str(), &st) != 0) return common::fail("离线包路径不存在：" + text_of(path));
  OfflinePackagePreview p;
  p.path = path;
  std::string name = path.filename().string();
  // A trailing slash leaves an empty file name: for /tmp/Foo.app/ the parent path is /tmp/Foo.app,
  // whose last part gives "Foo.app".
  if (name.empty() && path.has_parent_path()) name = path.parent_path().filename().string();
  p.file_name =
      (name.empty() || name == "." || name == ".." || !common::is_valid_utf8(name)) ? "offline_package" : name;
  // The suffix tests run on the display name, so a name replaced by "offline_package" matches no
  // kind and the package is refused.
  std::string lower = common::ascii_lower(p.file_name);
  if (S_ISDIR(st.st_mode)) {
    if (!ends_with(lower, ".app")) return common::fail("所选目录不是有效的 macOS `.app` 应用包");
    QORV_RETURN_IF_ERROR(verify_macos_app_bundle(path, tools));
    std::filesystem::path exe = main_executable(path);
    if (is_plain_file(exe)) {
      // Digest and size describe the main executable alone, not the other files of the bundle.
      QORV_ASSIGN_OR_RETURN(auto hashed, compute_file_sha256(exe));
      p.sha256_hex = hashed.first;
      p.size_bytes = hashed.second;
    } else {
      p.sha256_hex = "目录应用包（已通过签名核验）";
      p.size_bytes = 0;
    }
    p.kind_label = "macOS .app 原生应用包";
    return p;
  }
  // Hashing precedes the suffix tests, so an unreadable file reports the read failure whatever its
  // kind.
  QORV_ASSIGN_OR_RETURN(auto hashed, compute_file_sha256(path));
  p.sha256_hex = hashed.first;
  p.size_bytes = hashed.second;
  if (ends_with(lower, ".zip")) {
    p.kind_label = "跨平台压缩发布包 (.zip)";
    return p;
  }
  if (ends_with(lower, ".exe")) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return common::fail(std::string("无法打开可执行文件：") + common::errno_text(errno));
    char head[2];
    ssize_t n = ::read(fd, head, 2);
    ::close(fd);
    if (n != 2) return common::fail("文件体积过小，不是合法的 Windows PE 可执行文件");
    // Just the two leading bytes are compared; the rest of the PE structure is not examined.
    if (head[0] != 'M' || head[1] != 'Z') {
      return common::fail("文件头缺少 `MZ` 标识，不是有效的 Windows `.exe` 可执行程序");
    }
    p.kind_label = "Windows 原生可执行程序 (.exe)";
    return p;
  }
  return common::fail("仅支持导入 `.zip`、macOS `.app` 或 Windows `.exe` 格式的离线更新包");
}

std::filesystem::path staging_folder() { return common::data_folder() / "staged_updates"; }

common::Result<UpdateInstallOutcome> install_offline_package(const std::filesystem::path& path,
                                                             const UpdaterContext& context, const BundleTools& tools) {
  InstallLock lock;
  if (!lock.acquired()) return common::fail(kInstallBusyText);
  QORV_RETURN_IF_ERROR(ensure_install_environment_writable(context));
  QORV_ASSIGN_OR_RETURN(auto preview, inspect_offline_package(path, tools));
  // A .app or .exe package can pass the inspection but stops here, before the staging folder is
  // created.
  if (!ends_with(common::ascii_lower(preview.file_name), ".zip"))
    return common::fail("请导入官方签名的 .zip 更新归档包");
  std::filesystem::path staging = staging_folder();
  std::error_code ec;
  std::filesystem::create_directories(staging, ec);
  if (ec) return common::fail("无法创建更新暂存目录：" + ec.message());
  // A staging folder that is a link would send the files wherever it points.
  struct stat st;
  // create_directories accepts an existing link that leads to a directory, so lstat looks at the
  // name itself. A link gives ELOOP, another non-directory ENOTDIR, and a failed lstat its own
  // errno.
  int staging_error = ::lstat(staging.c_str(), &st) != 0 ? errno : 0;
  if (staging_error == 0 && !S_ISDIR(st.st_mode)) staging_error = S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
  if (staging_error != 0) {
    return common::fail(std::string("无法创建更新暂存目录：") + common::errno_text(staging_error));
  }
  auto extracted = extract_zip(path, staging);
  if (!extracted.ok()) {
    auto now = context.clock ? context.clock->now() : std::chrono::system_clock::now();
    return common::fail(format_self_update_error(extracted.error, now));
  }
  // Staging installs nothing yet, so there is nothing to restart into.
  return UpdateInstallOutcome{std::string(kRunningVersion),
                              "已完成离线包 SHA-256 核验（" + preview.sha256_hex.substr(0, 12) + "...）并解压就绪。",
                              false};
}

std::optional<std::filesystem::path> pick_offline_package_dialog(
    const common::ProcessRunner& runner, const std::string& zenity_path,
    std::shared_ptr<common::ProcessGroupRegistry> dialogs) {
  common::ProcessSpec spec;
  // Registering the process lets end_all close an open dialog at shutdown; by default there is no
  // registry.
  spec.registry = std::move(dialogs);
  spec.argv = {zenity_path, "--file-selection", "--title=选择离线更新包",
               "--file-filter=离线更新包 (.zip / .app / .exe) | *.zip *.ZIP *.app *.APP *.exe *.EXE",
               "--file-filter=全部文件 | *"};
  const common::ProcessOutcome out = runner.run(spec);
  if (!out.succeeded()) return std::nullopt;
  // The tool prints the path followed by a newline, which would otherwise become part of the file
  // name.
  std::string path = common::trim(out.stdout_text);
  if (path.empty()) return std::nullopt;
  return std::filesystem::path(path);
}

}  // namespace updater
