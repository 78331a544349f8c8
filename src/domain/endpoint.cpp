/*
 * Holds the endpoint record's JSON forms, the check on endpoint addresses and the built-in default
 * pool. One field table drives both the reader and the tree writers, so a member added there
 * changes reading and writing together; the text form is dumped from the ordered tree. The URL
 * check is a chain of rules that returns at the first failure, and later rules rely on what
 * earlier ones have ruled out. The pool is built from constants and does not pass through that
 * check here. The functions keep no state between calls.
 */
#include "domain/endpoint.h"

#include <utility>

#include "common/field_table.h"
#include "common/text.h"

namespace domain {
namespace {

namespace json = common::json;

bool is_blank_or_control(char32_t c) { return common::is_control_code_point(c) || common::is_white_space(c); }

// Explicit ASCII ranges: underscores, colons, brackets and bytes above 0x7F are refused, so a
// bracketed IPv6 literal or a host name in raw UTF-8 does not pass.
bool is_host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

bool valid_host(std::string_view host) {
  // The empty test must come first, since front() and back() need at least one character.
  if (host.empty() || host.front() == '-' || host.back() == '-') return false;
  for (char c : host)
    if (!is_host_char(c)) return false;
  return true;
}

// Accepts 1 to 65535 in decimal, with one optional leading plus and any leading zeros: "+0080" is
// read as 80, while "", "+" and "0" fail.
bool valid_port(std::string_view port) {
  if (!port.empty() && port.front() == '+') port.remove_prefix(1);
  if (port.empty()) return false;
  unsigned long value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned long>(c - '0');
    // Checked after each digit, so value never exceeds 655359 and a long digit string cannot
    // overflow.
    if (value > 65535) return false;
  }
  return value >= 1;
}

// Shared shape of the local gateway entries; auth_token is not set and stays empty.
AiModelEndpoint local_endpoint(std::int64_t id, const char* name, const char* model, std::int32_t priority,
                               std::uint64_t timeout_ms, const char* notes) {
  AiModelEndpoint e;
  e.id = id;
  e.name = name;
  e.provider_tag = "local_tarnel";
  e.endpoint_url = kLocalGatewayUrl;
  e.model_name = model;
  e.priority = priority;
  e.enabled = true;
  e.timeout_ms = timeout_ms;
  e.max_tokens = 2048;
  e.temperature = 0.2;
  e.notes = notes;
  return e;
}

// The members in declaration order: the reader and both trees follow them.
using A = AiModelEndpoint;
// clang-format off
using EndpointFields = json::FieldTable<"AiModelEndpoint",
    json::Entry<"id", &A::id>,
    json::Entry<"name", &A::name>,
    json::Entry<"provider_tag", &A::provider_tag>,
    json::Entry<"endpoint_url", &A::endpoint_url>,
    json::Entry<"model_name", &A::model_name>,
    json::Entry<"auth_token", &A::auth_token, json::kWithDefault>,
    json::Entry<"priority", &A::priority>,
    json::Entry<"enabled", &A::enabled>,
    json::Entry<"timeout_ms", &A::timeout_ms>,
    json::Entry<"max_tokens", &A::max_tokens>,
    json::Entry<"temperature", &A::temperature>,
    json::Entry<"notes", &A::notes>>;
// clang-format on

// Texts as given: the store merges these trees into a row, and json::dump
// replaces invalid UTF-8 when it writes the row.
template <class Json>
Json write_members(const AiModelEndpoint& e) {
  return EndpointFields::tree<Json, json::Texts::AsGiven>(e);
}

}  // namespace

// ---- JSON -------------------------------------------------------------------

nlohmann::ordered_json AiModelEndpoint::to_ordered_json() const { return write_members<nlohmann::ordered_json>(*this); }

nlohmann::json AiModelEndpoint::to_json_value() const { return write_members<nlohmann::json>(*this); }

std::string AiModelEndpoint::to_json_text() const { return json::dump(to_ordered_json()); }

common::Status read_value(const json::Node& node, AiModelEndpoint& out) { return EndpointFields::read(node, out); }

common::Result<AiModelEndpoint> AiModelEndpoint::from_json_text(std::string_view text) {
  return json::read_text<AiModelEndpoint>(text);
}

