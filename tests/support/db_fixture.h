// A real business database for tests: a temporary HOME, the database file
// created in its data folder by the provisioning code (schema and built-in
// rows), and the database opened on it with an injectable clock.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "common/clock.h"
#include "db/app_database.h"
#include "db/provision.h"
#include "support/temp_home.h"

namespace testing_support {

// Creates a provisioned database file at `path`; fails the test otherwise.
inline void provision_test_database(const std::string& path) {
  auto outcome = db::provision_database(path);
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  ASSERT_EQ(*outcome, db::ProvisionOutcome::Created) << path << " already existed";
}

class TempDatabase {
 public:
  explicit TempDatabase(std::shared_ptr<const common::Clock> clock = common::system_clock())
      : clock_(std::move(clock)), path_((home_.data_folder() / db::kDatabaseFileName).string()) {
    provision_test_database(path_);
    reopen();
  }

  const TempHome& home() const { return home_; }
  // The database file's path (inside the temporary data folder).
  const std::string& path() const { return path_; }
  // The open database; the test fails when it could not be opened.
  db::AppDatabase& db() { return database_.value(); }
  bool is_open() const { return database_.has_value(); }

  // Drops the open database and opens the file again.
  void reopen() {
    database_.reset();
    auto opened = db::AppDatabase::open_or_init_resilient(path_, clock_);
    if (!opened.ok()) {
      ADD_FAILURE() << "opening " << path_ << " failed: " << opened.error();
      return;
    }
    database_.emplace(std::move(opened).value());
  }
  void close() { database_.reset(); }

 private:
  TempHome home_;
  std::shared_ptr<const common::Clock> clock_;
  std::string path_;
  std::optional<db::AppDatabase> database_;
};

}  // namespace testing_support
