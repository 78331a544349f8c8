// What the update services reach outside the process, gathered so the shell
// passes the real pieces and tests pass loopback servers, in-memory stores
// and temporary executables.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/clock.h"
#include "common/failure.h"
#include "common/http.h"
#include "db/credential_store.h"
#include "updater/token.h"

namespace updater {

struct UpdaterContext {
  std::shared_ptr<const common::HttpClient> http;
  // The GitHub REST API origin; tests point it at a loopback server.
  std::string github_api_base;
  // Where the release-list token is kept; null: no stored token.
  std::shared_ptr<const db::EndpointCredentialStore> credentials;
  EnvLookup environment;
  std::shared_ptr<const common::Clock> clock;
  // The running executable (the file an installation replaces).
  std::function<common::Result<std::filesystem::path>()> executable_path;
  // executable_path(), or the path captured at start-up when it is unset.
  common::Result<std::filesystem::path> executable() const;
  std::chrono::milliseconds check_timeout{20000};
  std::chrono::milliseconds install_timeout{90000};
};

// The real pieces: libcurl, "https://api.github.com", the process
// environment, the system clock and the path captured at start-up, with the
// given credential store (may be null).
UpdaterContext default_updater_context(std::shared_ptr<const db::EndpointCredentialStore> credentials);

// The application bundle (a ".app" folder) holding the executable, nearest
// ancestor first after resolving links; nothing when there is none.
std::optional<std::filesystem::path> current_macos_app_bundle(const UpdaterContext& context);
// The same for the executable captured at start-up.
std::optional<std::filesystem::path> current_macos_app_bundle();

}  // namespace updater
