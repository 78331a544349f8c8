// qorv-provision-db: creates the business database in the data folder for a
// new user. Never touches an existing file.
// Exit 0: created (prints the path), or the usage after --help / -h;
// 1: a file already exists; 2: failure, or an unknown argument (usage on
// stderr, nothing touched).
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "common/data_folder.h"
#include "db/app_database.h"
#include "db/provision.h"

namespace {

constexpr const char kUsage[] =
    "用法：qorv-provision-db [--help | -h]\n"
    "在数据目录中创建业务数据库（含内置种子数据）；已有文件时不做任何改动。\n"
    "退出码：0 已创建；1 数据库已存在；2 创建失败或参数无效。\n";

}  // namespace

int main(int argc, char** argv) {
  // Arguments are read before anything touches the data folder.
  bool help = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      help = true;
      continue;
    }
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (help) {
    std::fputs(kUsage, stdout);
    return 0;
  }

  // Any failure, an exception included (an allocation, the folder's path),
  // ends with the documented code 2 rather than an abort.
  try {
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
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
}
