/*
 * Reads releases from two JSON shapes, a manifest and the GitHub REST API, into the same Release
 * structure, so that choosing a version or an asset does not depend on the source. The fetch
 * functions get a body through the Transport, pass it through parse_strict_json() and hand it to
 * the matching parser. Errors travel back as values, and the first one ends the whole reading.
 * Nothing is kept between calls; picking the newest release and the asset for a target are
 * separate steps left to the caller.
 */
#include "updater/release_source.h"

#include "common/text.h"
#include "updater/semver.h"
#include "updater/strict_json.h"

namespace updater {

namespace {

using nlohmann::json;

UpdateError manifest_fault(std::string what) { return UpdateError::other("更新清单格式无效：" + std::move(what)); }
UpdateError release_fault(std::string what) { return UpdateError::other("发布信息格式无效：" + std::move(what)); }

// Optional text member: absent gives nothing; present but not a text fails.
bool optional_text(const json& o, const char* key, std::optional<std::string>& out, bool null_ok) {
  auto it = o.find(key);
  // Absence counts as success and leaves out untouched, so the caller's default survives. With
  // null_ok an explicit null is treated the same way.
  if (it == o.end() || (null_ok && it->is_null())) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// Both peers share this reader; fault supplies the message prefix of the one being read, and
// null_ok says whether a null digest counts as absent.
LibResult<ReleaseAsset> read_asset(const json& a, bool null_ok, UpdateError (*fault)(std::string)) {
  if (!a.is_object()) return fault("asset 必须是对象");
  auto name = a.find("name");
  auto url = a.find("url");
  if (name == a.end() || !name->is_string()) return fault("asset 缺少 name");
  if (url == a.end() || !url->is_string()) return fault("asset 缺少 url");
  ReleaseAsset asset{name->get<std::string>(), url->get<std::string>(), std::nullopt};
  if (!optional_text(a, "digest", asset.digest, null_ok)) return fault("asset 的 digest 必须是文本");
  return asset;
}

}  // namespace

LibResult<std::vector<Release>> parse_manifest(std::string_view body, std::string_view manifest_url) {
  // Checked apart from the JSON parse, which would also refuse such text but could not say why.
  if (!common::is_valid_utf8(body)) return manifest_fault("不是合法的 UTF-8 文本");
  auto doc = parse_strict_json(body);
  if (!doc) return manifest_fault("JSON 无法解析或含重复键");
  if (!doc->is_object()) return manifest_fault("顶层必须是对象");
  auto schema = doc->find("schema");
  if (schema == doc->end()) return manifest_fault("缺少 schema");
  // The type test comes first, so 1.0, "1" and -1 are refused instead of being converted.
  if (!schema->is_number_unsigned() || schema->get<std::uint64_t>() != 1) return manifest_fault("schema 必须为 1");
  std::vector<Release> out;
  auto releases = doc->find("releases");
  // A manifest without a releases member is valid and simply lists none.
  if (releases == doc->end()) return out;
  if (!releases->is_array()) return manifest_fault("releases 必须是数组");
  for (const json& r : *releases) {
    if (!r.is_object()) return manifest_fault("release 必须是对象");
    auto version = r.find("version");
    if (version == r.end() || !version->is_string()) return manifest_fault("release 缺少 version");
    Release release;
    release.version = version->get<std::string>();
    std::optional<std::string> date, notes_url;
    if (!optional_text(r, "date", date, false)) return manifest_fault("date 必须是文本");
    if (!optional_text(r, "notes_url", notes_url, false)) return manifest_fault("notes_url 必须是文本");
    // The notes are the release's body, for when the second reading fails.
    if (!optional_text(r, "notes", release.body, false)) return manifest_fault("notes 必须是文本");
    release.date = date.value_or("");
    auto assets = r.find("assets");
    if (assets != r.end()) {
      if (!assets->is_array()) return manifest_fault("assets 必须是数组");
      for (const json& a : *assets) {
        auto asset = read_asset(a, false, manifest_fault);
        if (!asset.ok()) return asset.error;
        // Addresses may be relative to the manifest, so they are made absolute here, while its own
        // address is still at hand.
        asset.value->url = resolve_manifest_asset_url(manifest_url, asset.value->url);
        release.assets.push_back(std::move(*asset.value));
      }
    }
    // Tested last, so a structural fault fails the manifest even in a release that would be
    // skipped. No prefix is stripped here: "v2.3.0" is skipped, "2.3.0" is kept.
    if (!parse_semver(release.version)) continue;
    out.push_back(std::move(release));
  }
  return out;
}

// Texts that do not parse are passed over, and the draft and prerelease flags play no part in the
// choice.
std::optional<Release> latest_release(const std::vector<Release>& releases) {
  const Release* best = nullptr;
  std::optional<SemVer> best_v;
  for (const Release& r : releases) {
    auto v = parse_semver(strip_version_prefix(r.version));
    if (!v) continue;
    // Strictly greater, so of two equal versions the one listed first wins.
    if (!best_v || compare_semver(*v, *best_v) == std::strong_ordering::greater) {
      best = &r;
      best_v = std::move(v);
    }
  }
  if (!best) return std::nullopt;
  return *best;
}

LibResult<Release> parse_github_release(const json& r) {
  if (!r.is_object()) return release_fault("release 必须是对象");
  auto tag = r.find("tag_name");
  auto created = r.find("created_at");
  auto assets = r.find("assets");
  if (tag == r.end() || !tag->is_string()) return release_fault("缺少 tag_name");
  if (created == r.end() || !created->is_string()) return release_fault("缺少 created_at");
  if (assets == r.end() || !assets->is_array()) return release_fault("缺少 assets");
  Release release;
  std::string t = tag->get<std::string>();
  // Drops every leading "v": "v2.3.0" gives "2.3.0". For a tag made only of "v", find_first_not_of
  // returns npos; min() turns that into the length, so substr gives an empty text instead of
  // throwing. The result is not checked as a semantic version here.
  release.version = t.substr(std::min(t.find_first_not_of('v'), t.size()));
  release.date = created->get<std::string>();
  if (!optional_text(r, "body", release.body, true)) return release_fault("body 必须是文本");
  for (const char* flag : {"draft", "prerelease"}) {
    auto it = r.find(flag);
    // An absent or null flag keeps the default false from Release.
    if (it == r.end() || it->is_null()) continue;
    if (!it->is_boolean()) return release_fault(std::string(flag) + " 必须是布尔值");
    (std::string_view(flag) == "draft" ? release.draft : release.prerelease) = it->get<bool>();
  }
  for (const json& a : *assets) {
    // Unlike in a manifest, a null digest is accepted and the address is taken as it stands.
    auto asset = read_asset(a, true, release_fault);
    if (!asset.ok()) return asset.error;
    release.assets.push_back(std::move(*asset.value));
  }
  return release;
}

std::optional<ReleaseAsset> choose_asset(const std::vector<ReleaseAsset>& assets, std::string_view target,
                                         std::string_view os_word) {
  // This pass covers the whole list before the looser one starts, so a full target match near the
  // end beats a partial match near the front.
  for (const auto& a : assets) {
    if (a.name.find(target) != std::string::npos) return a;
  }
  // The architecture is the part before the first "-": "aarch64-apple-darwin" gives "aarch64". A
  // target without "-" is used whole.
  std::string_view arch = target.substr(0, target.find('-'));
  for (const auto& a : assets) {
    if (a.name.find(arch) != std::string::npos && a.name.find(os_word) != std::string::npos) return a;
  }
  return std::nullopt;
}

// Walks the entries of the header one "<...>" at a time. In <u2>; rel="next", <u9>; rel="last" the
// first entry has the target u2 and its parameters run up to the second "<", so u2 is returned
// without looking at u9. An unclosed "<" ends the search with nothing.
std::optional<std::string> link_next(std::string_view header) {
  std::size_t pos = 0;
  while (pos < header.size()) {
    std::size_t open = header.find('<', pos);
    if (open == std::string_view::npos) return std::nullopt;
    std::size_t close = header.find('>', open);
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view target = header.substr(open + 1, close - open - 1);
    std::size_t next_entry = header.find('<', close);
    std::string_view params = header.substr(
        close + 1, next_entry == std::string_view::npos ? std::string_view::npos : next_entry - close - 1);
    std::size_t start = 0;
    while (start <= params.size()) {
      std::size_t semi = params.find(';', start);
      std::string p =
          common::trim(params.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start));
      // The comma that separates two entries is left on the last parameter of the first one;
      // without this step rel="next", would keep its comma and the quotes would not be stripped.
      if (!p.empty() && p.back() == ',') p = common::trim(std::string_view(p).substr(0, p.size() - 1));
      if (p.size() > 4 && (p.compare(0, 4, "rel=") == 0 || p.compare(0, 4, "REL=") == 0)) {
        std::string v = p.substr(4);
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        std::size_t s = 0;
        // One rel value may name several relations separated by blanks, so "prev next" matches
        // too. Whole words are compared, so "nextpage" does not.
        while (s < v.size()) {
          std::size_t e = v.find(' ', s);
          if (v.substr(s, e == std::string::npos ? std::string::npos : e - s) == "next") return std::string(target);
          if (e == std::string::npos) break;
          s = e + 1;
        }
      }
      if (semi == std::string_view::npos) break;
      start = semi + 1;
    }
    pos = next_entry == std::string_view::npos ? header.size() : next_entry;
  }
  return std::nullopt;
}

std::string percent_encode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: a byte of 0x80 or more in a signed char would give a negative index
  // into hex. A "/" is 0x2F, so its halves 2 and 15 give "%2F".
  for (unsigned char c : text) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

LibResult<std::vector<Release>> fetch_manifest(const Transport& transport, const std::string& manifest_url,
                                               std::string* body) {
  auto response = transport.get(manifest_url, "application/json", kPeerBodyCap);
  if (!response.ok()) return response.error;
  // Parsing only views the body, so it has to run before the text is moved out below. The caller
  // receives the text even when parsing fails.
  auto releases = parse_manifest(response.value->body, manifest_url);
  if (body) *body = std::move(response.value->body);
  return releases;
}

namespace {

// Trailing slashes of the base are dropped so that the join does not double them. Encoding the
// names keeps a "/" inside one from adding a path segment.
std::string repo_base(std::string_view api_base, std::string_view owner, std::string_view repo) {
  std::string base(api_base);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/repos/" + percent_encode(owner) + "/" + percent_encode(repo);
}

LibResult<json> fetch_json(const Transport& transport, const std::string& url, std::string* next) {
  auto response = transport.get(url, "application/vnd.github+json", kPeerBodyCap);
  if (!response.ok()) return response.error;
  // Only paged reads pass next; it becomes empty when there is no Link header or no next relation,
  // which ends the caller's loop.
  if (next) {
    auto link = find_header(*response.value, "Link");
    *next = link ? link_next(*link).value_or("") : "";
  }
  auto doc = parse_strict_json(response.value->body);
  if (!doc) return release_fault("JSON 无法解析或含重复键");
  return std::move(*doc);
}

}  // namespace

// Relies on the peer's own choice of the latest release; no versions are compared here.
LibResult<Release> fetch_github_latest(const Transport& transport, std::string_view api_base, std::string_view owner,
                                       std::string_view repo) {
  auto doc = fetch_json(transport, repo_base(api_base, owner, repo) + "/releases/latest", nullptr);
  if (!doc.ok()) return doc.error;
  return parse_github_release(*doc.value);
}

LibResult<std::vector<Release>> fetch_github_releases(const Transport& transport, std::string_view api_base,
                                                      std::string_view owner, std::string_view repo) {
  std::string url = repo_base(api_base, owner, repo) + "/releases";
  if (url.find('?') == std::string::npos) url += "?per_page=100";
  std::vector<Release> out;
  // The bound also ends a chain of links that loops back on itself. Reaching it is not an error:
  // the releases gathered so far are returned, whereas a failure on any page discards them all.
  for (int page = 0; page < 100 && !url.empty(); ++page) {
    std::string next;
    auto doc = fetch_json(transport, url, &next);
    if (!doc.ok()) return doc.error;
    if (!doc.value->is_array()) return release_fault("发布列表必须是数组");
    for (const json& r : *doc.value) {
      auto release = parse_github_release(r);
      if (!release.ok()) return release.error;
      out.push_back(std::move(*release.value));
    }
    // The next address may be relative, so it is resolved against the page that named it.
    url = next.empty() ? std::string() : resolve_reference(url, next);
  }
  return out;
}

}  // namespace updater
