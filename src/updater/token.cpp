/*
 * Finds the access token for the release list and saves the one a user enters.
 * choose_github_token() tries the credential store first and falls back to the environment when
 * the store yields nothing, which includes the cleared marker written by save_github_token().
 * Lookup failures are not reported; only saving returns an error.
 */
#include "updater/token.h"

#include <cstdlib>

#include "common/text.h"

namespace updater {

EnvLookup process_environment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    // Copied because a later change to the environment may invalidate the pointer from getenv.
    return std::string(v);
  };
}

std::optional<std::string> environment_github_token(const EnvLookup& env) {
  // Calling an empty std::function would throw.
  if (!env) return std::nullopt;
  for (const char* name : {"GH_TOKEN", "GITHUB_TOKEN"}) {
    auto value = env(name);
    // An unusable GH_TOKEN does not end the search; GITHUB_TOKEN is still tried.
    if (!value || !common::is_valid_utf8(*value)) continue;
    std::string t = common::trim(*value);
    if (!t.empty()) return t;
  }
  return std::nullopt;
}

std::optional<std::string> load_github_token(const db::EndpointCredentialStore& store) {
  auto stored = store.get(kGithubTokenAccount);
  if (!stored.ok()) return std::nullopt;
  std::string t = common::trim(*stored);
  if (t.empty() || t == kClearedTokenMarker) return std::nullopt;
  return t;
}

common::Status save_github_token(const db::EndpointCredentialStore& store, std::string_view input) {
  std::string t = common::trim(input);
  auto status = store.put(kGithubTokenAccount, t.empty() ? std::string(kClearedTokenMarker) : t);
  if (!status.ok()) return common::fail("保存 GitHub 只读令牌失败：" + status.error());
  return common::Status::Ok();
}

std::optional<std::string> choose_github_token(const db::EndpointCredentialStore* store, const EnvLookup& env) {
  if (store) {
    if (auto stored = load_github_token(*store)) return stored;
  }
  return environment_github_token(env);
}

}  // namespace updater
