// The two release peers read by the self-update layer: the JSON release
// manifest (schema 1) and a GitHub-style release list, with the choice of the
// asset for a target.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "updater/transport.h"
#include "updater/update_error.h"

namespace updater {

inline constexpr std::size_t kPeerBodyCap = 4194304;

struct ReleaseAsset {
  std::string name;
  std::string url;  // absolute after reading
  std::optional<std::string> digest;
};

struct Release {
  std::string version;  // as published (manifest) or the tag without leading "v"
  std::string date;
  std::optional<std::string> body;  // manifest "notes" or GitHub "body", as published
  std::vector<ReleaseAsset> assets;
  bool draft = false;
  bool prerelease = false;
};

// The valid releases of a manifest body, in the order listed; a release with
// a version that is not a semantic version is skipped, any other fault fails
// the whole manifest. Relative asset addresses are resolved against
// `manifest_url`. Any thread.
LibResult<std::vector<Release>> parse_manifest(std::string_view body, std::string_view manifest_url);
// The release with the greatest version, or nothing.
std::optional<Release> latest_release(const std::vector<Release>& releases);

// One release object of the GitHub REST API (tag_name, created_at, body,
// assets, draft, prerelease). Any thread.
LibResult<Release> parse_github_release(const nlohmann::json& value);

// The first asset whose name holds the target, else the first that holds
// both its architecture word and its operating-system word; else nothing.
std::optional<ReleaseAsset> choose_asset(const std::vector<ReleaseAsset>& assets, std::string_view target,
                                         std::string_view os_word);

// The next-page address of a Link header (relation "next"), if any.
std::optional<std::string> link_next(std::string_view link_header);
// Percent-encodes everything but unreserved characters.
std::string percent_encode(std::string_view text);

// Fetching through a Transport. Any thread. `body`, when given, receives the
// manifest text that was read, so a caller that needs more of it than the
// releases (the check's notes) asks the peer once.
LibResult<std::vector<Release>> fetch_manifest(const Transport& transport, const std::string& manifest_url,
                                               std::string* body = nullptr);
LibResult<Release> fetch_github_latest(const Transport& transport, std::string_view api_base, std::string_view owner,
                                       std::string_view repo);
// Follows the release list's Link paging, at most 100 pages.
LibResult<std::vector<Release>> fetch_github_releases(const Transport& transport, std::string_view api_base,
                                                      std::string_view owner, std::string_view repo);

}  // namespace updater
