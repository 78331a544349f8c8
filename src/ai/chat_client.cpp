#include "ai/chat_client.h"

#include <algorithm>

#include "ai/endpoint.h"
#include "common/text.h"

namespace ai {
namespace {

using Millis = std::chrono::milliseconds;
using SteadyPoint = std::chrono::steady_clock::time_point;

constexpr const char kCloudTag[] = "cloud_deepseek";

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
  if (d.count() <= 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<Millis>(d).count());
}

std::uint64_t elapsed_since(const common::Clock& clock, SteadyPoint start) {
  return to_millis(clock.monotonic_now() - start);
}

// What came back from one request, before the caller words it.
struct Exchange {
  enum class Kind { kRequestFailed, kUnreadable, kNotJson, kNoAnswer, kAnswer };
  Kind kind = Kind::kRequestFailed;
  std::string detail;  // description, reader or parser error, or the answer
  std::uint64_t elapsed_ms = 0;
};

std::string describe_transport(const common::HttpError& e) {
  switch (e.kind) {
    case common::HttpError::Kind::kTimeout: return "请求超时：" + e.detail;
    case common::HttpError::Kind::kConnect: return "连接失败：" + e.detail;
    case common::HttpError::Kind::kInvalidUrl: return "地址无效：" + e.detail;
    case common::HttpError::Kind::kTooLarge:
    case common::HttpError::Kind::kOther: break;
  }
  return "请求失败：" + e.detail;
}

std::optional<std::string> answer_text(const nlohmann::json& doc) {
  static const nlohmann::json::json_pointer kPointers[] = {
      nlohmann::json::json_pointer("/choices/0/message/content"),
      nlohmann::json::json_pointer("/choices/0/message/reasoning_content")};
  for (const auto& ptr : kPointers) {
    try {
      if (!doc.contains(ptr)) continue;
      const auto& v = doc.at(ptr);
      if (!v.is_string()) continue;
      std::string t = common::trim(v.get_ref<const std::string&>());
      if (!t.empty()) return t;
    } catch (const nlohmann::json::exception&) {
      // A pointer that does not fit the document counts as missing.
    }
  }
  return std::nullopt;
}

Exchange exchange(const ChatContext& ctx, const domain::AiModelEndpoint& endpoint, std::string body,
                  Millis total_timeout, SteadyPoint start) {
  common::HttpRequest request;
  request.method = "POST";
  request.url = normalize_completion_path(endpoint.endpoint_url);
  request.headers.emplace_back("Content-Type", "application/json");
  const std::string token = common::trim(endpoint.auth_token);
  if (!token.empty()) request.headers.emplace_back("Authorization", "Bearer " + token);
  request.body = std::move(body);
  request.connect_timeout = kConnectTimeout;
  request.total_timeout = total_timeout;
  request.follow_redirects = false;

  const SteadyPoint sent = ctx.clock->monotonic_now();
  const common::HttpOutcome outcome = ctx.http->perform(request);
  Exchange ex;
  // The clock stops when the response head arrived, before its body is read.
  ex.elapsed_ms = outcome.head_after ? to_millis(sent - start + *outcome.head_after) : elapsed_since(*ctx.clock, start);
  if (!outcome.ok()) {
    const auto& err = outcome.error;
    if (err.status >= 400) {
      ex.detail = "HTTP 状态 " + std::to_string(err.status);
    } else if (outcome.head_after) {
      // The endpoint answered; only its body could not be read (over the
      // cap, cut off, or stalled past the time-out).
      ex.kind = Exchange::Kind::kUnreadable;
      ex.detail = err.kind == common::HttpError::Kind::kTooLarge
                      ? "响应内容超过 " + std::to_string(request.max_response_bytes) + " 字节上限"
                      : describe_transport(err);
    } else {
      ex.detail = describe_transport(err);
    }
    return ex;
  }
  const common::HttpResponse& response = *outcome.response;
  if (response.status >= 400) {
    ex.detail = "HTTP 状态 " + std::to_string(response.status);
    return ex;
  }
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(common::sanitize_utf8(response.body));
  } catch (const nlohmann::json::exception& e) {
    ex.kind = Exchange::Kind::kNotJson;
    ex.detail = e.what();
    return ex;
  }
  if (auto text = answer_text(doc)) {
    ex.kind = Exchange::Kind::kAnswer;
    ex.detail = std::move(*text);
  } else {
    ex.kind = Exchange::Kind::kNoAnswer;
  }
  return ex;
}

