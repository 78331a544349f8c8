// The access token of the GitHub release list: the environment ("GH_TOKEN",
// then "GITHUB_TOKEN"), replaced by a token kept in the credential store
// under "updater_github_readonly_pat"; "__CLEARED__" there means none.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/failure.h"
#include "db/credential_store.h"

namespace updater {

inline constexpr const char kGithubTokenAccount[] = "updater_github_readonly_pat";
inline constexpr const char kClearedTokenMarker[] = "__CLEARED__";

// Reads one environment variable; nothing when unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
EnvLookup process_environment();

// The trimmed value of the first of GH_TOKEN and GITHUB_TOKEN that is valid
// UTF-8 and not blank; nothing otherwise. Any thread.
std::optional<std::string> environment_github_token(const EnvLookup& env);
// The stored token, trimmed; nothing on any read failure, an empty value or
// the cleared marker. Any thread.
std::optional<std::string> load_github_token(const db::EndpointCredentialStore& store);
// Stores the trimmed input, or the cleared marker when it is blank (so
// clearing never deletes the item). Failure: "保存 GitHub 只读令牌失败：{}".
// UI thread.
common::Status save_github_token(const db::EndpointCredentialStore& store, std::string_view input);
// The token the release list is asked with: the stored one, else the
// environment's. A null store means no stored token. Any thread.
std::optional<std::string> choose_github_token(const db::EndpointCredentialStore* store, const EnvLookup& env);

}  // namespace updater
