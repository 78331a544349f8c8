// The HTTP side of the self-update layer: the transport rule (https, or plain
// http only to a loopback host, never a user name or password), redirects
// followed by hand so every hop is checked, the access token sent only to the
// configured API host, and HTTP failures mapped to UpdateError kinds.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/http.h"
#include "updater/update_error.h"

namespace updater {

struct ParsedUrl {
  std::string scheme;     // lower-cased
  std::string authority;  // as written
  std::string host;       // lower-cased, without IPv6 brackets
  std::string port;       // empty when absent
  bool has_userinfo = false;
  std::string path;  // from the first "/" up to "?" or "#"; may be empty
};

// The parts of an absolute "scheme://authority..." address, or nothing.
std::optional<ParsedUrl> parse_absolute_url(std::string_view url);
bool is_loopback_host(std::string_view lower_host);
// Success when the address may be fetched: https, or http to a loopback
// host, and no user information. Failure: an UpdateError of kind other.
LibResult<ParsedUrl> check_transport(std::string_view url);
// A reference (absolute, "//host…", "/path" or relative) resolved against
// an absolute base address; the base keeps its scheme and authority.
std::string resolve_reference(std::string_view base, std::string_view reference);
// A manifest asset's address against the manifest address: one that begins
// with "http://" or "https://" (exact lower case) is kept as written, on
// whatever host it names; any other text ("/abs/b.zip", "//host/b.zip",
// "HTTPS://…" included) is appended to the manifest address cut after the
// last "/" of its path. Never fails; the transport rule applies when the
// address is downloaded.
std::string resolve_manifest_asset_url(std::string_view manifest_url, std::string_view asset_url);
// Case-insensitive header lookup on a response.
std::optional<std::string> find_header(const common::HttpResponse& response, std::string_view name);

class Transport {
 public:
  // `api_base`: the only origin that receives `token`; `timeout`: the budget
  // of each request.
  Transport(std::shared_ptr<const common::HttpClient> http, std::string_view api_base, std::optional<std::string> token,
            std::chrono::milliseconds timeout);

  // GET with redirects (at most 10 hops) followed by hand; each hop passes
  // check_transport. A status of 400 or more is mapped: 404 not found, 401
  // unauthorized, 403/429 with an exhausted quota or Retry-After rate
  // limited, other 403 unauthorized, the rest other. A body above
  // `max_bytes` fails. Failure texts never carry a request header. Any thread.
  LibResult<common::HttpResponse> get(const std::string& url, std::string_view accept, std::size_t max_bytes) const;

 private:
  bool token_allowed_for(const ParsedUrl& url) const;

  std::shared_ptr<const common::HttpClient> http_;
  std::optional<ParsedUrl> api_;
  std::optional<std::string> token_;
  std::chrono::milliseconds timeout_;
};

}  // namespace updater
