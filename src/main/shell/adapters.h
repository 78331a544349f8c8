// The real business database and local account behind the shell's seams.
// UI thread only.
#pragma once

#include <filesystem>
#include <memory>

#include "common/clock.h"
#include "db/app_database.h"
#include "db/credential_store.h"
#include "local_access/local_auth.h"
#include "main/shell/seams.h"

namespace app {

// Opens the existing database file (never creating one). Endpoint tokens go
// through `credentials`, or the system credential store when it is null.
common::Result<std::unique_ptr<BusinessStore>> open_app_database_store(
    const std::filesystem::path& path, std::shared_ptr<const common::Clock> clock,
    std::shared_ptr<const db::EndpointCredentialStore> credentials);

// The account file of the data folder.
std::unique_ptr<LocalAccount> open_local_account(const std::filesystem::path& data_folder,
                                                 std::shared_ptr<const common::Clock> clock);

}  // namespace app
