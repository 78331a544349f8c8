// The chat-completions client: the only code that talks to model endpoints.
// One blocking request per endpoint with a fresh HTTP handle; the URL policy
// is checked before every request and a cloud endpoint without a token is
// never contacted. The network calls may only run on job threads (they block
// until the answer or the time-out); the wording helpers and
// extract_json_object are pure.
//
// [SECTION] Context and messages
// [SECTION] One model call with fail-over
// [SECTION] The single call, the chat fail-over and the probe
// [SECTION] Request details, shared with tests
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/clock.h"
#include "common/failure.h"
#include "common/http.h"
#include "domain/endpoint.h"

namespace ai {

// [SECTION] Context and messages

// The I/O the client uses; tests swap in their own.
struct ChatContext {
  std::shared_ptr<const common::HttpClient> http;
  std::shared_ptr<const common::Clock> clock;
  // The flag of the job the calls run in, set (from any thread) when the job
  // is cancelled: no further endpoint is asked and the request on the wire
  // is abandoned. Null: never cancelled. Must outlive every call made with
  // this context.
  const std::atomic<bool>* cancelled = nullptr;
};
// libcurl and the system clock, never cancelled.
ChatContext default_chat_context();
// The same, stopped by `cancelled` (may be null).
ChatContext cancellable_chat_context(const std::atomic<bool>* cancelled);

struct ChatMessage {
  std::string role;
  std::string content;
};

// [SECTION] One model call with fail-over

// Why one endpoint gave no usable answer. The kind keeps what the HTTP seam
// reported, so each feature words the same record its own way.
struct EndpointFailure {
  enum class Kind {
    kNoCredential,   // a cloud endpoint without a token; not contacted
    kUrlRefused,     // refused by the URL policy; not contacted. detail: its reason
    kTimeout,        // no response within the time-outs. detail: the transport's text
    kConnect,        // no connection. detail: the transport's text
    kHttpStatus,     // a response of status 400 or above, in http_status
    kBadAddress,     // the transport could not use the address. detail: its text
    kRequestFailed,  // any other failure of the request. detail: the transport's text
    kUnreadable,     // a response arrived but its body could not be read. detail: why
    kNotJson,        // detail: the parser's error
    kNoAnswer,       // JSON without an answer text
    kRefused,        // the caller's check refused the answer. detail: its reason
  };
  Kind kind = Kind::kRequestFailed;
  std::string detail;
  long http_status = 0;

  bool operator==(const EndpointFailure&) const = default;
};

// The single call's wording of a failure: "未配置云端凭证，跳过该端点",
// "端点 URL 拒绝：{}", the request's description ("请求超时：{}", "连接失败：{}",
// "HTTP 状态 {}", "地址无效：{}", "请求失败：{}"), "读取失败: {}", "解析失败: {}",
// "返回内容为空", or the check's reason as it stands. Pure.
std::string failure_reason(const EndpointFailure& failure);

// Which endpoint an attempt went to, as the features show it (its token is
// not kept).
struct EndpointSource {
  std::size_t index = 0;  // its place in the list the call was given
  std::string name;
  std::string endpoint_url;
  std::string model_name;

  bool operator==(const EndpointSource&) const = default;
};

struct FailedAttempt {
  EndpointSource endpoint;
  EndpointFailure failure;
  std::uint64_t elapsed_ms = 0;
};

struct ModelAnswer {
  std::string text;  // trimmed: the content, else the reasoning content
  EndpointSource endpoint;
  std::uint64_t elapsed_ms = 0;
};
// "{name} · {model_name} ({ms}ms)". Pure.
std::string source_label(const ModelAnswer& answer);

struct FailoverOutcome {
  std::optional<ModelAnswer> answer;    // the first accepted answer, if any
  std::vector<FailedAttempt> failures;  // every endpoint tried before it (all of them without one), in order
  // The context's flag stopped the call: no answer, the endpoints not
  // reached are not among the failures, nor is the attempt it cut short.
  bool cancelled = false;
};

// What every endpoint of one call is sent, and with which settings.
struct ModelPrompt {
  enum class Kind {
    // One "user" message, the endpoint's max_tokens, 2000..12000 ms; the
    // clock runs from entry.
    kSingle,
    // The caller's messages, max_tokens at least 1024, 2500..18000 ms; the
    // clock runs from after the URL policy.
    kConversation,
  };
  Kind kind = Kind::kSingle;
  std::vector<ChatMessage> messages;

