/*
 * Loads and saves the update settings as JSON and decides which manifest addresses are acceptable.
 * Loading is all or nothing: a fault gives the complete defaults, not a mix of read and default
 * values. Saving runs the address policy and the serialisation before it touches the settings
 * file, so a refusal there leaves the old content in place. The manifest check applies
 * validate_manifest_url again, which matters because loading does not validate the address.
 */
#include "updater/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "common/data_folder.h"
#include "common/fd_io.h"
#include "common/files.h"
#include "common/text.h"
#include "updater/strict_json.h"

namespace updater {

namespace {

// The leading dot makes the match start at a label: "x.pages.dev" is refused, "mypages.dev" is
// not.
constexpr std::array<std::string_view, 3> kRefusedSuffixes = {".workers.dev", ".pages.dev", ".r2.dev"};

bool ends_with(std::string_view s, std::string_view suffix) {
  // The size test comes first because the subtraction would wrap around for a text shorter than
  // the suffix.
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::string_view channel_label(UpdateChannel channel) {
  return channel == UpdateChannel::GitHubReleases ? "GitHub Releases 备用通道" : "Cloudflare 自定义域名主通道";
}

std::string_view channel_json_name(UpdateChannel channel) {
  return channel == UpdateChannel::GitHubReleases ? "GitHubReleases" : "CloudflareManifest";
}

std::filesystem::path UpdaterConfig::config_path() { return common::data_folder() / "updater_config.json"; }

UpdaterConfig UpdaterConfig::load() { return load_from(config_path()); }

UpdaterConfig UpdaterConfig::load_from(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return {};
  auto doc = parse_strict_json(text.str());
  if (!doc || !doc->is_object()) return {};
  const nlohmann::json& o = *doc;
  // Gives null for a missing key and for a value that is not text. The pointer refers into doc, so
  // it is valid only while doc lives.
  auto text_at = [&o](const char* key) -> const nlohmann::json* {
    auto it = o.find(key);
    return it != o.end() && it->is_string() ? &*it : nullptr;
  };
  const nlohmann::json* channel = text_at("preferred_channel");
  const nlohmann::json* manifest = text_at("manifest_url");
  const nlohmann::json* owner = text_at("github_owner");
  const nlohmann::json* repo = text_at("github_repo");
  auto fallback = o.find("auto_fallback_to_github");
  if (!channel || !manifest || !owner || !repo || fallback == o.end() || !fallback->is_boolean()) return {};
  UpdaterConfig config;
  const auto& name = channel->get_ref<const std::string&>();
  if (name == "CloudflareManifest") {
    config.preferred_channel = UpdateChannel::CloudflareManifest;
  } else if (name == "GitHubReleases") {
    config.preferred_channel = UpdateChannel::GitHubReleases;
  } else {
    // An unknown channel name drops the other settings as well, although they were read correctly.
    return {};
  }
  config.manifest_url = manifest->get<std::string>();
  config.github_owner = owner->get<std::string>();
  config.github_repo = repo->get<std::string>();
  config.auto_fallback_to_github = fallback->get<bool>();
  // The built-in default manifest address is empty.
  if (common::is_blank(config.manifest_url)) config.manifest_url.clear();
  return config;
}

common::Result<std::string> serialize_config(const UpdaterConfig& config) {
  // ordered_json keeps the insertion order; the plain json type would sort the keys.
  nlohmann::ordered_json o;
  o["preferred_channel"] = std::string(channel_json_name(config.preferred_channel));
  o["manifest_url"] = config.manifest_url;
  o["github_owner"] = config.github_owner;
  o["github_repo"] = config.github_repo;
  o["auto_fallback_to_github"] = config.auto_fallback_to_github;
  try {
    // The strict handler throws on invalid UTF-8, and the catch turns that into a failure.
    return o.dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const std::exception& e) {
    return common::fail(std::string("序列化更新配置失败：") + e.what());
  }
}

common::Status UpdaterConfig::save() const { return save_to(config_path()); }

common::Status UpdaterConfig::save_to(const std::filesystem::path& path) const {
  // A blank address may be saved, so settings that use only GitHub can be stored. The check's
  // trimmed result is not used; the address is written as typed.
  if (!common::is_blank(manifest_url)) {
    QORV_RETURN_IF_ERROR(validate_manifest_url(manifest_url));
  }
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return common::fail("无法创建更新配置目录：" + ec.message());
  QORV_ASSIGN_OR_RETURN(auto bytes, serialize_config(*this));
  // Written in place; a link planted at the settings path is not followed.
  // Owner-only like every other file of the data folder, also when an older
  // copy was left wider.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return common::fail(std::string("写入更新配置失败：") + common::errno_text(errno));
  // The mode given to open counts only for a newly created file, so fchmod narrows an existing
  // one. Truncating after it, rather than with O_TRUNC, keeps the old content when the mode cannot
  // be set.
  if (::fchmod(fd, 0600) != 0 || ::ftruncate(fd, 0) != 0) {
    // Saved before close, which may overwrite errno.
    const int err = errno;
    ::close(fd);
    return common::fail(std::string("写入更新配置失败：") + common::errno_text(err));
  }
  if (const int err = common::write_all(fd, bytes); err != 0) {
    ::close(fd);
    return common::fail(std::string("写入更新配置失败：") + common::errno_text(err));
  }
  // Some file systems report a write error only at close, so its result decides as well.
  if (::close(fd) != 0) return common::fail(std::string("写入更新配置失败：") + common::errno_text(errno));
  return common::Status::Ok();
}

common::Result<std::string> validate_manifest_url(std::string_view url) {
  std::string trimmed = common::trim(url);
  if (trimmed.empty()) return common::fail("更新清单 URL 不能为空，请填写自定义域名 HTTPS 清单地址");
  std::size_t sep = trimmed.find("://");
  if (sep == std::string::npos) return common::fail("URL 缺少协议头（需以 https:// 开头）");
  std::string scheme = common::ascii_lower(common::trim(std::string_view(trimmed).substr(0, sep)));
  std::string_view rest = std::string_view(trimmed).substr(sep + 3);
  // Ending at the first "/", "?" or "#" keeps an "@" in the path or query from being taken for
  // credentials.
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  std::size_t at = authority.rfind('@');
  std::string_view host_part = at == std::string_view::npos ? authority : authority.substr(at + 1);
  std::string_view host_raw;
  // An IPv6 host contains colons, so it is read between its brackets: "[::1]:8080" gives "::1".
  // Cutting at the first colon would lose the address.
  if (!host_part.empty() && host_part[0] == '[') {
    std::size_t close = host_part.find(']', 1);
    host_raw = close == std::string_view::npos ? host_part.substr(1) : host_part.substr(1, close - 1);
  } else {
    host_raw = host_part.substr(0, host_part.find(':'));
  }
  std::string host = common::trim(host_raw);
  if (host.empty()) return common::fail("URL 缺少有效主机域名");
  // Credentials would end up in the settings file and in failure texts.
  if (at != std::string_view::npos) return common::fail("更新清单 URL 不能包含用户名或密码");
  std::string lower_host = common::ascii_lower(host);
  // Exact names only, compared in lower case; another address of the 127 range does not count as
  // loopback here and needs https.
  bool loopback = lower_host == "localhost" || lower_host == "127.0.0.1" || lower_host == "::1";
  if (!(scheme == "https" || (scheme == "http" && loopback))) {
    return common::fail("主通道更新清单必须使用 https:// 加密传输");
  }
  for (std::string_view suffix : kRefusedSuffixes) {
    if (ends_with(lower_host, suffix)) {
      return common::fail("已拒绝裸默认域名 `" + host + "`（禁止 `" + std::string(suffix) +
                          "`，在中国大陆网络环境下不可靠且缺乏独立域名锚点，请使用绑定的自定义域名）");
    }
  }
  return trimmed;
}

}  // namespace updater
