// [SECTION] Handles and failures
// [SECTION] Entries and their checks
// [SECTION] Extraction
#include "updater/zip_extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>

#include "common/fd_io.h"
#include "common/files.h"
#include "common/text.h"

namespace updater {

namespace {

// [SECTION] Handles and failures

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

UpdateError rejected(std::string reason) {
  UpdateError e;
  e.kind = UpdateError::Kind::kArchiveRejected;
  e.reason = std::move(reason);
  return e;
}

UpdateError io_failure(const std::string& what, int err) {
  return UpdateError::other("解压更新包失败（" + what + "）：" + common::errno_text(err));
}

std::vector<std::string> components(std::string_view name) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t slash = name.find('/', start);
    std::string_view part =
        name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (!part.empty() && part != ".") out.emplace_back(part);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

// [SECTION] Entries and their checks

struct Entry {
  zip_uint64_t index;
  std::vector<std::string> parts;
  bool directory;
  mode_t mode;
  zip_uint64_t size;
  zip_uint32_t crc;
};

// CRC-32 as ZIP stores it (reflected, polynomial 0xEDB88320).
class Crc32 {
 public:
  void add(const char* data, std::size_t n) {
    static const std::array<std::uint32_t, 256> table = [] {
      std::array<std::uint32_t, 256> t{};
      for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
      }
      return t;
    }();
    for (std::size_t i = 0; i < n; ++i) {
      value_ = table[(value_ ^ static_cast<unsigned char>(data[i])) & 0xff] ^ (value_ >> 8);
    }
  }
  std::uint32_t value() const { return value_ ^ 0xffffffffu; }

