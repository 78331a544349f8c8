#include "db/provision.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "common/files.h"
#include "db/schema.h"
#include "db/sqlite.h"

namespace db {
namespace {

namespace fs = std::filesystem;

common::Failure creation_failure(const std::string& reason) { return common::fail("创建业务数据库失败：" + reason); }

// Builds the database in the (empty) file at `temp`.
common::Status build(const std::string& temp) {
  // No URI names: the temporary path is always taken literally.
  QORV_ASSIGN_OR_RETURN(auto conn, sql::Connection::open(temp, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX));
  QORV_RETURN_IF_ERROR(initialize_new_database(conn));
  return common::Status::Ok();
}

}  // namespace

common::Result<ProvisionOutcome> provision_database(const std::string& path) {
  const fs::path target(path);
  const fs::path folder = target.parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return common::fail("创建数据目录失败：" + ec.message());
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return ProvisionOutcome::AlreadyExists;

  const fs::path dir = folder.empty() ? fs::path(".") : folder;
  // Appended, not `literal + std::string&&`: GCC 12 reports a false -Wrestrict there.
  std::string temp_name = ".";
  temp_name += target.filename().string();
  std::string temp = (dir / (temp_name + ".provision-XXXXXX")).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return creation_failure(common::errno_text(errno));
  ::close(fd);

  common::Status built = build(temp);
  if (built.ok()) {
    if (auto synced = common::sync_path(temp, O_RDONLY); !synced.ok()) built = synced;
  }
  if (!built.ok()) {
    ::unlink(temp.c_str());
    return creation_failure(built.error());
  }
  // link() refuses an existing target, so a file that appeared meanwhile
  // stays as it is.
  if (::link(temp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    if (error == EEXIST) return ProvisionOutcome::AlreadyExists;
    return creation_failure(common::errno_text(error));
  }
  ::unlink(temp.c_str());
  (void)common::sync_path(dir.string(), O_RDONLY | O_DIRECTORY);
  return ProvisionOutcome::Created;
}

}  // namespace db
