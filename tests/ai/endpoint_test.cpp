/*
 * Checks two parts of the AI endpoint code: building the completion address from a base address,
 * and filtering the endpoint pool. The filter tests start from the seeded endpoints, change one
 * field at a time and compare the surviving ids in pool order.
 */
#include "ai/endpoint.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace ai {
namespace {

using domain::AiModelEndpoint;
using domain::seed_default_ai_endpoints;

TEST(CompletionPath, NormalisesTheBaseAddress) {
  // Outer spaces, trailing slashes and an existing suffix are absorbed, so nothing is appended
  // twice. Matching is case-sensitive: "/V1" counts as ordinary path and still gets
  // "/v1/chat/completions".
  const std::pair<const char*, const char*> cases[] = {
      {"http://127.0.0.1:3425", "http://127.0.0.1:3425/v1/chat/completions"},
      {" http://127.0.0.1:3425/v1/ ", "http://127.0.0.1:3425/v1/chat/completions"},
      {"https://a.example/v1/chat/completions//", "https://a.example/v1/chat/completions"},
      {"https://a.example/V1", "https://a.example/V1/v1/chat/completions"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_completion_path(in), out) << in;
}

std::vector<std::int64_t> ids(const std::vector<AiModelEndpoint>& endpoints) {
  std::vector<std::int64_t> out;
  for (const auto& e : endpoints) out.push_back(e.id);
  return out;
}

TEST(Filters, EnabledAndAllowed) {
  auto pool = seed_default_ai_endpoints();
  EXPECT_EQ(ids(enabled_ai_endpoints(pool)), (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(ids(allowed_ai_endpoints(pool)), (std::vector<std::int64_t>{1, 2, 3}));

  // Changing the address drops endpoint 2 from the allowed list while it stays enabled.
  pool[1].endpoint_url = "http://10.0.0.5:3425";
  EXPECT_EQ(ids(enabled_ai_endpoints(pool)), (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(ids(allowed_ai_endpoints(pool)), (std::vector<std::int64_t>{1, 3}));

  for (auto& e : pool) e.enabled = false;
  EXPECT_TRUE(enabled_ai_endpoints(pool).empty());
  EXPECT_TRUE(allowed_ai_endpoints(pool).empty());
}

}  // namespace
}  // namespace ai
