/*
 * Builds the updater's context from the real HTTP client, clock, environment and executable path,
 * and finds the application bundle around the executable. The bundle search asks the context for
 * the path, so a replaced executable_path hook redirects it too.
 */
#include "updater/context.h"

#include "common/text.h"
#include "updater/build_constants.h"

namespace updater {

UpdaterContext default_updater_context(std::shared_ptr<const db::EndpointCredentialStore> credentials) {
  UpdaterContext c;
  c.http = common::curl_http_client();
  c.github_api_base = std::string(kGithubApiBase);
  c.credentials = std::move(credentials);
  c.environment = process_environment();
  c.clock = common::system_clock();
  c.executable_path = [] { return running_executable_path(); };
  return c;
}

common::Result<std::filesystem::path> UpdaterContext::executable() const {
  // An empty hook falls back to the captured path, which lets a default-constructed context work.
  return executable_path ? executable_path() : running_executable_path();
}

std::optional<std::filesystem::path> current_macos_app_bundle(const UpdaterContext& context) {
  auto exe = context.executable();
  if (!exe.ok()) return std::nullopt;
  std::error_code ec;
  std::filesystem::path p = std::filesystem::canonical(*exe, ec);
  // An unresolvable path is searched as it stands.
  if (ec) p = *exe;
  for (;;) {
    std::string name = p.filename().string();
    if (common::is_valid_utf8(name) && name.size() >= 4 && name.compare(name.size() - 4, 4, ".app") == 0) return p;
    std::filesystem::path parent = p.parent_path();
    // "/A/X.app/Contents/MacOS/x" climbs to "/A/X.app"; the root, being its own parent, ends the
    // search.
    if (parent == p || parent.empty()) return std::nullopt;
    p = parent;
  }
}

std::optional<std::filesystem::path> current_macos_app_bundle() { return current_macos_app_bundle(UpdaterContext{}); }

}  // namespace updater
