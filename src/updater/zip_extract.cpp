#include "updater/zip_extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "common/text.h"

namespace updater {

namespace {

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { if (fd_ >= 0) ::close(fd_); }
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
  return UpdateError::other("解压更新包失败（" + what + "）：" + std::strerror(err));
}

std::vector<std::string> components(std::string_view name) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t slash = name.find('/', start);
    std::string_view part = name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (!part.empty() && part != ".") out.emplace_back(part);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

struct Entry {
  zip_uint64_t index;
  std::vector<std::string> parts;
  bool directory;
  mode_t mode;
};

}  // namespace

bool is_safe_entry_name(std::string_view name) {
  if (name.empty() || name[0] == '/') return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f || c == '\\') return false;
  }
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
    if (zip_stat_index(za.get(), index, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) {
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
    if (!directory && (st.valid & ZIP_STAT_SIZE)) {
      declared += st.size;
      if (declared > max_total) return rejected("归档解压后总大小超过上限");
    }
    entries.push_back(Entry{index, components(name), directory, mode});
  }

  Fd root(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.get() < 0) return io_failure("打开目标目录", errno);
  std::vector<std::string> written;
  std::uint64_t total = 0;
  std::vector<char> buffer(65536);
  for (const Entry& entry : entries) {
    std::size_t dir_count = entry.directory ? entry.parts.size() : entry.parts.size() - 1;
    Fd dir(::dup(root.get()));
    if (dir.get() < 0) return io_failure("打开目标目录", errno);
    std::string rel;
    for (std::size_t k = 0; k < dir_count; ++k) {
      const std::string& part = entry.parts[k];
      rel += (rel.empty() ? "" : "/") + part;
      if (::mkdirat(dir.get(), part.c_str(), 0755) != 0 && errno != EEXIST) return io_failure(rel, errno);
      Fd next(::openat(dir.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (next.get() < 0) return io_failure(rel, errno);
      dir = std::move(next);
    }
    if (entry.directory) continue;
    const std::string& leaf = entry.parts.back();
    rel += (rel.empty() ? "" : "/") + leaf;
    // A fresh inode each time: a link or hard link left here is never written through.
    if (::unlinkat(dir.get(), leaf.c_str(), 0) != 0 && errno != ENOENT) return io_failure(rel, errno);
    Fd out(::openat(dir.get(), leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, entry.mode));
    if (out.get() < 0) return io_failure(rel, errno);
    std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(za.get(), entry.index, 0));
    if (!in) return rejected("无法读取归档条目：" + common::sanitize_utf8(rel));
    for (;;) {
      zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
      if (n < 0) return rejected("归档条目数据损坏：" + common::sanitize_utf8(rel));
      if (n == 0) break;
      total += static_cast<std::uint64_t>(n);
      if (total > max_total) return rejected("归档解压后总大小超过上限");
      std::size_t done = 0;
      while (done < static_cast<std::size_t>(n)) {
        ssize_t w = ::write(out.get(), buffer.data() + done, static_cast<std::size_t>(n) - done);
        if (w < 0) {
          if (errno == EINTR) continue;
          return io_failure(rel, errno);
        }
        done += static_cast<std::size_t>(w);
      }
    }
    ::fchmod(out.get(), entry.mode);
    written.push_back(rel);
  }
  return written;
}

}  // namespace updater
