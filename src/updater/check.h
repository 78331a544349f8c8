// The update check over the two release channels, with the fallback from the
// manifest to GitHub Releases.
#pragma once

#include <optional>
#include <string>

#include "common/failure.h"
#include "updater/config.h"
#include "updater/context.h"

namespace updater {

struct AvailableUpdateInfo {
  std::string current_version;
  std::string latest_version;
  std::string release_date;
  std::string release_notes;
  std::optional<std::string> asset_name;  // with asset_url, or neither
  std::optional<std::string> asset_url;
  std::optional<std::string> asset_digest;
  std::optional<std::string> fallback_notice;
  UpdateChannel channel = UpdateChannel::CloudflareManifest;
  bool update_available = false;
};

// Asks the preferred channel; a failing manifest channel falls back to
// GitHub Releases when allowed and configured. Failure: the channel's text,
// or both texts in the two-channel wrapper. Job thread only (network,
// credential store).
common::Result<AvailableUpdateInfo> check_for_updates(const UpdaterConfig& config, const UpdaterContext& context);
// The GitHub Releases channel alone (`channel` GitHubReleases). Job thread.
common::Result<AvailableUpdateInfo> check_github_channel(const UpdaterConfig& config, const UpdaterContext& context);
// The manifest channel alone. Job thread.
common::Result<AvailableUpdateInfo> check_manifest_channel(const UpdaterConfig& config, const UpdaterContext& context);

}  // namespace updater
