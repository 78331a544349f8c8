// [SECTION] Opening  [SECTION] Table probe  [SECTION] Snapshots  [SECTION] Time stamps
#include "db/app_database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "common/fnv1a.h"
#include "common/text.h"
#include "db/schema.h"

namespace db {
namespace {

namespace fs = std::filesystem;

constexpr int kOpenFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
static_assert(kOpenFlags == 0x8046);
constexpr int kBusyTimeoutMs = 5000;
constexpr const char* kCoreTables[] = {"internal_entities", "existing_projects",
                                       "saved_planning_scenarios", "ai_model_endpoints"};
constexpr std::string_view kSnapshotSuffix = ".backup.sqlite3";

std::string errno_text(int error) { return std::generic_category().message(error); }

bool names_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// With URI names on, a path starting "file:" would be read as a URI (and
// could ask for an in-memory or read-only database); "./" keeps it a path.
std::string sqlite_file_name(const std::string& path) {
  if (path.rfind("file:", 0) == 0) return "./" + path;
  return path;
}

// The database file's name for snapshot names, with its fallback.
std::string snapshot_base_name(const fs::path& db_path) {
  const fs::path name = db_path.filename();
  const std::string text = name.string();
  if (text.empty() || text == "." || text == ".." || !common::is_valid_utf8(text)) {
    return "database.sqlite3";
  }
  return text;
}

fs::path listing_folder(const fs::path& db_path) {
  fs::path folder = db_path.parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

std::string format_time(std::chrono::system_clock::time_point tp, bool utc, const char* pattern) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(tp);
  const std::time_t t = static_cast<std::time_t>(seconds.time_since_epoch().count());
  std::tm tm{};
  if (utc) {
    ::gmtime_r(&t, &tm);
  } else {
    ::tzset();  // localtime_r alone may keep an old TZ
    ::localtime_r(&t, &tm);
  }
  char buffer[64];
  const std::size_t n = std::strftime(buffer, sizeof buffer, pattern, &tm);
  return std::string(buffer, n);
}

common::Status sync_path(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return common::fail(errno_text(errno));
  const int rc = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  if (rc != 0) return common::fail(errno_text(error));
  return common::Status::Ok();
}

}  // namespace

// ---- [SECTION] Opening -------------------------------------------------------

common::Result<AppDatabase> AppDatabase::open_or_init_resilient(
    const std::string& path, std::shared_ptr<const common::Clock> clock) {
  if (!clock) clock = common::system_clock();
  if (!names_regular_file(path)) {
    return data_error("既有项目数据库缺失或不可读：" + path +
                      "；拒绝自动创建空数据库、切换固定路径、/tmp 或内存库");
  }

  struct stat first {};
  const bool existing = ::stat(path.c_str(), &first) == 0;
  if (existing) {
    if (!S_ISREG(first.st_mode)) return data_error("SQLite 数据库不是普通文件：" + path);
    struct stat again {};
    if (::stat(path.c_str(), &again) != 0) {
      return data_error("SQLite 权限读取失败：" + errno_text(errno));
    }
    // Only the mode bits count, not whether this process could write.
    if ((again.st_mode & 0222) == 0) {
      return data_error("SQLite 数据库为只读文件，拒绝以可写模式假装成功：" + path);
    }
  }

  auto conn = sql::Connection::open(sqlite_file_name(path), kOpenFlags);
  if (!conn.ok()) return conn.failure();
  QORV_RETURN_IF_ERROR(conn->set_busy_timeout(kBusyTimeoutMs));

  if (existing) {
    for (const char* table : kCoreTables) {
      auto count = conn->prepare(std::string("SELECT COUNT(*) FROM ") + table);
      if (!count.ok()) return count.failure();
      auto row = count->step();
      if (!row.ok()) return row.failure();
      if (*row) {
        auto n = count->column_int64(0);
        if (!n.ok()) return n.failure();
      }
    }
    std::string verdict;
    {
      auto check = conn->prepare("PRAGMA integrity_check");
      if (!check.ok()) return check.failure();
      auto row = check->step();
      if (!row.ok()) return row.failure();
      if (*row) {
        auto text = check->column_text(0);
        if (!text.ok()) return text.failure();
        verdict = std::move(text).value();
      }
    }
    if (verdict != "ok") return data_error("SQLite 完整性校验失败：" + verdict);
  } else {
    QORV_RETURN_IF_ERROR(initialize_new_database(*conn));
  }
  return AppDatabase(path, std::move(conn).value(), std::move(clock));
}

// ---- [SECTION] Table probe ---------------------------------------------------

common::Result<bool> AppDatabase::has_table(const std::string& name) {
  auto stmt = conn_.prepare("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name=?1");
  if (!stmt.ok()) return stmt.failure();
  QORV_RETURN_IF_ERROR(stmt->bind_all(name));
  auto row = stmt->step();
  if (!row.ok()) return row.failure();
  if (!*row) return false;
  auto count = stmt->column_int64(0);
  if (!count.ok()) return count.failure();
  return *count > 0;
}

// ---- [SECTION] Snapshots -----------------------------------------------------

common::Result<std::string> AppDatabase::backup_before_change(const std::string& label) {
  const fs::path db_path(path_);
  const std::string base = snapshot_base_name(db_path);
  const auto now = clock_->now();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
      now - std::chrono::floor<std::chrono::seconds>(now));
  char fraction[16];
  std::snprintf(fraction, sizeof fraction, "%09lld", static_cast<long long>(nanos.count()));
  const std::string stamp = format_time(now, true, "%Y%m%d_%H%M%S_") + fraction;
  const fs::path snapshot = db_path.parent_path() / (base + "." + label + "." + stamp +
                                                     std::string(kSnapshotSuffix));
  const std::string snapshot_text = snapshot.string();

