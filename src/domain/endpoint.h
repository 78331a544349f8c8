// Model endpoints as records: the record with its JSON forms, the URL policy
// that decides which addresses may ever be called, and the default pool. The
// store keeps and checks them; the services choose among them. All pure; any
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/failure.h"
#include "common/json_reader.h"

namespace domain {

struct AiModelEndpoint {
  std::int64_t id = 0;
  std::string name;
  std::string provider_tag;  // "local_tarnel", "cloud_deepseek", ...
  std::string endpoint_url;
  std::string model_name;
  std::string auth_token;     // in memory and the credential store only
  std::int32_t priority = 0;  // lower is tried first
  bool enabled = false;
  std::uint64_t timeout_ms = 0;
  std::uint32_t max_tokens = 0;
  double temperature = 0.0;
  std::string notes;

  bool operator==(const AiModelEndpoint&) const = default;

  // The twelve members in declaration order, "auth_token" included. Never fails.
  nlohmann::ordered_json to_ordered_json() const;
  // The same members as a value tree (keys sorted). Never fails.
  nlohmann::json to_json_value() const;
  // Compact text, keys in declaration order. Never fails.
  std::string to_json_text() const;

  // Reads the object or array form; every key but "auth_token" is required,
  // unknown keys (such as "auth_token_ref") are skipped. Failure: the
  // reader's text ("missing field `notes`", "duplicate field `id`", ...).
  static common::Result<AiModelEndpoint> from_json_text(std::string_view text);
  static common::Result<AiModelEndpoint> from_json_value(const nlohmann::json& value);
};

// Reader for the record machinery. Failure: the reader's text.
common::Status read_value(const common::json::Node& node, AiModelEndpoint& out);

inline constexpr const char kLocalGatewayUrl[] = "http://127.0.0.1:3425";

// OK when the address may be called, else a failure with the reason, one of
// "URL 不能为空或含空白/控制字符", "URL 必须含 http(s)://", "仅允许 HTTPS 或回环 HTTP",
// "拒绝 URL 凭证/查询串/片段或反斜杠", "主机名格式无效", "无效端口",
// "明文 HTTP 仅允许 127.0.0.1 或 localhost" (first failing rule). Text that is
// not valid UTF-8 fails the first rule. No network, no name resolution.
common::Status validate_ai_endpoint_url(std::string_view url);

// The default pool: four endpoints, ids 1-4, priorities 10-40, three
// enabled on the local gateway, one disabled cloud endpoint; empty tokens.
std::vector<AiModelEndpoint> seed_default_ai_endpoints();

}  // namespace domain
