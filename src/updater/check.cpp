/*
 * Asks a release channel for its latest release and turns the answer into an AvailableUpdateInfo.
 * check_for_updates picks the channel and, when the manifest fails, may try GitHub with the same
 * context. Both channel functions check their settings before any request, fetch through a
 * Transport, and share info_from for the version and asset fields; they differ in where the
 * release notes come from.
 */
#include "updater/check.h"

#include "common/text.h"
#include "updater/build_constants.h"
#include "updater/release_source.h"
#include "updater/semver.h"
#include "updater/strict_json.h"

namespace updater {

namespace {

constexpr const char kDefaultNotes[] = "包含跨平台稳定性加固、全域智能问数工作台与双通道更新支持。";

AvailableUpdateInfo info_from(const Release& release, UpdateChannel channel) {
  AvailableUpdateInfo info;
  info.current_version = std::string(kRunningVersion);
  info.latest_version = release.version;
  info.release_date = release.date;
  // With no matching asset the three asset fields stay empty, while update_available below still
  // depends on the version alone.
  if (auto asset = choose_asset(release.assets, target_triple(), kOsWord)) {
    info.asset_name = asset->name;
    info.asset_url = asset->url;
    info.asset_digest = asset->digest;
  }
  info.channel = channel;
  info.update_available = compare_semver_newer(release.version);
  return info;
}

// The notes of the manifest entry for `version`, read from the body the
// release came from: the peer is asked once per check. Any fault here only
// costs the notes.
std::optional<std::string> manifest_notes(const std::string& body, const std::string& version) {
  auto doc = parse_strict_json(body);
  if (!doc || !doc->is_object()) return std::nullopt;
  auto releases = doc->find("releases");
  if (releases == doc->end() || !releases->is_array()) return std::nullopt;
  // Both versions go through the same prefix stripping, so a prefix on only one side does not
  // prevent a match.
  std::string want = strip_version_prefix(version);
  for (const auto& r : *releases) {
    if (!r.is_object()) continue;
    auto v = r.find("version");
    // The type is tested first because get throws on a mismatch; a missing or non-text version is
    // compared as empty text.
    std::string have = v != r.end() && v->is_string() ? v->get<std::string>() : std::string();
    if (strip_version_prefix(have) != want) continue;
    auto notes = r.find("notes");
    // An entry without usable notes does not end the search, so a later entry for the same version
    // can still supply them.
    if (notes == r.end() || !notes->is_string()) continue;
    std::string t = common::trim(notes->get<std::string>());
    if (!t.empty()) return t;
  }
  return std::nullopt;
}

std::chrono::system_clock::time_point now_of(const UpdaterContext& c) {
  // A context without a clock uses the system time.
  return c.clock ? c.clock->now() : std::chrono::system_clock::now();
}

}  // namespace

common::Result<AvailableUpdateInfo> check_manifest_channel(const UpdaterConfig& config, const UpdaterContext& context) {
  QORV_ASSIGN_OR_RETURN(auto url, validate_manifest_url(config.manifest_url));
  // No GitHub token is handed to the transport for the manifest request.
  Transport transport(context.http, context.github_api_base, std::nullopt, context.check_timeout);
  std::string body;
  auto releases = fetch_manifest(transport, url, &body);
  if (!releases.ok()) return common::fail(format_self_update_error(releases.error, now_of(context)));
  auto latest = latest_release(*releases.value);
  if (!latest) return common::fail("主通道清单中暂无可用正式版本记录");
  AvailableUpdateInfo info = info_from(*latest, UpdateChannel::CloudflareManifest);
  if (auto notes = manifest_notes(body, latest->version)) {
    info.release_notes = *notes;
  } else {
    // Second choice is the release's own body, and the built-in text comes last.
    info.release_notes = latest->body.value_or(kDefaultNotes);
  }
  return info;
}

common::Result<AvailableUpdateInfo> check_github_channel(const UpdaterConfig& config, const UpdaterContext& context) {
  std::string owner = common::trim(config.github_owner);
  std::string repo = common::trim(config.github_repo);
  if (owner.empty() || repo.empty()) {
    return common::fail("尚未配置 GitHub 仓库 Owner / Repo，请在设置面板填写或使用主通道");
  }
  auto token = choose_github_token(context.credentials.get(), context.environment);
  Transport transport(context.http, context.github_api_base, token, context.check_timeout);
  auto release = fetch_github_latest(transport, context.github_api_base, owner, repo);
  if (!release.ok()) return common::fail(format_self_update_error(release.error, now_of(context)));
  AvailableUpdateInfo info = info_from(*release.value, UpdateChannel::GitHubReleases);
  std::string notes = common::trim(release.value->body.value_or(""));
  // A missing body and one of blanks only are treated alike, and both give the fixed text.
  info.release_notes = notes.empty() ? std::string("GitHub Releases 官方构建版本") : notes;
  return info;
}

common::Result<AvailableUpdateInfo> check_for_updates(const UpdaterConfig& config, const UpdaterContext& context) {
  // The fallback works in one direction: a failing GitHub channel does not lead to the manifest.
  if (config.preferred_channel == UpdateChannel::GitHubReleases) return check_github_channel(config, context);
  auto primary = check_manifest_channel(config, context);
  if (primary.ok()) return primary;
  // Without owner and repo the GitHub check could only report missing settings, so the manifest's
  // own failure is returned instead.
  bool configured = !common::is_blank(config.github_owner) && !common::is_blank(config.github_repo);
  if (!config.auto_fallback_to_github || !configured) return primary;
  auto backup = check_github_channel(config, context);
  if (backup.ok()) {
    AvailableUpdateInfo info = std::move(*backup);
    // The result counts as a success, so this notice is where the manifest failure remains
    // visible.
    info.fallback_notice = "主通道暂不可达（" + primary.error() + "），已自动切换至 GitHub Releases 备用通道完成检查。";
    return info;
  }
  return common::fail("双通道检查均未成功：\n• 主通道：" + primary.error() + "\n• GitHub 备用通道：" + backup.error());
}

}  // namespace updater