Millis clamp_ms(std::uint64_t v, std::uint64_t lo, std::uint64_t hi) {
  return Millis(static_cast<Millis::rep>(std::clamp<std::uint64_t>(v, lo, hi)));
}

}  // namespace

ChatContext default_chat_context() { return {common::curl_http_client(), common::system_clock()}; }

Millis single_call_timeout(std::uint64_t timeout_ms) { return clamp_ms(timeout_ms, 2000, 12000); }
Millis chat_call_timeout(std::uint64_t timeout_ms) { return clamp_ms(timeout_ms, 2500, 18000); }
Millis probe_timeout(std::uint64_t timeout_ms) { return clamp_ms(timeout_ms, 0, 5000); }

std::string chat_request_body(const std::string& model, const std::vector<ChatMessage>& messages,
                              std::uint64_t max_tokens, double temperature) {
  nlohmann::json body = nlohmann::json::object();  // sorted keys: alphabetical order
  nlohmann::json list = nlohmann::json::array();
  for (const auto& m : messages) list.push_back({{"content", m.content}, {"role", m.role}});
  body["max_tokens"] = max_tokens;
  body["messages"] = std::move(list);
  body["model"] = model;
  body["stream"] = false;
  body["temperature"] = temperature;
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

InvokeOutcome invoke_model_endpoint(const ChatContext& ctx, const domain::AiModelEndpoint& endpoint,
                                    std::string_view system_text, std::string_view user_text) {
  const SteadyPoint start = ctx.clock->monotonic_now();
  if (is_cloud_without_token(endpoint)) {
    return {common::fail("未配置云端凭证，跳过该端点"), elapsed_since(*ctx.clock, start)};
  }
  if (auto reason = url_refusal(endpoint.endpoint_url)) {
    return {common::fail("端点 URL 拒绝：" + *reason), 0};
  }
  std::string content(system_text);
  content += "\n\n";
  content += user_text;
  const std::string body =
      chat_request_body(endpoint.model_name, {{"user", std::move(content)}}, endpoint.max_tokens, endpoint.temperature);
  Exchange ex = exchange(ctx, endpoint, body, single_call_timeout(endpoint.timeout_ms), start);
  switch (ex.kind) {
    case Exchange::Kind::kAnswer: return {std::move(ex.detail), ex.elapsed_ms};
    case Exchange::Kind::kRequestFailed: return {common::fail(std::move(ex.detail)), ex.elapsed_ms};
    case Exchange::Kind::kUnreadable: return {common::fail("读取失败: " + ex.detail), ex.elapsed_ms};
    case Exchange::Kind::kNotJson: return {common::fail("解析失败: " + ex.detail), ex.elapsed_ms};
    case Exchange::Kind::kNoAnswer: break;
  }
  return {common::fail("返回内容为空"), ex.elapsed_ms};
}

InvokeOutcome invoke_model_endpoint(const domain::AiModelEndpoint& endpoint, std::string_view system_text,
                                    std::string_view user_text) {
  return invoke_model_endpoint(default_chat_context(), endpoint, system_text, user_text);
}

common::Result<ChatAnswer> invoke_chat_messages_with_failover(const ChatContext& ctx,
                                                              const std::vector<domain::AiModelEndpoint>& endpoints,
                                                              const std::vector<ChatMessage>& messages) {
  const std::vector<domain::AiModelEndpoint> order = enabled_ai_endpoints_by_priority(endpoints);
  std::vector<std::string> reasons;
  for (const auto& endpoint : order) {
    if (is_cloud_without_token(endpoint)) continue;
    if (auto reason = url_refusal(endpoint.endpoint_url)) {
      reasons.push_back(endpoint.name + ": URL拒绝(" + *reason + ")");
      continue;
    }
    const SteadyPoint start = ctx.clock->monotonic_now();
    const std::string body = chat_request_body(
        endpoint.model_name, messages, std::max<std::uint64_t>(endpoint.max_tokens, 1024), endpoint.temperature);
    Exchange ex = exchange(ctx, endpoint, body, chat_call_timeout(endpoint.timeout_ms), start);
    if (ex.kind == Exchange::Kind::kAnswer) {
      return ChatAnswer{std::move(ex.detail),
                        endpoint.name + " · " + endpoint.model_name + " (" + std::to_string(ex.elapsed_ms) + "ms)"};
    }
    if (ex.kind == Exchange::Kind::kRequestFailed) {
      reasons.push_back(endpoint.name + ": " + ex.detail);
    } else {
      reasons.push_back(endpoint.name + ": 返回内容为空");
    }
  }
  std::string joined;
  for (std::size_t i = 0; i < reasons.size(); ++i) {
    if (i > 0) joined += "；";
    joined += reasons[i];
  }
  return common::fail(std::move(joined));
}

common::Result<ChatAnswer> invoke_chat_messages_with_failover(const std::vector<domain::AiModelEndpoint>& endpoints,
                                                              const std::vector<ChatMessage>& messages) {
  return invoke_chat_messages_with_failover(default_chat_context(), endpoints, messages);
}

ProbeOutcome probe_ai_endpoint(const ChatContext& ctx, const domain::AiModelEndpoint& endpoint) {
  const SteadyPoint start = ctx.clock->monotonic_now();
  if (is_cloud_without_token(endpoint)) {
    return {"尚未配置云端接口凭证（点击右侧“配置”填入即可启用云端推理）", elapsed_since(*ctx.clock, start), false};
  }
  if (auto reason = url_refusal(endpoint.endpoint_url)) {
    return {"端点 URL 拒绝：" + *reason, 0, false};
  }
  const std::string body = chat_request_body(endpoint.model_name, {{"user", "ping"}}, 8, 0.0);
  Exchange ex = exchange(ctx, endpoint, body, probe_timeout(endpoint.timeout_ms), start);
  const std::string ms = std::to_string(ex.elapsed_ms);
  switch (ex.kind) {
    case Exchange::Kind::kRequestFailed: return {"未就绪: " + ex.detail, ex.elapsed_ms, false};
    case Exchange::Kind::kAnswer:
      return {"在线可用 (" + ms + "ms) · 响应: " + common::take_code_points(ex.detail, 24), ex.elapsed_ms, true};
    default: return {"端点可达 (" + ms + "ms)", ex.elapsed_ms, true};
  }
}

ProbeOutcome probe_ai_endpoint(const domain::AiModelEndpoint& endpoint) {
  return probe_ai_endpoint(default_chat_context(), endpoint);
}

std::optional<nlohmann::json> extract_json_object(std::string_view text) {
  const std::string trimmed = common::trim(text);
  auto parse_object = [](std::string_view s) -> std::optional<nlohmann::json> {
    nlohmann::json v = nlohmann::json::parse(s, nullptr, /*allow_exceptions=*/false);
    if (v.is_object()) return v;
    return std::nullopt;
  };
  if (auto whole = parse_object(trimmed)) return whole;
  const auto first = trimmed.find('{');
  const auto last = trimmed.rfind('}');
  if (first == std::string::npos || last == std::string::npos || last <= first) return std::nullopt;
  return parse_object(std::string_view(trimmed).substr(first, last - first + 1));
}

}  // namespace ai
