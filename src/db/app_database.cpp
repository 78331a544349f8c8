// [SECTION] Opening  [SECTION] Table probe  [SECTION] Snapshots  [SECTION] Time stamps
#include "db/app_database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/files.h"
#include "common/fnv1a.h"
#include "common/text.h"
#include "common/threads.h"
#include "db/schema.h"

namespace db {
namespace {

namespace fs = std::filesystem;

constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
static_assert(kOpenFlags == 0x8046);
constexpr int kBusyTimeoutMs = 5000;
constexpr const char* kCoreTables[] = {"internal_entities", "existing_projects", "saved_planning_scenarios",
                                       "ai_model_endpoints"};
constexpr std::string_view kSnapshotSuffix = ".backup.sqlite3";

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
  std::string text = name.string();
  if (text.empty() || text == "." || text == ".." || !common::is_valid_utf8(text)) {
    return "database.sqlite3";
  }
  return text;
}

fs::path listing_folder(const fs::path& db_path) {
  fs::path folder = db_path.parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

void remove_stale_snapshot_files(const fs::path& db_path);

}  // namespace

// ---- [SECTION] Opening -------------------------------------------------------

common::Result<AppDatabase> AppDatabase::open_or_init_resilient(const std::string& path,
                                                                std::shared_ptr<const common::Clock> clock) {
  if (!clock) clock = common::system_clock();
  if (!names_regular_file(path)) {
    return data_error("既有项目数据库缺失或不可读：" + path + "；拒绝自动创建空数据库、切换固定路径、/tmp 或内存库");
  }

  struct stat first {};
  const bool existing = ::stat(path.c_str(), &first) == 0;
  if (existing) {
    if (!S_ISREG(first.st_mode)) return data_error("SQLite 数据库不是普通文件：" + path);
    struct stat again {};
    if (::stat(path.c_str(), &again) != 0) {
      return data_error("SQLite 权限读取失败：" + common::errno_text(errno));
    }
    // Only the mode bits count, not whether this process could write.
    if ((again.st_mode & 0222) == 0) {
      return data_error("SQLite 数据库为只读文件，拒绝以可写模式假装成功：" + path);
    }
  }

  QORV_ASSIGN_OR_RETURN(auto conn, sql::Connection::open(sqlite_file_name(path), kOpenFlags));
  QORV_RETURN_IF_ERROR(conn.set_busy_timeout(kBusyTimeoutMs));

  if (existing) {
    for (const char* table : kCoreTables) {
      QORV_ASSIGN_OR_RETURN(auto count, conn.prepare(std::string("SELECT COUNT(*) FROM ") + table));
      QORV_ASSIGN_OR_RETURN(const bool has_row, count.step());
      if (has_row) {
        QORV_RETURN_IF_ERROR(count.column_int64(0));
      }
    }
    std::string verdict;
    {
      QORV_ASSIGN_OR_RETURN(auto check, conn.prepare("PRAGMA integrity_check"));
      QORV_ASSIGN_OR_RETURN(const bool has_row, check.step());
      if (has_row) {
        QORV_ASSIGN_OR_RETURN(verdict, check.column_text(0));
      }
    }
    if (verdict != "ok") return data_error("SQLite 完整性校验失败：" + verdict);
    // What an interrupted snapshot left goes once the folder takes it.
    remove_stale_snapshot_files(fs::path(path));
  } else {
    QORV_RETURN_IF_ERROR(initialize_new_database(conn));
  }
  return AppDatabase(path, std::move(conn), std::move(clock));
}

common::Result<AppDatabase> AppDatabase::open_reader(const AppDatabase& database) {
  QORV_ASSIGN_OR_RETURN(auto conn, sql::Connection::open(sqlite_file_name(database.path_),
                                                         SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX));
  QORV_RETURN_IF_ERROR(conn.set_busy_timeout(kBusyTimeoutMs));
  return AppDatabase(database.path_, std::move(conn), database.clock_);
}

// ---- [SECTION] Table probe ---------------------------------------------------

common::Result<bool> AppDatabase::has_table(const std::string& name) {
  QORV_ASSIGN_OR_RETURN(auto stmt, conn_.prepare("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name=?1"));
  QORV_RETURN_IF_ERROR(stmt.bind_all(name));
  QORV_ASSIGN_OR_RETURN(const bool has_row, stmt.step());
  if (!has_row) return false;
  QORV_ASSIGN_OR_RETURN(auto count, stmt.column_int64(0));
  return count > 0;
}

// ---- [SECTION] Snapshots -----------------------------------------------------

namespace {

// A snapshot is written as "{final name}.partial" and renamed once it is
// complete, so nothing unfinished ever carries a final name.
constexpr std::string_view kPartialSuffix = ".partial";
constexpr const char* kSidecars[] = {"-journal", "-wal", "-shm"};

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

void remove_with_sidecars(const std::string& path) {
  ::unlink(path.c_str());
  for (const char* sidecar : kSidecars) ::unlink((path + sidecar).c_str());
}

// A final name that holds no usable copy, as a writer older than the
// partial names left it: the empty claimed file, or one with SQLite's
// rollback journal beside it. Such a file is neither counted among the kept
// snapshots nor deleted: the journal may as well be that of a clearing cut
// short, which opening the snapshot rolls back to the whole copy.
bool is_unfinished_snapshot(const std::string& path, const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return false;
  if (st.st_size == 0) return true;
  struct stat journal {};
  return ::lstat((path + "-journal").c_str(), &journal) == 0;
}

// This database's snapshot files in its folder: (path, name) of the entries
// whose valid UTF-8 name starts with the database's file name and ".".
template <class Visit>
void for_each_snapshot_file(const fs::path& db_path, Visit visit) {
  const std::string prefix = snapshot_base_name(db_path) + ".";
  std::error_code ec;
  fs::directory_iterator it(listing_folder(db_path), ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (!common::is_valid_utf8(name) || name.rfind(prefix, 0) != 0) continue;
    if (it->path() == db_path) continue;
    visit(it->path().string(), name);
  }
}

// Leftovers of interrupted snapshots and clearings: the partial copies with
// their sidecars. A file with a final name is never one of them, nor a
// partial copy still being written (held by its writer, here or in another
// process).
void remove_stale_snapshot_files(const fs::path& db_path) {
  const std::string partial = std::string(kSnapshotSuffix) + std::string(kPartialSuffix);
  std::vector<std::string> stale;
  for_each_snapshot_file(db_path, [&](const std::string& path, const std::string& name) {
    std::string copy;
    if (ends_with(name, partial)) copy = path;
    for (const char* sidecar : kSidecars) {
      if (ends_with(name, partial + sidecar)) copy = path.substr(0, path.size() - std::strlen(sidecar));
    }
    struct stat st {};
    if (copy.empty() || ::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return;
    if (!common::file_held(copy)) stale.push_back(path);
  });
  for (const std::string& path : stale) ::unlink(path.c_str());
}

common::Result<std::vector<std::string>> table_names(sql::Connection& conn) {
  QORV_ASSIGN_OR_RETURN(auto stmt, conn.prepare("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"));
  std::vector<std::string> names;
  for (;;) {
    QORV_ASSIGN_OR_RETURN(const bool has_row, stmt.step());
    if (!has_row) break;
    QORV_ASSIGN_OR_RETURN(auto name, stmt.column_text(0));
    names.push_back(std::move(name));
  }
  return names;
}

// The copy opens on its own and holds every table of the database.
common::Status check_snapshot(sql::Connection& source, const std::string& copy_path) {
  QORV_ASSIGN_OR_RETURN(auto expected, table_names(source));
  QORV_ASSIGN_OR_RETURN(auto copy, sql::Connection::open(sqlite_file_name(copy_path), SQLITE_OPEN_READONLY));
  QORV_ASSIGN_OR_RETURN(auto present, table_names(copy));
  for (const std::string& table : expected) {
    if (!std::binary_search(present.begin(), present.end(), table)) return common::fail("缺少数据表 " + table);
  }
  return common::Status::Ok();
}

// Renames without ever replacing a file that took the final name meanwhile.
int rename_exclusive(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without the flag: a hard link is just as exclusive.
  if (::link(from.c_str(), to.c_str()) != 0) return -1;
  ::unlink(from.c_str());
  return 0;
}

// Keeps the newest 10 complete snapshots, removing each older one with its
// sidecars; failures are ignored. Ends every successful snapshot, on the
// thread that copied it.
void prune_old_backups(const fs::path& db_path) {
  struct Candidate {
    std::string path;
    struct timespec mtime;
  };
  std::vector<Candidate> candidates;
  for_each_snapshot_file(db_path, [&](const std::string& path, const std::string& name) {
    if (common::code_point_count(name) < 15 || !ends_with(name, kSnapshotSuffix)) return;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return;
    // Only complete snapshots count among the kept ones.
    if (is_unfinished_snapshot(path, st)) return;
    candidates.push_back({path, st.st_mtim});
  });
  if (candidates.size() <= kKeptSnapshots) return;
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.mtime.tv_sec != b.mtime.tv_sec) return a.mtime.tv_sec > b.mtime.tv_sec;
    return a.mtime.tv_nsec > b.mtime.tv_nsec;
  });
  for (std::size_t i = kKeptSnapshots; i < candidates.size(); ++i) remove_with_sidecars(candidates[i].path);
}

