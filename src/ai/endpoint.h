// How the services use model endpoints: the completion-path rule, the two
// filters and the order endpoints are tried in. The record itself, its URL
// policy and the default pool live in domain/endpoint.h. All pure; any
// thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "domain/endpoint.h"

namespace ai {

// The address chat completions are posted to: trimmed, trailing '/' removed,
// then "/chat/completions" kept, "/v1" extended, else "/v1/chat/completions"
// appended. Does not validate. Never fails.
std::string normalize_completion_path(std::string_view url);

// Copies of the enabled endpoints, in the given order.
std::vector<domain::AiModelEndpoint> enabled_ai_endpoints(const std::vector<domain::AiModelEndpoint>& endpoints);
// Copies of the enabled endpoints in ascending priority, equal priorities in
// the given order: the order the services try them in.
std::vector<domain::AiModelEndpoint> enabled_ai_endpoints_by_priority(
    const std::vector<domain::AiModelEndpoint>& endpoints);
// Copies of the enabled endpoints whose address passes the URL policy.
std::vector<domain::AiModelEndpoint> allowed_ai_endpoints(const std::vector<domain::AiModelEndpoint>& endpoints);

}  // namespace ai
