/*
 * Runs updater downloads as a loop of single requests: get() checks an address, sends one request
 * with the client's own redirects switched off, and turns the answer into a body, a next address
 * or an UpdateError. parse_absolute_url supplies the parts on which both the transport rule and
 * the token decision rest. resolve_reference builds the next hop from a Location value, while
 * resolve_manifest_asset_url serves manifest entries and checks nothing itself. Transport's
 * members are set by the constructor and only read afterwards; the state of a redirect chain lives
 * in locals of get().
 */
#include "updater/transport.h"

#include <charconv>

#include "common/text.h"
#include "updater/build_constants.h"

namespace updater {

namespace {

std::optional<long long> parse_integer(std::string_view s) {
  std::string t = common::trim(s);
  long long v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // The whole trimmed text must be a number: "12abc" stops at "a" and is refused, as are empty
  // text, a leading "+" and a value too large for long long. "-5" does parse, so callers check the
  // sign.
  if (ec != std::errc() || p != t.data() + t.size()) return std::nullopt;
  return v;
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string transport_text(const common::HttpError& e) {
  switch (e.kind) {
    case common::HttpError::Kind::kTimeout: return "请求超时：" + e.detail;
    case common::HttpError::Kind::kConnect: return "无法连接远端服务器：" + e.detail;
    case common::HttpError::Kind::kTooLarge: return "响应体超出大小上限：" + e.detail;
    case common::HttpError::Kind::kInvalidUrl: return "地址无效：" + e.detail;
    // Leaves the switch for the general text below; with no default case, the compiler can warn
    // when a new kind is not handled.
    case common::HttpError::Kind::kOther: break;
  }
  return "网络请求失败：" + e.detail;
}

}  // namespace

std::optional<ParsedUrl> parse_absolute_url(std::string_view url) {
  std::size_t sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  ParsedUrl out;
  out.scheme = common::ascii_lower(url.substr(0, sep));
  for (char c : out.scheme) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return std::nullopt;
  }
  std::string_view rest = url.substr(sep + 3);
  std::size_t end = rest.find_first_of("/?#");
  out.authority = std::string(rest.substr(0, end));
  std::string_view after = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  out.path = std::string(after.substr(0, after.find_first_of("?#")));
  std::string_view hostport = out.authority;
  // The last "@" ends the user information, so the host is read from what follows it. The flag is
  // set even when nothing stands before the "@".
  if (std::size_t at = hostport.rfind('@'); at != std::string_view::npos) {
    out.has_userinfo = true;
    hostport = hostport.substr(at + 1);
  }
  // An IPv6 host has colons of its own, so brackets must be handled before looking for a port:
  // "[::1]:8080" gives host "::1" and port "8080". After "]" only the end or a ":" is accepted.
  if (!hostport.empty() && hostport[0] == '[') {
    std::size_t close = hostport.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    out.host = common::ascii_lower(hostport.substr(1, close - 1));
    std::string_view tail = hostport.substr(close + 1);
    if (!tail.empty()) {
      if (tail[0] != ':') return std::nullopt;
      out.port = std::string(tail.substr(1));
    }
  } else {
    std::size_t colon = hostport.find(':');
    out.host = common::ascii_lower(hostport.substr(0, colon));
    if (colon != std::string_view::npos) out.port = std::string(hostport.substr(colon + 1));
  }
  if (out.host.empty()) return std::nullopt;
  return out;
}

// An exact comparison with three spellings, so the caller must pass the host lower-cased and
// without brackets, as ParsedUrl holds it. Other 127.x.x.x addresses do not count.
bool is_loopback_host(std::string_view h) { return h == "localhost" || h == "127.0.0.1" || h == "::1"; }

LibResult<ParsedUrl> check_transport(std::string_view url) {
  if (common::has_control_character(url)) return UpdateError::other("下载地址包含控制字符，已拒绝");
  auto parsed = parse_absolute_url(url);
  if (!parsed) return UpdateError::other("下载地址无效，已拒绝");
  if (parsed->has_userinfo) return UpdateError::other("下载地址不能包含用户名或密码，已拒绝");
  bool ok = parsed->scheme == "https" || (parsed->scheme == "http" && is_loopback_host(parsed->host));
  if (!ok) {
    // By this point the address has no control characters and no user information, so the text can
    // quote it without showing a password.
    return UpdateError::other("下载地址必须使用 https:// 加密传输（仅本机回环地址可用 http）：" +
                              common::sanitize_utf8(url));
  }
  return *parsed;
}

namespace {

// "scheme://authority" and the path up to its last "/" ("/" without a path).
std::string directory_of(const ParsedUrl& url) {
  const std::string dir = url.path.empty() ? std::string("/") : url.path.substr(0, url.path.rfind('/') + 1);
  return url.scheme + "://" + url.authority + dir;
}

}  // namespace

std::string resolve_reference(std::string_view base, std::string_view ref) {
  if (ref.starts_with("http://") || ref.starts_with("https://")) return std::string(ref);
  auto b = parse_absolute_url(base);
  if (!b) return std::string(ref);
  // A "//host/x" reference must be tested before the "/" case, which would also match it and
  // wrongly keep the base authority.
  if (ref.starts_with("//")) return b->scheme + ":" + std::string(ref);
  if (ref.starts_with("/")) return b->scheme + "://" + b->authority + std::string(ref);
  return directory_of(*b) + std::string(ref);
}

std::string resolve_manifest_asset_url(std::string_view manifest_url, std::string_view asset_url) {
  // Releases often keep their packages on a download host of their own, so
  // an absolute address is kept; whether it may be fetched is decided by
  // check_transport when the package is downloaded, not here.
  if (asset_url.starts_with("http://") || asset_url.starts_with("https://")) return std::string(asset_url);
  if (const auto manifest = parse_absolute_url(manifest_url)) return directory_of(*manifest) + std::string(asset_url);
  // A manifest address that does not parse is cut as plain text: "dir/m.json" leaves "dir/", and
  // one without a slash leaves nothing, so the asset address is returned alone.
  const std::size_t slash = manifest_url.rfind('/');
  return std::string(manifest_url.substr(0, slash == std::string_view::npos ? 0 : slash + 1)) + std::string(asset_url);
}

std::optional<std::string> find_header(const common::HttpResponse& response, std::string_view name) {
  for (const auto& [k, v] : response.headers) {
    // The first match wins when a header is repeated.
    if (common::iequals_ascii(k, name)) return common::trim(v);
  }
  return std::nullopt;
}

Transport::Transport(std::shared_ptr<const common::HttpClient> http, std::string_view api_base,
                     std::optional<std::string> token, std::chrono::milliseconds timeout)
    : http_(std::move(http)), api_(parse_absolute_url(api_base)), token_(std::move(token)), timeout_(timeout) {}

bool Transport::token_allowed_for(const ParsedUrl& url) const {
  // An `api_base` that did not parse leaves api_ empty, so the token is then sent nowhere.
  if (!token_ || !api_) return false;
  // Ports are compared as written: an address with ":443" does not match an API base that omits
  // the port, and the token stays back.
  if (url.scheme != api_->scheme || url.host != api_->host || url.port != api_->port) return false;
  return url.scheme == "https" || is_loopback_host(url.host);
}

LibResult<common::HttpResponse> Transport::get(const std::string& start_url, std::string_view accept,
                                               std::size_t max_bytes) const {
  if (!http_) return UpdateError::other("未配置 HTTP 客户端");
  std::string url = start_url;
  bool token_may_follow = true;
  // Hops 0 to 10 allow eleven requests, that is ten followed redirects; an eleventh redirect ends
  // the loop.
  for (int hop = 0; hop <= 10; ++hop) {
    auto checked = check_transport(url);
    if (!checked.ok()) return checked.error;
    common::HttpRequest request;
    request.url = url;
    request.headers.emplace_back("User-Agent", std::string(kUserAgent));
    if (!accept.empty()) request.headers.emplace_back("Accept", std::string(accept));
    if (token_may_follow && token_allowed_for(*checked.value)) {
      // Checked before the header is built, because a line break in the token would split the
      // header in two.
      if (common::has_control_character(*token_)) return UpdateError::other("访问令牌包含控制字符，已拒绝发送请求");
      request.headers.emplace_back("Authorization", "token " + *token_);
    } else {
      // Once a hop has left the API origin the token never returns.
      token_may_follow = false;
    }
    // Both limits start anew with each hop, so a redirect chain may take longer than timeout_ in
    // total.
    request.total_timeout = timeout_;
    request.connect_timeout = timeout_;
    request.follow_redirects = false;
    request.max_response_bytes = max_bytes;
    common::HttpOutcome outcome = http_->perform(request);
    if (!outcome.ok()) return UpdateError::other(transport_text(outcome.error));
    common::HttpResponse& response = *outcome.response;
    long status = response.status;
    if (is_redirect(status)) {
      auto location = find_header(response, "Location");
      if (!location || location->empty()) return UpdateError::other("重定向响应缺少 Location：" + url);
      // Resolved against the current hop, not start_url; the new address is checked at the top of
      // the next round.
      url = resolve_reference(url, *location);
      continue;
    }
    if (status >= 400) {
      UpdateError e;
      e.url = url;
      e.http_status = status;
      auto remaining = find_header(response, "x-ratelimit-remaining");
      auto retry = find_header(response, "Retry-After");
      // A missing or unreadable count compares unequal to 0, so it does not count as exhausted.
      bool exhausted = remaining && parse_integer(*remaining) == 0;
      if (status == 404) {
        e.kind = UpdateError::Kind::kNotFound;
      } else if (status == 401) {  // NOLINT(bugprone-branch-clone): a 403 is a rate limit first, when it says so
        e.kind = UpdateError::Kind::kUnauthorized;
      } else if ((status == 403 || status == 429) && (exhausted || retry)) {
        e.kind = UpdateError::Kind::kRateLimited;
        if (retry) {
          // Retry-After may also be a date. The failure is then still rate limited, but
          // retry_after stays empty.
          if (auto secs = parse_integer(*retry); secs && *secs >= 0) e.retry_after = std::chrono::seconds(*secs);
        }
        if (auto reset = find_header(response, "x-ratelimit-reset")) {
          if (auto epoch = parse_integer(*reset)) {
            e.reset_at = std::chrono::system_clock::time_point(std::chrono::seconds(*epoch));
          }
        }
      } else if (status == 403) {
        e.kind = UpdateError::Kind::kUnauthorized;
      } else {
        e.kind = UpdateError::Kind::kOther;
        e.description = "HTTP " + std::to_string(status) + "：" + url;
      }
      return e;
    }
    // Catches what is neither followed nor an error status, such as 304.
    if (status < 200 || status >= 300) {
      return UpdateError::other("HTTP " + std::to_string(status) + "：" + url);
    }
    if (response.body.size() > max_bytes) {
      return UpdateError::other("响应体超过 " + std::to_string(max_bytes) + " 字节上限：" + url);
    }
    // `response` is a reference into the local outcome, so without std::move the body would be
    // copied.
    return std::move(response);
  }
  return UpdateError::other("重定向次数过多：" + start_url);
}

}  // namespace updater
