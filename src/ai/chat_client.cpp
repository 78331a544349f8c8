// [SECTION] One request to one endpoint
// [SECTION] One model call with fail-over
// [SECTION] The single call, the chat fail-over and the probe
// [SECTION] extract_json_object

#include "ai/chat_client.h"

#include <algorithm>

#include "ai/endpoint.h"
#include "common/text.h"

namespace ai {
namespace {

using Millis = std::chrono::milliseconds;
using SteadyPoint = std::chrono::steady_clock::time_point;
using Kind = EndpointFailure::Kind;

// Compared exactly with provider_tag. Only an endpoint with this tag must have a token before it
// is contacted; with any other tag a blank token just means that exchange sends no Authorization
// header.
constexpr const char kCloudTag[] = "cloud_deepseek";

// [SECTION] One request to one endpoint

// The URL policy's reason, when it refuses the address.
std::optional<std::string> url_refusal(const std::string& url) {
  const common::Status status = domain::validate_ai_endpoint_url(url);
  if (status.ok()) return std::nullopt;
  return status.error();
}

bool is_cloud_without_token(const domain::AiModelEndpoint& e) {
  return e.provider_tag == kCloudTag && common::is_blank(e.auth_token);
}

std::uint64_t to_millis(std::chrono::steady_clock::duration d) {
  // A zero or negative duration is caught before the cast to unsigned, where minus one millisecond
  // would become a huge number. The cast below truncates, so 1999 microseconds count as 1 ms.
  if (d.count() <= 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<Millis>(d).count());
}

// `start` must come from the monotonic_now of this same clock, or the difference means nothing.
std::uint64_t elapsed_since(const common::Clock& clock, SteadyPoint start) {
  return to_millis(clock.monotonic_now() - start);
}

// What one endpoint gave, before anyone words it.
struct Attempt {
  // Set by exchange only, and then not empty, because answer_text passes over blank texts.
  std::optional<std::string> answer;
  EndpointFailure failure;  // meaningful without an answer
  std::uint64_t elapsed_ms = 0;
};

Attempt attempt_failed(EndpointFailure failure, std::uint64_t elapsed_ms) {
  return {std::nullopt, std::move(failure), elapsed_ms};
}

// A request that failed before a usable response, by the seam's kind.
EndpointFailure request_failure(const common::HttpError& e) {
  // kTooLarge and kOther share the general kind. exchange words kTooLarge itself once a response
  // head has arrived, so here it matters only when none did.
  switch (e.kind) {
    case common::HttpError::Kind::kTimeout: return {Kind::kTimeout, e.detail};
    case common::HttpError::Kind::kConnect: return {Kind::kConnect, e.detail};
    case common::HttpError::Kind::kInvalidUrl: return {Kind::kBadAddress, e.detail};
    case common::HttpError::Kind::kTooLarge:
    case common::HttpError::Kind::kOther: break;
  }
  return {Kind::kRequestFailed, e.detail};
}

// Takes the first pointer that leads to a string with something in it. A content of blanks with a
// reasoning_content of "42" therefore gives "42".
std::optional<std::string> answer_text(const nlohmann::json& doc) {
  // Never destroyed: jobs still read it while the process exits.
  static const auto& kPointers = *new const std::vector<nlohmann::json::json_pointer>{
      nlohmann::json::json_pointer("/choices/0/message/content"),
      nlohmann::json::json_pointer("/choices/0/message/reasoning_content")};
  for (const auto& ptr : kPointers) {
    try {
      if (!doc.contains(ptr)) continue;
      const auto& v = doc.at(ptr);
      // A content of null passes the contains test but is not a string; it must be skipped here so
      // that the second pointer gets its turn.
      if (!v.is_string()) continue;
      std::string t = common::trim(v.get_ref<const std::string&>());
      if (!t.empty()) return t;
    } catch (const nlohmann::json::exception&) {
      // A pointer that does not fit the document counts as missing.
    }
  }
  return std::nullopt;
}

// Sends the request and sorts the outcome into an Attempt. The token and URL checks belong to
// attempt and must have passed before; `start` is the zero point of elapsed_ms, so time spent
// before sending counts too.
Attempt exchange(const ChatContext& ctx, const domain::AiModelEndpoint& endpoint, std::string body,
                 Millis total_timeout, SteadyPoint start) {
  common::HttpRequest request;
  request.method = "POST";
  request.url = normalize_completion_path(endpoint.endpoint_url);
  request.headers.emplace_back("Content-Type", "application/json");
  // Trimmed so that a line feed or blank around a stored token does not end up inside the header.
  const std::string token = common::trim(endpoint.auth_token);
  if (!token.empty()) request.headers.emplace_back("Authorization", "Bearer " + token);
  request.body = std::move(body);
  request.connect_timeout = kConnectTimeout;
  request.total_timeout = total_timeout;
  // Following a redirect would carry the prompt to an address that url_refusal never saw.
  request.follow_redirects = false;
  // The flag itself is handed over, not its present value, so that a cancellation during the
  // transfer can still end the request.
  request.abandon = ctx.cancelled;

  // Needed because head_after counts from the sending, not from `start`. With 3 ms before sending
  // and a head after 120 ms the result is 123 ms, however long the body then takes. Without a head
  // the time runs up to now.
  const SteadyPoint sent = ctx.clock->monotonic_now();
  const common::HttpOutcome outcome = ctx.http->perform(request);
  // The clock stops when the response head arrived, before its body is read.
  const std::uint64_t elapsed_ms =
      outcome.head_after ? to_millis(sent - start + *outcome.head_after) : elapsed_since(*ctx.clock, start);
  if (!outcome.ok()) {
    const auto& err = outcome.error;
    // The status comes first: when an error response also has an unreadable body, the status tells
    // more than the read failure. Below it, an arrived head is tested before the plain transport
    // kinds for the same reason.
    if (err.status >= 400) return attempt_failed({Kind::kHttpStatus, {}, err.status}, elapsed_ms);
    if (outcome.head_after) {
      // The endpoint answered; only its body could not be read (over the
      // cap, cut off, or stalled past the time-out).
      std::string why = err.kind == common::HttpError::Kind::kTooLarge
                            ? "响应内容超过 " + std::to_string(request.max_response_bytes) + " 字节上限"
                            : failure_reason(request_failure(err));
      return attempt_failed({Kind::kUnreadable, std::move(why)}, elapsed_ms);
    }
    return attempt_failed(request_failure(err), elapsed_ms);
  }
  const common::HttpResponse& response = *outcome.response;
  // The same limit as for a failed outcome, now for a response that was read in full. Its body is
  // not examined, even if it holds JSON.
  if (response.status >= 400) return attempt_failed({Kind::kHttpStatus, {}, response.status}, elapsed_ms);
  nlohmann::json doc;
  try {
    // The parser rejects ill-formed UTF-8, so without this step one stray byte would turn a usable
    // answer into kNotJson.
    doc = nlohmann::json::parse(common::sanitize_utf8(response.body));
  } catch (const nlohmann::json::exception& e) {
    return attempt_failed({Kind::kNotJson, e.what()}, elapsed_ms);
  }
  if (auto text = answer_text(doc)) return {std::move(*text), {}, elapsed_ms};
  return attempt_failed({Kind::kNoAnswer, {}}, elapsed_ms);
}

// Clamps while the value is still unsigned, so a timeout_ms beyond the signed range never reaches
// the cast. `lo` must not exceed `hi`.
Millis clamp_ms(std::uint64_t v, std::uint64_t lo, std::uint64_t hi) {
  return Millis(static_cast<Millis::rep>(std::clamp<std::uint64_t>(v, lo, hi)));
}

// The two prompt kinds plus the probe, which only probe_ai_endpoint uses.
enum class CallKind { kSingle, kConversation, kProbe };

// One endpoint asked once with the settings of its kind of call.
Attempt attempt(const ChatContext& ctx, const domain::AiModelEndpoint& endpoint, CallKind kind,
                const std::vector<ChatMessage>& messages) {
  SteadyPoint start = ctx.clock->monotonic_now();
  // Tested before the URL, so a cloud endpoint with neither a token nor an acceptable address
  // counts as kNoCredential, and the chat fail-over then leaves it out of its text.
  if (is_cloud_without_token(endpoint))
    return attempt_failed({Kind::kNoCredential, {}}, elapsed_since(*ctx.clock, start));
  if (auto reason = url_refusal(endpoint.endpoint_url))
    return attempt_failed({Kind::kUrlRefused, std::move(*reason)}, 0);
  // The endpoint's own settings hold unless the kind of call changes them below; kSingle changes
  // only the time-out.
  std::uint64_t max_tokens = endpoint.max_tokens;
  double temperature = endpoint.temperature;
  Millis timeout{0};
  switch (kind) {
    case CallKind::kSingle: timeout = single_call_timeout(endpoint.timeout_ms); break;
    case CallKind::kConversation:
      // Restarts the clock so that the checks above are not part of the time shown for a chat
      // answer.
      start = ctx.clock->monotonic_now();
      // Raises a small limit and keeps a large one: 512 becomes 1024, 4096 stays.
      max_tokens = std::max<std::uint64_t>(max_tokens, 1024);
      timeout = chat_call_timeout(endpoint.timeout_ms);
      break;
    case CallKind::kProbe:
      // The probe ignores the endpoint's limit and temperature, since a response below 400 is what
      // counts and not its text.
      max_tokens = 8;
      temperature = 0.0;
      timeout = probe_timeout(endpoint.timeout_ms);
      break;
  }
  return exchange(ctx, endpoint, chat_request_body(endpoint.model_name, messages, max_tokens, temperature), timeout,
                  start);
}

// The chat fail-over's entry for a failed endpoint; a cloud endpoint without
// a token is passed over without one.
std::optional<std::string> chat_failover_entry(const FailedAttempt& a) {
  // Shorter wording than failure_reason for some kinds, and the endpoint's name in front of each
  // entry.
  const std::string& name = a.endpoint.name;
  switch (a.failure.kind) {
    case Kind::kNoCredential: return std::nullopt;
    case Kind::kUrlRefused: return name + ": URL拒绝(" + a.failure.detail + ")";
    case Kind::kUnreadable:
    case Kind::kNotJson:
    // Three kinds share this text, so the parser's or reader's detail does not show in the chat
    // message.
    case Kind::kNoAnswer: return name + ": 返回内容为空";
    case Kind::kTimeout:
    case Kind::kConnect:
    case Kind::kHttpStatus:
    case Kind::kBadAddress:
    case Kind::kRequestFailed:
    case Kind::kRefused: break;
  }
  // The remaining kinds take the common wording, for example "name: HTTP 状态 503".
  return name + ": " + failure_reason(a.failure);
}

}  // namespace

ChatContext default_chat_context() { return {common::curl_http_client(), common::system_clock()}; }

ChatContext cancellable_chat_context(const std::atomic<bool>* cancelled) {
  ChatContext ctx = default_chat_context();
  ctx.cancelled = cancelled;
  return ctx;
}

// A configured 0 gives 2000 ms and 30000 gives 12000 ms.
Millis single_call_timeout(std::uint64_t timeout_ms) { return clamp_ms(timeout_ms, 2000, 12000); }
Millis chat_call_timeout(std::uint64_t timeout_ms) { return clamp_ms(timeout_ms, 2500, 18000); }
// Only the upper limit has an effect here: 300 stays 300, where the two functions above would
// raise it, and 30000 becomes 5000.
Millis probe_timeout(std::uint64_t timeout_ms) { return clamp_ms(timeout_ms, 0, 5000); }

std::string chat_request_body(const std::string& model, const std::vector<ChatMessage>& messages,
                              std::uint64_t max_tokens, double temperature) {
  nlohmann::json body = nlohmann::json::object();  // sorted keys: alphabetical order
  nlohmann::json list = nlohmann::json::array();
  // The braces form an object because each inner pair starts with a string. `list` must already be
  // an array: on an object, push_back would try to insert a member instead.
  for (const auto& m : messages) list.push_back({{"content", m.content}, {"role", m.role}});
  body["max_tokens"] = max_tokens;
  body["messages"] = std::move(list);
  body["model"] = model;
  body["stream"] = false;
  body["temperature"] = temperature;
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// [SECTION] One model call with fail-over

std::string failure_reason(const EndpointFailure& failure) {
  // kHttpStatus reads http_status and not `detail`, which exchange leaves empty for it. kNoAnswer
  // breaks out to the common text after the switch.
  switch (failure.kind) {
    case Kind::kNoCredential: return "未配置云端凭证，跳过该端点";
    case Kind::kUrlRefused: return "端点 URL 拒绝：" + failure.detail;
    case Kind::kTimeout: return "请求超时：" + failure.detail;
    case Kind::kConnect: return "连接失败：" + failure.detail;
    case Kind::kHttpStatus: return "HTTP 状态 " + std::to_string(failure.http_status);
    case Kind::kBadAddress: return "地址无效：" + failure.detail;
    case Kind::kRequestFailed: return "请求失败：" + failure.detail;
    case Kind::kUnreadable: return "读取失败: " + failure.detail;
    case Kind::kNotJson: return "解析失败: " + failure.detail;
    case Kind::kNoAnswer: break;
    case Kind::kRefused: return failure.detail;
  }
  return "返回内容为空";
}

std::string source_label(const ModelAnswer& answer) {
  return answer.endpoint.name + " · " + answer.endpoint.model_name + " (" + std::to_string(answer.elapsed_ms) + "ms)";
}

ModelPrompt ModelPrompt::single(std::string_view system_text, std::string_view user_text) {
  // Copies both views, so the prompt does not depend on the caller's buffers.
  std::string content(system_text);
  content += "\n\n";
  content += user_text;
  return {ModelPrompt::Kind::kSingle, {{"user", std::move(content)}}};
}

ModelPrompt ModelPrompt::conversation(std::vector<ChatMessage> messages) {
  return {ModelPrompt::Kind::kConversation, std::move(messages)};
}

FailoverOutcome call_model_with_failover(const ChatContext& ctx, const std::vector<domain::AiModelEndpoint>& endpoints,
                                         const ModelPrompt& prompt, const AnswerCheck& check) {
  const CallKind kind = prompt.kind == ModelPrompt::Kind::kConversation ? CallKind::kConversation : CallKind::kSingle;
  // Relaxed order is enough, as only the flag's own value is read and no other data is taken on
  // the strength of it.
  const auto cancelled = [&ctx] { return ctx.cancelled != nullptr && ctx.cancelled->load(std::memory_order_relaxed); };
  FailoverOutcome out;
  for (std::size_t i = 0; i < endpoints.size(); ++i) {
    // A withdrawn consent or a superseded job: the data goes to no further endpoint.
    if (cancelled()) {
      out.cancelled = true;
      return out;
    }
    const domain::AiModelEndpoint& endpoint = endpoints[i];
    // Made once per endpoint and moved either into the answer or into the failures. The index
    // counts in the list as passed in, which for the chat fail-over is the filtered and sorted
    // one.
    EndpointSource source{i, endpoint.name, endpoint.endpoint_url, endpoint.model_name};
    Attempt at = attempt(ctx, endpoint, kind, prompt.messages);
    // The attempt may have been abandoned on the wire; that is no failure of
    // the endpoint, and a late answer is nobody's to apply.
    if (cancelled()) {
      out.cancelled = true;
      return out;
    }
    if (at.answer) {
      // Calling an empty std::function would throw, so a missing check has to be taken as
      // acceptance here.
      const common::Status verdict = check ? check(*at.answer) : common::Status::Ok();
      if (verdict.ok()) {
        // The text may be moved out only now, after the check has read it.
        out.answer = ModelAnswer{std::move(*at.answer), std::move(source), at.elapsed_ms};
        return out;
      }
      // A refused answer becomes a failure like the others: its text is dropped, its time is kept,
      // and the loop goes on to the next endpoint.
      at.failure = {Kind::kRefused, verdict.error()};
    }
    out.failures.push_back({std::move(source), std::move(at.failure), at.elapsed_ms});
  }
  return out;
}

std::string join_failed_endpoints(const std::vector<FailedAttempt>& failures,
                                  const std::function<std::optional<std::string>(const FailedAttempt&)>& entry) {
  std::string joined;
  for (const FailedAttempt& a : failures) {
    const std::optional<std::string> text = entry(a);
    // Left-out entries are skipped before the separator is written, so "a", nothing, "b" gives
    // "a；b" and not a doubled separator.
    if (!text) continue;
    if (!joined.empty()) joined += "；";
    joined += *text;
  }
  return joined;
}

// [SECTION] The single call, the chat fail-over and the probe

InvokeOutcome invoke_model_endpoint(const ChatContext& ctx, const domain::AiModelEndpoint& endpoint,
                                    std::string_view system_text, std::string_view user_text) {
  FailoverOutcome out = call_model_with_failover(ctx, {endpoint}, ModelPrompt::single(system_text, user_text));
  if (out.answer) return {std::move(out.answer->text), out.answer->elapsed_ms};
  const FailedAttempt& failure = out.failures.front();
  return {common::fail(failure_reason(failure.failure)), failure.elapsed_ms};
}

// The default context has no cancel flag, so this form runs until an answer, a failure or the
// time-out.
InvokeOutcome invoke_model_endpoint(const domain::AiModelEndpoint& endpoint, std::string_view system_text,
                                    std::string_view user_text) {
  return invoke_model_endpoint(default_chat_context(), endpoint, system_text, user_text);
}

common::Result<ChatAnswer> invoke_chat_messages_with_failover(const ChatContext& ctx,
                                                              const std::vector<domain::AiModelEndpoint>& endpoints,
                                                              const std::vector<ChatMessage>& messages) {
  // The filtered and sorted list is a temporary that lives until the call returns. The outcome
  // keeps copies of names and addresses, so nothing in it points back to that list.
  FailoverOutcome out =
      call_model_with_failover(ctx, enabled_ai_endpoints_by_priority(endpoints), ModelPrompt::conversation(messages));
  // source_label reads only the endpoint and the time, so moving the text out first does not
  // disturb it.
  if (out.answer) return ChatAnswer{std::move(out.answer->text), source_label(*out.answer)};
  return common::fail(join_failed_endpoints(out.failures, chat_failover_entry));
}

common::Result<ChatAnswer> invoke_chat_messages_with_failover(const std::vector<domain::AiModelEndpoint>& endpoints,
                                                              const std::vector<ChatMessage>& messages) {
  return invoke_chat_messages_with_failover(default_chat_context(), endpoints, messages);
}

ProbeOutcome probe_ai_endpoint(const ChatContext& ctx, const domain::AiModelEndpoint& endpoint) {
  // Goes straight to attempt, without the fail-over loop: no AnswerCheck applies, and the cancel
  // flag acts only through the request itself.
  const Attempt at = attempt(ctx, endpoint, CallKind::kProbe, {{"user", "ping"}});
  const std::string ms = std::to_string(at.elapsed_ms);
  if (at.answer) {
    // Cut by code points, not bytes, so a Chinese reply is not split inside a character.
    return {"在线可用 (" + ms + "ms) · 响应: " + common::take_code_points(*at.answer, 24), at.elapsed_ms, true};
  }
  switch (at.failure.kind) {
    case Kind::kNoCredential:
      return {"尚未配置云端接口凭证（点击右侧“配置”填入即可启用云端推理）", at.elapsed_ms, false};
    case Kind::kUrlRefused: return {failure_reason(at.failure), 0, false};
    // A response arrived: reachable, whatever it held.
    case Kind::kUnreadable:
    case Kind::kNotJson:
    case Kind::kNoAnswer:
    // attempt does not produce kRefused; the case is listed to keep the switch complete.
    case Kind::kRefused: return {"端点可达 (" + ms + "ms)", at.elapsed_ms, true};
    case Kind::kTimeout:
    case Kind::kConnect:
    case Kind::kHttpStatus:
    case Kind::kBadAddress:
    case Kind::kRequestFailed: break;
  }
  // A status of 400 or above ends here although a server did reply: 401 gives "未就绪: HTTP 状态 401".
  return {"未就绪: " + failure_reason(at.failure), at.elapsed_ms, false};
}

ProbeOutcome probe_ai_endpoint(const domain::AiModelEndpoint& endpoint) {
  return probe_ai_endpoint(default_chat_context(), endpoint);
}

// [SECTION] extract_json_object

std::optional<nlohmann::json> extract_json_object(std::string_view text) {
  // The view passed to the last parse points into this string, so it must live to the end of the
  // function. The parsed value owns its data.
  const std::string trimmed = common::trim(text);
  auto parse_object = [](std::string_view s) -> std::optional<nlohmann::json> {
    // Without exceptions a syntax error gives a discarded value, for which is_object is false.
    // Valid JSON that is an array, a string or a number is turned away by the same test.
    nlohmann::json v = nlohmann::json::parse(s, nullptr, /*allow_exceptions=*/false);
    if (v.is_object()) return v;
    return std::nullopt;
  };
  if (auto whole = parse_object(trimmed)) return whole;
  const auto first = trimmed.find('{');
  const auto last = trimmed.rfind('}');
  // Covers a missing brace and a '}' that comes before the first '{', where the length below would
  // wrap around.
  if (first == std::string::npos || last == std::string::npos || last <= first) return std::nullopt;
  // Text around one object is cut off, as with a Markdown fence. With two separate objects the
  // span also holds the words between them, fails to parse and gives nothing.
  return parse_object(std::string_view(trimmed).substr(first, last - first + 1));
}

}  // namespace ai