// The text of a copy that could not be written: a full disk and a folder
// that takes no writes are named, whatever SQLite or the system calls them
// (a folder made read-only under a running copy reads "disk I/O error").
// `detail` is the original text, `error` the errno when there is one.
std::string unwritten_copy_text(const fs::path& folder, const std::string& detail, int sqlite_code, int error) {
  if (sqlite_code == SQLITE_FULL || error == ENOSPC || error == EDQUOT) {
    return std::string(kSnapshotDiskFullText) + "（" + detail + "）";
  }
  if (::access(folder.c_str(), W_OK) != 0 || error == EROFS) {
    return std::string(kSnapshotFolderReadOnlyText) + folder.string() + "（" + detail + "）";
  }
  return detail;
}

// The copy itself, on a read-only connection of its own: VACUUM INTO the
// claimed partial file, flushed, checked, then renamed to the final name and
// the older snapshots pruned. Any failure removes the partial file. Any
// thread.
common::Result<std::string> copy_snapshot(const std::string& db_path, const std::string& final_path,
                                          sql::StopSwitch& stop) {
  const std::string partial = final_path + std::string(kPartialSuffix);
  const fs::path folder = listing_folder(fs::path(db_path));
  auto abandon = [&](common::Failure failure) -> common::Failure {
    remove_with_sidecars(partial);
    return failure;
  };
  auto opened =
      sql::Connection::open(sqlite_file_name(db_path), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
  if (!opened.ok()) return abandon(opened.failure());
  sql::Connection source = std::move(opened).value();
  if (auto busy = source.set_busy_timeout(kBusyTimeoutMs); !busy.ok()) return abandon(busy.failure());

  stop.attach(source);
  auto vacuum = source.prepare("VACUUM INTO ?1");
  common::Status copied = vacuum.ok() ? vacuum->bind_all(sqlite_file_name(partial)) : common::Status(vacuum.failure());
  if (copied.ok()) copied = vacuum->run();
  const int code = source.last_error_code();
  const int system_error = source.last_system_errno();
  vacuum = common::fail("done");
  stop.detach(source);
  if (stop.stopped()) return abandon(data_error(kSnapshotCancelledText));
  if (!copied.ok()) return abandon(data_error(unwritten_copy_text(folder, copied.error(), code, system_error)));

  {
    const int fd = ::open(partial.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || ::fchmod(fd, 0600) != 0) {
      const std::string why = common::errno_text(errno);
      if (fd >= 0) ::close(fd);
      return abandon(data_error("数据库备份权限加固失败：" + why));
    }
    // The change that follows must never reach the disk before its backup.
    const int rc = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (rc != 0) {
      return abandon(data_error(
          unwritten_copy_text(folder, "数据库备份落盘失败：" + common::errno_text(error), SQLITE_OK, error)));
    }
  }
  if (auto checked = check_snapshot(source, partial); !checked.ok()) {
    return abandon(data_error("数据库备份校验失败：" + checked.error()));
  }
  if (stop.stopped()) return abandon(data_error(kSnapshotCancelledText));
  if (rename_exclusive(partial, final_path) != 0) {
    const int error = errno;
    if (error == EEXIST) return abandon(data_error("备份目标已存在：" + final_path));
    return abandon(
        data_error(unwritten_copy_text(folder, "数据库备份落盘失败：" + common::errno_text(error), SQLITE_OK, error)));
  }
  if (auto synced = common::sync_path(folder.string(), O_RDONLY | O_DIRECTORY); !synced.ok()) {
    return data_error("数据库备份落盘失败：" + synced.error());
  }
  prune_old_backups(fs::path(db_path));
  return final_path;
}

}  // namespace