 private:
  std::uint32_t value_ = 0xffffffffu;
};

// The folder of `parts[0..count)` under `root`, opened without following
// links; created first when `create`. Sets `errno` on failure.
Fd open_folder(int root, const std::vector<std::string>& parts, std::size_t count, bool create) {
  Fd dir(::dup(root));
  for (std::size_t k = 0; k < count && dir.get() >= 0; ++k) {
    if (create && ::mkdirat(dir.get(), parts[k].c_str(), 0755) != 0 && errno != EEXIST) return Fd();
    dir = Fd(::openat(dir.get(), parts[k].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  return dir;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

// Removes the work folder, whatever happened, when it goes out of scope.
struct WorkFolder {
  std::filesystem::path path;
  ~WorkFolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

// Writes one entry's data to `out`, refusing it as soon as it runs past its
// declared size, and at its end unless size and CRC agree.
LibResult<bool> copy_entry(zip_t* za, const Entry& entry, int out, const std::string& rel, std::vector<char>& buffer) {
  std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(za, entry.index, 0));
  if (!in) return rejected("无法读取归档条目：" + common::sanitize_utf8(rel));
  zip_uint64_t seen = 0;
  Crc32 crc;
  for (;;) {
    zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
    if (n < 0) return rejected("归档条目数据损坏：" + common::sanitize_utf8(rel));
    if (n == 0) break;
    seen += static_cast<zip_uint64_t>(n);
    if (seen > entry.size) return rejected("归档条目大小与声明不符：" + common::sanitize_utf8(rel));
    crc.add(buffer.data(), static_cast<std::size_t>(n));
    if (const int err = common::write_all(out, buffer.data(), static_cast<std::size_t>(n)); err != 0) {
      return io_failure(rel, err);
    }
  }
  if (seen != entry.size) return rejected("归档条目大小与声明不符：" + common::sanitize_utf8(rel));
  if (crc.value() != entry.crc) return rejected("归档条目校验和不符：" + common::sanitize_utf8(rel));
  return true;
}

// Whether the entry fits over what `target` holds: every folder on its way
// is a real folder or absent, and a file does not land on a folder.
bool fits_target(int target, const Entry& entry) {
  int dir = target;
  Fd held;
  for (std::size_t k = 0; k < entry.parts.size(); ++k) {
    struct stat st;
    if (::fstatat(dir, entry.parts[k].c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    const bool leaf = k + 1 == entry.parts.size();
    if (leaf && !entry.directory) return !S_ISDIR(st.st_mode);
    if (!S_ISDIR(st.st_mode)) return false;
    if (leaf) return true;
    held = Fd(::openat(dir, entry.parts[k].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (held.get() < 0) return false;
    dir = held.get();
  }
  return true;
}

}  // namespace

// [SECTION] Extraction

bool is_safe_entry_name(std::string_view name) {
  if (name.empty() || name[0] == '/') return false;
  // Raw bytes: a name need not be UTF-8 (older tools write code pages).
  if (common::has_control_character(name) || name.find('\\') != std::string_view::npos) return false;
  auto parts = components(name);
  if (parts.empty()) return false;
  if (parts[0].find(':') != std::string::npos) return false;  // "C:" and the like
  for (const auto& p : parts) {
    if (p == "..") return false;
  }
  return true;
}

LibResult<std::vector<std::string>> extract_zip(const std::filesystem::path& archive,
                                                const std::filesystem::path& target, std::uint64_t max_total) {
  int zerr = 0;
  std::unique_ptr<zip_t, ZipCloser> za(zip_open(archive.c_str(), ZIP_RDONLY, &zerr));
  if (!za) {
    zip_error_t error;
    zip_error_init_with_code(&error, zerr);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return rejected("无法打开 ZIP 归档：" + text);
  }
  zip_int64_t count = zip_get_num_entries(za.get(), 0);
  std::vector<Entry> entries;
  std::uint64_t declared = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_uint64_t index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    zip_stat_init(&st);
    const zip_uint64_t needed = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_CRC;
    if (zip_stat_index(za.get(), index, 0, &st) != 0 || (st.valid & needed) != needed) {
      return rejected("无法读取归档条目信息");
    }
    std::string name = st.name;
    // The raw name must agree with the decoded one, or a NUL cut it short.
    const char* raw = zip_get_name(za.get(), index, ZIP_FL_ENC_RAW);
    if (!is_safe_entry_name(name) || raw == nullptr || !is_safe_entry_name(raw)) {
      return rejected("归档条目名称不安全：" + common::sanitize_utf8(name));
    }
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
      return rejected("归档包含加密条目：" + common::sanitize_utf8(name));
    }
    bool directory = name.back() == '/';
    mode_t mode = directory ? 0755 : 0644;
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za.get(), index, 0, &opsys, &attributes) == 0 && opsys == ZIP_OPSYS_UNIX) {
      mode_t unix_mode = static_cast<mode_t>(attributes >> 16);
      mode_t type = unix_mode & S_IFMT;
      if (type == S_IFDIR) {
        directory = true;
      } else if (type != 0 && type != S_IFREG) {
        return rejected("归档包含符号链接或设备等特殊条目：" + common::sanitize_utf8(name));
      }
      if (!directory && (unix_mode & 0111)) mode = 0755;
    }
    if (!directory) {
      declared += st.size;
      if (declared > max_total) return rejected("归档解压后总大小超过上限");
    }
    entries.push_back(Entry{index, components(name), directory, mode, st.size, st.crc});
  }

  Fd root(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (root.get() < 0) return io_failure("打开目标目录", errno);

  // Everything is unpacked and checked in a fresh folder beside the target
  // first; a refused archive leaves nothing behind.
  std::filesystem::path parent = target.parent_path();
  if (parent.empty()) parent = ".";
  std::string leaf_name = target.filename().string();
  if (leaf_name.empty()) leaf_name = "unpack";
  std::string pattern = (parent / ("." + leaf_name + ".partial-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return io_failure("创建临时解压目录", errno);
  WorkFolder work{pattern};
  Fd scratch(::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (scratch.get() < 0) return io_failure("创建临时解压目录", errno);

  std::vector<std::string> written;
  std::vector<char> buffer(65536);
  for (const Entry& entry : entries) {
    std::size_t dir_count = entry.directory ? entry.parts.size() : entry.parts.size() - 1;
    const std::string rel = joined(entry.parts);
    Fd dir = open_folder(scratch.get(), entry.parts, dir_count, true);
    if (dir.get() < 0) {
      if (errno == ENOTDIR || errno == EEXIST || errno == ELOOP) {
        return rejected("归档条目相互冲突：" + common::sanitize_utf8(rel));
      }
      return io_failure(rel, errno);
    }
    if (entry.directory) continue;
    const std::string& leaf = entry.parts.back();
    // A name listed twice: the later entry wins, as a fresh file.
    if (::unlinkat(dir.get(), leaf.c_str(), 0) != 0 && errno != ENOENT) {
      return rejected("归档条目相互冲突：" + common::sanitize_utf8(rel));
    }
    Fd out(::openat(dir.get(), leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, entry.mode));
    if (out.get() < 0) return io_failure(rel, errno);
    auto copied = copy_entry(za.get(), entry, out.get(), rel, buffer);
    if (!copied.ok()) return copied.error;
    ::fchmod(out.get(), entry.mode);
    written.push_back(rel);
  }

  // Nothing moves until every entry is known to fit over the target.
  for (const Entry& entry : entries) {
    if (!fits_target(root.get(), entry)) {
      return rejected("归档条目与目标目录中已有内容冲突：" + common::sanitize_utf8(joined(entry.parts)));
    }
  }
  for (const Entry& entry : entries) {
    if (entry.directory) continue;
    const std::string rel = joined(entry.parts);
    const std::size_t dir_count = entry.parts.size() - 1;
    Fd from = open_folder(scratch.get(), entry.parts, dir_count, false);
    Fd to = open_folder(root.get(), entry.parts, dir_count, true);
    if (from.get() < 0 || to.get() < 0) return io_failure(rel, errno);
    const char* leaf = entry.parts.back().c_str();
    // A link or hard link standing there is replaced, never written through.
    if (::renameat(from.get(), leaf, to.get(), leaf) != 0 && errno != ENOENT) return io_failure(rel, errno);
  }
  for (const Entry& entry : entries) {
    if (!entry.directory) continue;
    Fd made = open_folder(root.get(), entry.parts, entry.parts.size(), true);
    if (made.get() < 0) return io_failure(joined(entry.parts), errno);
  }
  return written;
}

}  // namespace updater