  // The system text, two line feeds and the user text as one "user" message.
  static ModelPrompt single(std::string_view system_text, std::string_view user_text);
  static ModelPrompt conversation(std::vector<ChatMessage> messages);
};

// A caller's check of an answer: ok to take it, else why it is refused.
using AnswerCheck = std::function<common::Status(const std::string& answer)>;

// Tries the endpoints in the order given (the caller chooses and orders
// them), one request each, until one answers and `check` (when set) accepts
// the answer; later endpoints are not called. Never fails: without an
// accepted answer every attempt is in `failures` with its kind; an empty
// list gives an empty outcome without I/O. The context's cancel flag is
// read before each endpoint and after each attempt: once set, the call
// stops there without an answer (an answer that arrived meanwhile is
// dropped) and nothing more is sent. Job threads only.
FailoverOutcome call_model_with_failover(const ChatContext& ctx, const std::vector<domain::AiModelEndpoint>& endpoints,
                                         const ModelPrompt& prompt, const AnswerCheck& check = {});

// The failed endpoints in one text: each worded by `entry` (nothing leaves
// it out), joined with "；" (U+FF1B) without a trailing one. Pure.
std::string join_failed_endpoints(const std::vector<FailedAttempt>& failures,
                                  const std::function<std::optional<std::string>(const FailedAttempt&)>& entry);

// [SECTION] The single call, the chat fail-over and the probe

struct InvokeOutcome {
  common::Result<std::string> answer;  // the answer text, or failure_reason of the failure
  std::uint64_t elapsed_ms = 0;
};

struct ChatAnswer {
  std::string text;
  std::string source_label;  // "{name} · {model_name} ({ms}ms)"
};

struct ProbeOutcome {
  std::string message;
  std::uint64_t elapsed_ms = 0;
  bool reachable = false;
};

// One single-call request to one endpoint. Success: the answer. Failure:
// failure_reason of what went wrong. Job threads only.
InvokeOutcome invoke_model_endpoint(const ChatContext& ctx, const domain::AiModelEndpoint& endpoint,
                                    std::string_view system_text, std::string_view user_text);
InvokeOutcome invoke_model_endpoint(const domain::AiModelEndpoint& endpoint, std::string_view system_text,
                                    std::string_view user_text);

// The conversation tried on the enabled endpoints in ascending priority
// (stable) until one answers. Success: the answer and its source label.
// Failure: one entry per endpoint ("{name}: URL拒绝({})", "{name}: {request's
// description}", "{name}: 返回内容为空"; a cloud endpoint without a token gets
// none) joined with "；" — the empty text when no endpoint was tried at all.
// Cancelled through the context: that failure for the endpoints tried
// before. Job threads only.
common::Result<ChatAnswer> invoke_chat_messages_with_failover(const ChatContext& ctx,
                                                              const std::vector<domain::AiModelEndpoint>& endpoints,
                                                              const std::vector<ChatMessage>& messages);
common::Result<ChatAnswer> invoke_chat_messages_with_failover(const std::vector<domain::AiModelEndpoint>& endpoints,
                                                              const std::vector<ChatMessage>& messages);

// A "ping" request. Reachable exactly when an HTTP response below 400 arrived
// in time. Never fails; the message says what happened. Job threads only.
ProbeOutcome probe_ai_endpoint(const ChatContext& ctx, const domain::AiModelEndpoint& endpoint);
ProbeOutcome probe_ai_endpoint(const domain::AiModelEndpoint& endpoint);

// The JSON object in a model answer: the whole trimmed text when it is an
// object, else the span from the first '{' to the last '}' when that is one;
// otherwise nothing. Pure.
std::optional<nlohmann::json> extract_json_object(std::string_view text);

// [SECTION] Request details, shared with tests
// Overall time-outs per kind of call, from the endpoint's timeout_ms.
std::chrono::milliseconds single_call_timeout(std::uint64_t timeout_ms);  // 2000..12000
std::chrono::milliseconds chat_call_timeout(std::uint64_t timeout_ms);    // 2500..18000
std::chrono::milliseconds probe_timeout(std::uint64_t timeout_ms);        // at most 5000
inline constexpr std::chrono::milliseconds kConnectTimeout{800};

// The compact body with keys in alphabetical order.
std::string chat_request_body(const std::string& model, const std::vector<ChatMessage>& messages,
                              std::uint64_t max_tokens, double temperature);

}  // namespace ai