  struct stat st {};
  if (::lstat(snapshot_text.c_str(), &st) == 0) return data_error("备份目标已存在：" + snapshot_text);
  if (snapshot == db_path) return data_error("备份不可覆盖当前数据库");

  // Claim the name first, exclusively and without following links, so the
  // copy can only land in a new file of our own.
  const int fd = ::open(snapshot_text.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int error = errno;
    if (error == EEXIST) return data_error("备份目标已存在：" + snapshot_text);
    return data_error("数据库备份创建失败：" + errno_text(error));
  }
  ::close(fd);

  auto vacuum = conn_.prepare("VACUUM INTO ?1");
  common::Status copied =
      vacuum.ok() ? vacuum->bind_all(sqlite_file_name(snapshot_text)) : common::Status(vacuum.failure());
  if (copied.ok()) copied = vacuum->run();
  if (!copied.ok()) {
    ::unlink(snapshot_text.c_str());  // the empty file we claimed is no snapshot
    return copied.failure();
  }

  if (::chmod(snapshot_text.c_str(), 0600) != 0) {
    return data_error("数据库备份权限加固失败：" + errno_text(errno));
  }
  // The change that follows must never reach the disk before its backup.
  if (auto synced = sync_path(snapshot_text, O_RDONLY | O_NOFOLLOW); !synced.ok()) {
    return data_error("数据库备份落盘失败：" + synced.error());
  }
  if (auto synced = sync_path(listing_folder(db_path).string(), O_RDONLY | O_DIRECTORY); !synced.ok()) {
    return data_error("数据库备份落盘失败：" + synced.error());
  }

  prune_old_backups();
  return snapshot_text;
}

void AppDatabase::prune_old_backups() {
  const fs::path db_path(path_);
  const std::string prefix = snapshot_base_name(db_path) + ".";
  struct Candidate {
    fs::path path;
    struct timespec mtime;
  };
  std::vector<Candidate> candidates;
  std::error_code ec;
  fs::directory_iterator it(listing_folder(db_path), ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (!common::is_valid_utf8(name) || name.rfind(prefix, 0) != 0 ||
        common::code_point_count(name) < 15 || name.size() < kSnapshotSuffix.size() ||
        name.compare(name.size() - kSnapshotSuffix.size(), kSnapshotSuffix.size(), kSnapshotSuffix) != 0) {
      continue;
    }
    if (it->path() == db_path) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    candidates.push_back({it->path(), st.st_mtim});
  }
  if (candidates.size() <= kKeptSnapshots) return;
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.mtime.tv_sec != b.mtime.tv_sec) return a.mtime.tv_sec > b.mtime.tv_sec;
    return a.mtime.tv_nsec > b.mtime.tv_nsec;
  });
  for (std::size_t i = kKeptSnapshots; i < candidates.size(); ++i) {
    ::unlink(candidates[i].path.c_str());
  }
}

// ---- [SECTION] Time stamps ---------------------------------------------------

std::string AppDatabase::local_now_text() const {
  return format_time(clock_->now(), false, "%Y-%m-%d %H:%M:%S");
}

std::string AppDatabase::utc_now_text() const {
  return format_time(clock_->now(), true, "%Y-%m-%d %H:%M:%S");
}

}  // namespace db
