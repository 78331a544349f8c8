// libcurl behind the HTTP seam. One easy handle per request, so nothing
// (connections, cookies, DNS cache) outlives a call.
#include "common/http.h"

#include <curl/curl.h>
#include <openssl/crypto.h>

#include <cstdlib>
#include <mutex>
#include <string_view>

#include "common/text.h"

namespace common {
namespace {

// Runs one HTTP request to its end on the calling thread and sorts the result into a response or
// an error. perform refuses a spent or already abandoned request before it touches curl, then
// hands the new handle a Transfer on its own stack. While curl_easy_perform runs, on_header and
// on_body fill that Transfer and on_progress polls the caller's flag; afterwards the Transfer and
// curl's code together decide the outcome. The process-wide curl setup sits behind a once_flag
// because first calls may race on several threads, and it has to come before the first handle.
void ensure_global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

using SteadyClock = std::chrono::steady_clock;

// State the callbacks share with perform for one request. curl calls them on the thread inside
// curl_easy_perform, so no lock is needed.
struct Transfer {
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::size_t cap = 0;
  // Tells our own stop from another write failure, as curl reports both as CURLE_WRITE_ERROR.
  bool too_large = false;
  // The blank line that ended the current response's head, and the last
  // header line seen (a head cut short by our size cap has no blank line).
  std::optional<SteadyClock::time_point> head_end;
  std::optional<SteadyClock::time_point> last_header;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // A body of exactly `cap` bytes passes: with a cap of 10 and 8 bytes held, a chunk of 2 is kept
  // and a chunk of 3 is refused whole.
  if (t->body.size() + n > t->cap) {
    t->too_large = true;
    return 0;  // curl aborts the transfer with CURLE_WRITE_ERROR
  }
  t->body.append(data, n);
  return n;
}

// Registered only when the request has a flag, so `user` is not null here. Relaxed order is enough
// because no other data is read on the strength of the flag.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* abandon = static_cast<const std::atomic<bool>*>(user);
  return abandon->load(std::memory_order_relaxed) ? 1 : 0;  // non-zero: CURLE_ABORTED_BY_CALLBACK
}

bool abandoned(const HttpRequest& r) { return r.abandon != nullptr && r.abandon->load(std::memory_order_relaxed); }

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// curl passes one complete header line per call, status lines and trailers included. Each path
// returns n, since another count would abort the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  t->last_header = SteadyClock::now();
  if (line.starts_with("HTTP/")) {
    t->headers.clear();  // a new response (100-continue or a redirect hop)
    t->head_end.reset();
    return n;
  }
  if (trim_ascii(line).empty()) {
    if (!t->head_end) t->head_end = t->last_header;  // trailers come later
    return n;
  }
  const auto colon = line.find(':');
  // Splits at the first colon, so `Host: a:80` gives `Host` and `a:80`; a line without a name is
  // dropped.
  if (colon != std::string_view::npos && colon > 0) {
    t->headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim_ascii(line.substr(colon + 1))));
  }
  return n;
}

bool has_header(const HttpRequest& r, std::string_view name) {
  for (const auto& [k, v] : r.headers) {
    if (iequals_ascii(k, name)) return true;
  }
  return false;
}

// Codes not listed, TLS failures and an abandoned transfer among them, end as kOther.
HttpError::Kind kind_of(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return HttpError::Kind::kTimeout;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return HttpError::Kind::kConnect;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return HttpError::Kind::kInvalidUrl;
    case CURLE_FILESIZE_EXCEEDED: return HttpError::Kind::kTooLarge;
    default: return HttpError::Kind::kOther;
  }
}

// The user's own no_proxy list stays in force; loopback is always added.
std::string no_proxy_list() {
  std::string list = "localhost,127.0.0.1,::1";
  const char* env = std::getenv("no_proxy");
  if (env == nullptr || *env == '\0') env = std::getenv("NO_PROXY");
  if (env != nullptr && std::string_view(env) == "*") return "*";
  if (env != nullptr && *env != '\0') list = std::string(env) + "," + list;
  return list;
}

