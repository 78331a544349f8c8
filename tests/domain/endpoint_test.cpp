#include "domain/endpoint.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/result_matchers.h"

namespace domain {
namespace {

using testing_support::FailsContaining;
using testing_support::FailsWith;
using testing_support::IsOk;

struct UrlCase {
  const char* url;
  const char* reason;  // nullptr: accepted
};

class UrlPolicy : public testing::TestWithParam<UrlCase> {};

TEST_P(UrlPolicy, FirstFailingRuleDecides) {
  const UrlCase& c = GetParam();
  if (c.reason == nullptr) {
    EXPECT_THAT(validate_ai_endpoint_url(c.url), IsOk()) << c.url;
  } else {
    EXPECT_THAT(validate_ai_endpoint_url(c.url), FailsWith(c.reason)) << c.url;
  }
}

constexpr const char kBlank[] = "URL 不能为空或含空白/控制字符";
constexpr const char kNoScheme[] = "URL 必须含 http(s)://";
constexpr const char kScheme[] = "仅允许 HTTPS 或回环 HTTP";
constexpr const char kAuthority[] = "拒绝 URL 凭证/查询串/片段或反斜杠";
constexpr const char kHost[] = "主机名格式无效";
constexpr const char kPort[] = "无效端口";
constexpr const char kPlainHttp[] = "明文 HTTP 仅允许 127.0.0.1 或 localhost";

INSTANTIATE_TEST_SUITE_P(
    Cases, UrlPolicy,
    testing::Values(UrlCase{"http://127.0.0.1:3425", nullptr}, UrlCase{"http://localhost:3425/v1", nullptr},
                    UrlCase{"http://localhost", nullptr}, UrlCase{"https://10.2.3.4:8443/v1", nullptr},
                    UrlCase{"https://api.example.com/v1/@team", nullptr}, UrlCase{"https://h.example:65535", nullptr},
                    UrlCase{"https://h.example:+443", nullptr}, UrlCase{"https://h.example:0443", nullptr},
                    // rule 1
                    UrlCase{"", kBlank}, UrlCase{"http://127.0.0.1:3425 ", kBlank},
                    UrlCase{"http://127.0.0.1:\t3425", kBlank}, UrlCase{"https://a.example/\u00a0x", kBlank},
                    UrlCase{"https://a.example/\u3000", kBlank}, UrlCase{"https://a.example/\x7f", kBlank},
                    UrlCase{"https://a.example/\xc2\x85", kBlank}, UrlCase{"https://a.example/\xff", kBlank},
                    // rules 2 and 3
                    UrlCase{"127.0.0.1:3425", kNoScheme}, UrlCase{"ftp://a.example", kScheme},
                    UrlCase{"HTTP://127.0.0.1:3425", kScheme},
                    // rule 4
                    UrlCase{"https://", kAuthority}, UrlCase{"https:///v1", kAuthority},
                    UrlCase{"https://user:pw@a.example", kAuthority}, UrlCase{"https://a.example/v1?x=1", kAuthority},
                    UrlCase{"https://a.example/v1#top", kAuthority}, UrlCase{"https://a.example\\v1", kAuthority},
                    UrlCase{"http://user@evil.example", kAuthority},
                    // rule 5
                    UrlCase{"https://[::1]:443", kHost}, UrlCase{"https://-a.example", kHost},
                    UrlCase{"https://a.example-", kHost}, UrlCase{"https://a_b.example", kHost},
                    UrlCase{"https://:443", kHost}, UrlCase{"https://a%2e.example", kHost},
                    UrlCase{"https://a:b:c", kHost},
                    // rule 6
                    UrlCase{"https://a.example:", kPort}, UrlCase{"https://a.example:0", kPort},
                    UrlCase{"https://a.example:65536", kPort}, UrlCase{"https://a.example:-1", kPort},
                    UrlCase{"https://a.example:+", kPort}, UrlCase{"https://a.example:99999999999999999999", kPort},
                    // rule 7
                    UrlCase{"http://10.0.0.1:3425", kPlainHttp}, UrlCase{"http://LOCALHOST:3425", kPlainHttp},
                    UrlCase{"http://api.example.com", kPlainHttp}));

TEST(DefaultPool, OrderIdsPrioritiesAndTokens) {
  const auto pool = seed_default_ai_endpoints();
  ASSERT_EQ(pool.size(), 4u);
  for (std::size_t i = 0; i < pool.size(); ++i) {
    EXPECT_EQ(pool[i].id, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(pool[i].priority, static_cast<std::int32_t>(10 * (i + 1)));
    EXPECT_TRUE(pool[i].auth_token.empty());
    EXPECT_THAT(validate_ai_endpoint_url(pool[i].endpoint_url), IsOk());
    EXPECT_EQ(pool[i].endpoint_url.find('/', 8), std::string::npos) << "no path";
    EXPECT_EQ(pool[i].max_tokens, 2048u);
    EXPECT_EQ(pool[i].temperature, 0.2);
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pool[i].provider_tag, "local_tarnel");
    EXPECT_EQ(pool[i].endpoint_url, "http://127.0.0.1:3425");
    EXPECT_TRUE(pool[i].enabled);
  }
  EXPECT_EQ(pool[3].provider_tag, "cloud_deepseek");
  EXPECT_EQ(pool[3].endpoint_url.rfind("https://", 0), 0u);
  EXPECT_FALSE(pool[3].enabled);
}

TEST(EndpointJson, WritesTwelveKeysCompactInDeclarationOrder) {
  const AiModelEndpoint e = seed_default_ai_endpoints()[0];
  const std::string text = e.to_json_text();
  EXPECT_EQ(text.rfind(R"({"id":1,"name":")", 0), 0u) << text;
  EXPECT_NE(text.find(R"("model_name":"auto/deepseek-v4.1-flash","auth_token":"","priority":10,)"
                      R"("enabled":true,"timeout_ms":20000,"max_tokens":2048,"temperature":0.2,"notes":")"),
            std::string::npos)
      << text;
  EXPECT_EQ(nlohmann::ordered_json::parse(text).dump(), text) << "compact, declaration order";
  EXPECT_EQ(e.to_json_value().size(), 12u);
  EXPECT_EQ(e.to_json_value(), nlohmann::json::parse(text));
}

TEST(EndpointJson, ReadsBackAndAppliesTheFieldRules) {
  const AiModelEndpoint e = seed_default_ai_endpoints()[3];
  auto back = AiModelEndpoint::from_json_text(e.to_json_text());
  ASSERT_THAT(back, IsOk());
  EXPECT_EQ(*back, e);

  nlohmann::json value = e.to_json_value();
  value.erase("auth_token");
  value["auth_token_ref"] = "acct";
  value["temperature"] = 1;
  auto lenient = AiModelEndpoint::from_json_value(value);
  ASSERT_THAT(lenient, IsOk());
  EXPECT_EQ(lenient->auth_token, "");
  EXPECT_EQ(lenient->temperature, 1.0);

  nlohmann::json no_notes = e.to_json_value();
  no_notes.erase("notes");
  EXPECT_THAT(AiModelEndpoint::from_json_value(no_notes), FailsContaining("missing field `notes`"));

  nlohmann::json numeric_flag = e.to_json_value();
  numeric_flag["enabled"] = 1;
  EXPECT_THAT(AiModelEndpoint::from_json_value(numeric_flag), FailsContaining("invalid type"));

  nlohmann::json big_priority = e.to_json_value();
  big_priority["priority"] = 3000000000LL;
  EXPECT_THAT(AiModelEndpoint::from_json_value(big_priority), FailsContaining("invalid value"));

  EXPECT_THAT(AiModelEndpoint::from_json_text(R"({"id":1,"id":2})"), FailsContaining("duplicate field `id`"));
  EXPECT_THAT(AiModelEndpoint::from_json_text("42"), FailsContaining("invalid type"));
}

TEST(EndpointJson, ReadsTheArrayForm) {
  const AiModelEndpoint e = seed_default_ai_endpoints()[1];
  const nlohmann::ordered_json ordered = e.to_ordered_json();
  nlohmann::json array = nlohmann::json::array();
  for (const auto& member : ordered) array.push_back(nlohmann::json::parse(member.dump()));
  auto back = AiModelEndpoint::from_json_value(array);
  ASSERT_THAT(back, IsOk());
  EXPECT_EQ(*back, e);
}

}  // namespace
}  // namespace domain
