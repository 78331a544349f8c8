// qorv-provision-db: creates the business database in the data folder for a
// new user. Never touches an existing file.
// Exit 0: created (prints the path); 1: a file already exists; 2: failure.
#include <cstdio>
#include <string>

#include "common/data_folder.h"
#include "db/app_database.h"
#include "db/provision.h"

int main() {
  const std::string path = (common::data_folder() / db::kDatabaseFileName).string();
  auto outcome = db::provision_database(path);
  if (!outcome.ok()) {
    std::fprintf(stderr, "%s\n", outcome.error().c_str());
    return 2;
  }
  if (*outcome == db::ProvisionOutcome::AlreadyExists) {
    std::fprintf(stderr, "业务数据库已存在，未做任何改动：%s\n", path.c_str());
    return 1;
  }
  std::printf("已创建业务数据库：%s\n", path.c_str());
  return 0;
}
