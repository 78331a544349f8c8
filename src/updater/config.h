// The update settings ("updater_config.json" in the data folder), the release
// channels and the manifest address policy.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/failure.h"

namespace updater {

enum class UpdateChannel : std::uint8_t {
  CloudflareManifest = 0,  // the firm's own release manifest
  GitHubReleases = 1,      // the releases of a GitHub repository
};

// "Cloudflare 自定义域名主通道" / "GitHub Releases 备用通道".
std::string_view channel_label(UpdateChannel channel);
// The JSON form: the variant name.
std::string_view channel_json_name(UpdateChannel channel);

struct UpdaterConfig {
  UpdateChannel preferred_channel = UpdateChannel::CloudflareManifest;
  std::string manifest_url;  // texts are kept as typed; consumers trim
  std::string github_owner;
  std::string github_repo;
  bool auto_fallback_to_github = true;

  bool operator==(const UpdaterConfig&) const = default;

  // "updater_config.json" inside the data folder (reads HOME now).
  static std::filesystem::path config_path();
  // The saved settings; the defaults when the file is missing or faulty in
  // any way (a missing, duplicated or mistyped key, an unknown channel, text
  // after the object). Never fails. UI thread at start-up.
  static UpdaterConfig load();
  static UpdaterConfig load_from(const std::filesystem::path& path);
  // Validates a non-blank manifest address, creates the data folder and
  // writes the settings in place as indented JSON, the file left 0600.
  // Failure: the policy text or "无法创建更新配置目录：…", "序列化更新配置失败：…",
  // "写入更新配置失败：…".
  common::Status save() const;
  common::Status save_to(const std::filesystem::path& path) const;
};

// The serialised form: five keys in declaration order, two-space indent, no
// final line break. Throws nothing; invalid UTF-8 gives a failure.
common::Result<std::string> serialize_config(const UpdaterConfig& config);

// The trimmed address when it may serve as the release manifest address:
// https to any host not under a shared default domain, plain http only to a
// loopback host, never with a user name or password. Failure: the first
// failing rule's text. Any thread.
common::Result<std::string> validate_manifest_url(std::string_view url);

}  // namespace updater
