// Provisioning: makes a new business database file with the schema and the
// built-in rows, for the separate qorv-provision-db program and for tests.
// The workbench itself never creates its database.
#pragma once

#include <string>

#include "common/failure.h"

namespace db {

enum class ProvisionOutcome { Created, AlreadyExists };

// Creates the folders above `path` when needed and then a new database at
// `path`: built under a temporary sibling and linked into place, so an
// existing file (or anything else at `path`) is never opened, changed or
// replaced. Success: Created, or AlreadyExists with nothing touched.
// Failure: "创建数据目录失败：{}", "创建业务数据库失败：{}" (temporary file removed).
common::Result<ProvisionOutcome> provision_database(const std::string& path);

}  // namespace db
