/*
 * Prepares endpoint records for use by completing their address and by filtering or sorting copies
 * of them, so the caller's list is never changed.
 */
#include "ai/endpoint.h"

#include <algorithm>

#include "common/text.h"

namespace ai {

using domain::AiModelEndpoint;

std::string normalize_completion_path(std::string_view url) {
  std::string out = common::trim(url);
  while (!out.empty() && out.back() == '/') out.pop_back();
  // The longer ending is tested first, so a complete address is not extended again; "host/v1/"
  // loses its slash and becomes "host/v1/chat/completions".
  if (out.ends_with("/chat/completions")) return out;
  if (out.ends_with("/v1")) return out + "/chat/completions";
  return out + "/v1/chat/completions";
}

std::vector<AiModelEndpoint> enabled_ai_endpoints(const std::vector<AiModelEndpoint>& endpoints) {
  std::vector<AiModelEndpoint> out;
  for (const AiModelEndpoint& e : endpoints)
    if (e.enabled) out.push_back(e);
  return out;
}

std::vector<AiModelEndpoint> enabled_ai_endpoints_by_priority(const std::vector<AiModelEndpoint>& endpoints) {
  std::vector<AiModelEndpoint> order = enabled_ai_endpoints(endpoints);
  // The stable sort keeps equal priorities in the given order.
  std::stable_sort(order.begin(), order.end(),
                   [](const AiModelEndpoint& a, const AiModelEndpoint& b) { return a.priority < b.priority; });
  return order;
}

std::vector<AiModelEndpoint> allowed_ai_endpoints(const std::vector<AiModelEndpoint>& endpoints) {
  std::vector<AiModelEndpoint> out;
  for (const AiModelEndpoint& e : endpoints)
    if (e.enabled && domain::validate_ai_endpoint_url(e.endpoint_url).ok()) out.push_back(e);
  return out;
}

}  // namespace ai
