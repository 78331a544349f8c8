// The HTTP seam: one blocking request per call over libcurl. Certificate
// checks stay on, only http/https are allowed, loopback never goes through a
// proxy, redirects are off unless asked for, and the body is capped.
// Safe to call from job threads; a client keeps no state between calls.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace common {

struct HttpRequest {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  // Sent exactly as given, in this order; nothing else of ours is added
  // (a POST also gets an empty "Expect:" to keep curl from adding one).
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Absent: no limit of ours. A zero budget fails at once as a time-out,
  // without a request.
  std::optional<std::chrono::milliseconds> connect_timeout;
  std::optional<std::chrono::milliseconds> total_timeout;
  bool follow_redirects = false;
  std::size_t max_response_bytes = std::size_t{8} * 1024 * 1024;
  // Set from another thread to abandon the request: one already set sends
  // nothing, one on the wire ends at the transport's next progress check
  // (kOther). Null: never. Must outlive the call.
  const std::atomic<bool>* abandon = nullptr;
};

struct HttpResponse {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names as sent
  std::string body;
};

struct HttpError {
  enum class Kind { kTimeout, kConnect, kTooLarge, kInvalidUrl, kOther };
  Kind kind = Kind::kOther;
  std::string detail;  // the transport's own text, for composing messages
  // The HTTP status when the response head had arrived before the failure
  // (for example a body over the size cap); 0 when none arrived.
  long status = 0;
};

struct HttpOutcome {
  std::optional<HttpResponse> response;  // set when the whole response arrived
  HttpError error;                       // meaningful when !response
  // Set when the head of the final response had arrived, also when reading
  // its body failed afterwards: how long after the call began (so a caller
  // can time the answer without the body).
  std::optional<std::chrono::steady_clock::duration> head_after;
  bool ok() const { return response.has_value(); }
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Blocks until the response has been read or the request failed. An HTTP
  // status of 400 or above is still a response; callers decide what it means.
  virtual HttpOutcome perform(const HttpRequest& request) const = 0;
};

// The libcurl client. Without an "Accept" header of the caller's none is
// sent. Safe from any thread; each call uses its own handle.
std::shared_ptr<const HttpClient> curl_http_client();

// First thing in main, before any thread starts: the TLS library then keeps
// its state through exit() instead of freeing it in an exit hook, since a
// detached job may still be inside a request (or a key derivation) then.
void keep_tls_through_exit();

}  // namespace common