common::Result<AiModelEndpoint> AiModelEndpoint::from_json_value(const nlohmann::json& value) {
  return json::read_tree<AiModelEndpoint>(value);
}

// ---- URL policy ---------------------------------------------------------------

common::Status validate_ai_endpoint_url(std::string_view url) {
  // Rule 1; bytes that are not UTF-8 would reach the wire unchecked, so they
  // count as control characters.
  bool blank_or_control = url.empty() || !common::is_valid_utf8(url);
  // Decoding runs only on text already known to be non-empty, valid UTF-8.
  if (!blank_or_control) {
    for (char32_t c : common::decode_utf8(url)) {
      if (is_blank_or_control(c)) {
        blank_or_control = true;
        break;
      }
    }
  }
  if (blank_or_control) return common::fail("URL 不能为空或含空白/控制字符");

  const std::size_t sep = url.find("://");
  if (sep == std::string_view::npos) return common::fail("URL 必须含 http(s)://");
  const std::string_view scheme = url.substr(0, sep);
  if (scheme != "http" && scheme != "https") return common::fail("仅允许 HTTPS 或回环 HTTP");

  const std::string_view rest = url.substr(sep + 3);
  // Without a slash, find gives npos and substr takes the whole rest.
  const std::string_view authority = rest.substr(0, rest.find('/'));
  // An "@" is refused only in the authority and may appear in the path; "?", "#" and backslash are
  // refused anywhere after the scheme.
  if (authority.empty() || authority.find_first_of("@?#\\") != std::string_view::npos ||
      rest.find_first_of("?#\\") != std::string_view::npos) {
    return common::fail("拒绝 URL 凭证/查询串/片段或反斜杠");
  }

  std::string_view host = authority;
  std::optional<std::string_view> port;
  if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    const std::string_view before = authority.substr(0, colon);
    if (before.find(':') == std::string_view::npos) {
      host = before;
      port = authority.substr(colon + 1);
    }
  }
  if (!valid_host(host)) return common::fail("主机名格式无效");
  if (port && !valid_port(*port)) return common::fail("无效端口");
  if (scheme == "http" && host != "127.0.0.1" && host != "localhost") {
    return common::fail("明文 HTTP 仅允许 127.0.0.1 或 localhost");
  }
  return common::Status::Ok();
}

// ---- Default pool -------------------------------------------------------------

std::vector<AiModelEndpoint> seed_default_ai_endpoints() {
  std::vector<AiModelEndpoint> pool;
  pool.push_back(
      local_endpoint(1, "Tarnel 极速推理 · DeepSeek V4.1 Flash (3425)", "auto/deepseek-v4.1-flash", 10, 20000,
                     "首选极速主力：通过本机 Tarnel 统一模型网关 (http://127.0.0.1:3425) 调用 DeepSeek V4.1 Flash"));
  pool.push_back(
      local_endpoint(2, "Tarnel 免费极速 · Hy4 (auto/hy4free:3425)", "auto/hy4free", 20, 25000,
                     "通过本机 Tarnel 统一模型网关 (http://127.0.0.1:3425) 调用 auto/hy4free 免费深度推理组"));
  pool.push_back(
      local_endpoint(3, "Tarnel 深度运筹 · GPT-6.1 Sol (3425)", "auto/gpt-6.1-sol", 30, 25000,
                     "通过本机 Tarnel 统一模型网关 (http://127.0.0.1:3425) 调用 GPT-6.1 Sol 复杂多目标筹划推演"));
  // Filled in by hand because local_endpoint fixes the gateway address and enables the entry. This
  // one starts disabled with an empty token, and its priority of 40 places it after the local
  // three.
  AiModelEndpoint cloud;
  cloud.id = 4;
  cloud.name = "云端 DeepSeek 官方接口 · deepseek-chat (V3)";
  cloud.provider_tag = "cloud_deepseek";
  cloud.endpoint_url = "https://api.deepseek.com";
  cloud.model_name = "deepseek-chat";
  cloud.priority = 40;
  cloud.enabled = false;
  cloud.timeout_ms = 25000;
  cloud.max_tokens = 2048;
  cloud.temperature = 0.2;
  cloud.notes = "云端备用接口（在配置弹窗中填入凭证即可启用）";
  pool.push_back(std::move(cloud));
  return pool;
}

}  // namespace domain