common::Status AppDatabase::writable() const {
  if (*write_hold_) return data_error(kSnapshotBusyText);
  return common::Status::Ok();
}

common::Status AppDatabase::after_snapshot(const std::string& snapshot) const {
  QORV_RETURN_IF_ERROR(writable());
  struct stat st {};
  if (snapshot.empty() || ::stat(snapshot.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return data_error(kSnapshotMissingText + snapshot);
  }
  return common::Status::Ok();
}

common::Result<AppDatabase::SnapshotName> AppDatabase::claim_snapshot_name(const std::string& label) {
  QORV_RETURN_IF_ERROR(writable());
  const fs::path db_path(path_);
  const std::string base = snapshot_base_name(db_path);
  const auto now = clock_->now();
  const auto nanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(now - std::chrono::floor<std::chrono::seconds>(now));
  char fraction[16];
  std::snprintf(fraction, sizeof fraction, "%09lld", static_cast<long long>(nanos.count()));
  const std::string stamp = common::format_utc_time(now, "%Y%m%d_%H%M%S_") + fraction;
  const fs::path snapshot = db_path.parent_path() / (base + "." + label + "." + stamp + std::string(kSnapshotSuffix));
  SnapshotName name{snapshot.string(), snapshot.string() + std::string(kPartialSuffix), {}};

  struct stat st {};
  if (::lstat(name.final_path.c_str(), &st) == 0) return data_error("备份目标已存在：" + name.final_path);
  if (snapshot == db_path) return data_error("备份不可覆盖当前数据库");

  remove_stale_snapshot_files(db_path);

  // Claim the partial name first, exclusively and without following links,
  // so the copy can only land in a new file of our own; held until the copy
  // ends, so no cleaner takes it for a leftover.
  int error = 0;
  name.claim = common::HeldNewFile::create(name.partial_path, &error);
  if (!name.claim.valid()) {
    return data_error(unwritten_copy_text(listing_folder(db_path), "数据库备份创建失败：" + common::errno_text(error),
                                          SQLITE_OK, error));
  }
  return name;
}

common::Result<std::string> AppDatabase::backup_before_change(const std::string& label) {
  QORV_ASSIGN_OR_RETURN(auto task, start_snapshot(label));
  return task->finish();
}

common::Result<std::unique_ptr<SnapshotTask>> AppDatabase::start_snapshot(const std::string& label,
                                                                          std::function<void()> on_done) {
  QORV_ASSIGN_OR_RETURN(SnapshotName name, claim_snapshot_name(label));
  *write_hold_ = true;
  std::unique_ptr<SnapshotTask> task(new SnapshotTask(path_, name.final_path, write_hold_, std::move(on_done)));
  SnapshotTask* running = task.get();
  running->worker_ = std::thread([running, claim = std::move(name.claim)]() mutable {
    // Frames come first: on few cores the copy would otherwise slow the
    // window's drawing while the user waits on the page.
    common::idle_this_thread();
    running->result_ = copy_snapshot(running->db_path_, running->final_path_, running->stop_);
    claim = common::HeldNewFile();
    running->done_.store(true, std::memory_order_release);
    if (running->on_done_) running->on_done_();
  });
  return task;
}

SnapshotTask::SnapshotTask(std::string db_path, std::string final_path, std::shared_ptr<bool> hold,
                           std::function<void()> on_done)
    : db_path_(std::move(db_path)),
      final_path_(std::move(final_path)),
      hold_(std::move(hold)),
      on_done_(std::move(on_done)),
      result_(data_error(kSnapshotCancelledText)) {}

void SnapshotTask::lift_hold() {
  if (hold_) *hold_ = false;
  hold_.reset();
}

void SnapshotTask::stop() {
  stop_.stop();
  lift_hold();
}

SnapshotTask::~SnapshotTask() {
  stop();
  if (worker_.joinable()) worker_.join();
}

common::Result<std::string> SnapshotTask::finish() {
  if (worker_.joinable()) worker_.join();
  lift_hold();
  return std::move(result_);
}

// ---- [SECTION] Time stamps ---------------------------------------------------

std::string AppDatabase::local_now_text() const { return common::format_local_time(clock_->now()); }

std::string AppDatabase::utc_now_text() const { return common::format_utc_time(clock_->now()); }

}  // namespace db
