// The chat-completions client: the only code that talks to model endpoints.
// One blocking request per call with a fresh HTTP handle; the URL policy is
// checked before every request and a cloud endpoint without a token is never
// contacted. The network calls may only run on job threads (they block until
// the answer or the time-out); extract_json_object is pure.
#pragma once

#include <chrono>
#include <cstdint>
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

// The I/O the client uses; tests swap in their own.
struct ChatContext {
  std::shared_ptr<const common::HttpClient> http;
  std::shared_ptr<const common::Clock> clock;
};
// libcurl and the system clock.
ChatContext default_chat_context();

struct ChatMessage {
  std::string role;
  std::string content;
};

struct InvokeOutcome {
  common::Result<std::string> answer;  // the answer text, or the failure reason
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

// One request with one "user" message holding the system text, two line
// feeds and the user text. Success: the trimmed answer (content, else
// reasoning content). Failure: "未配置云端凭证，跳过该端点", "端点 URL 拒绝：{}",
// the transport's description, "读取失败: {}", "解析失败: {}" or "返回内容为空".
// Job threads only.
InvokeOutcome invoke_model_endpoint(const ChatContext& ctx, const domain::AiModelEndpoint& endpoint,
                                    std::string_view system_text, std::string_view user_text);
InvokeOutcome invoke_model_endpoint(const domain::AiModelEndpoint& endpoint, std::string_view system_text,
                                    std::string_view user_text);

// The conversation tried on the enabled endpoints in ascending priority
// (stable) until one answers. Success: the answer and its source label.
// Failure: the reason entries joined with "；" — the empty text when no
// endpoint was tried at all. Job threads only.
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