// Owns the list for the whole transfer: curl keeps the pointer given to CURLOPT_HTTPHEADER and
// does not copy the list.
struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  void add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
};

class CurlHttpClient final : public HttpClient {
 public:
  HttpOutcome perform(const HttpRequest& request) const override {
    const SteadyClock::time_point begin = SteadyClock::now();
    HttpOutcome out;
    // libcurl reads 0 as "no limit", so a spent budget is ours to refuse.
    if ((request.connect_timeout && request.connect_timeout->count() <= 0) ||
        (request.total_timeout && request.total_timeout->count() <= 0)) {
      out.error = {HttpError::Kind::kTimeout, "Operation timed out after 0 milliseconds", 0};
      return out;
    }
    if (abandoned(request)) {
      out.error = {HttpError::Kind::kOther, curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK), 0};
      return out;
    }
    ensure_global_init();
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
      out.error = {HttpError::Kind::kOther, "curl_easy_init failed", 0};
      return out;
    }
    Transfer t;
    t.cap = request.max_response_bytes;
    HeaderList headers;
    char errbuf[CURL_ERROR_SIZE] = {0};

    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    const std::string no_proxy = no_proxy_list();
    curl_easy_setopt(curl, CURLOPT_NOPROXY, no_proxy.c_str());
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // required on job threads
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_response_bytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    if (request.abandon != nullptr) {
      // curl skips the progress callback unless NOPROGRESS is turned off.
      curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
      curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(request.abandon));
    }
    if (request.connect_timeout)
      curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout->count()));
    if (request.total_timeout)
      curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout->count()));

    for (const auto& [name, value] : request.headers) headers.add(name + ": " + value);
    // curl's own "Accept: */*" would be a header we did not ask for.
    if (!has_header(request, "Accept")) headers.add("Accept:");
    if (request.method == "POST") {
      headers.add("Expect:");
      curl_easy_setopt(curl, CURLOPT_POST, 1L);
      // The explicit size lets the body hold NUL bytes. POSTFIELDS is not copied, so request.body
      // must stay unchanged until the transfer ends.
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    } else if (request.method == "HEAD") {
      curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (request.method != "GET") {
      // Changes only the verb on the wire; setting POSTFIELDS below is what makes curl send a
      // body.
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
      if (!request.body.empty()) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
      }
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);

    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    // Must come before the cleanup, which destroys the handle the status is read from.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);

    const bool too_large = t.too_large || code == CURLE_FILESIZE_EXCEEDED;
    // Our own size cap may stop the head before its blank line; the peer
    // answered all the same.
    const std::optional<SteadyClock::time_point> head =
        t.head_end ? t.head_end : (too_large && status > 0 ? t.last_header : std::nullopt);
    // Status 0 means no head arrived and 1xx is an interim answer, so neither sets a time.
    if (head && status >= 200) out.head_after = *head - begin;

    if (code == CURLE_OK) {
      if (!out.head_after) out.head_after = SteadyClock::now() - begin;
      out.response = HttpResponse{status, std::move(t.headers), std::move(t.body)};
      return out;
    }
    out.error.status = status;
    if (too_large) {
      out.error.kind = HttpError::Kind::kTooLarge;
      out.error.detail = "response body exceeds " + std::to_string(request.max_response_bytes) + " bytes";
      return out;
    }
    out.error.kind = kind_of(code);
    // The buffer holds the detailed text of this failure; curl may leave it empty, and then the
    // general text for the code stands in.
    out.error.detail = errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl_easy_strerror(code));
    return out;
  }
};

}  // namespace

// OpenSSL registers its exit hook on first initialisation, so a call after that would come too
// late to prevent it.
void keep_tls_through_exit() { OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr); }

std::shared_ptr<const HttpClient> curl_http_client() { return std::make_shared<const CurlHttpClient>(); }

}  // namespace common
