/*
 * Checks the rules an AI endpoint record must keep: which URLs are accepted, what the seeded pool
 * holds, and how a record turns into JSON and back. URL cases are a parameter table in which the
 * expected message also tells which rule fired. The JSON tests start from seeded or default
 * records, change one thing and compare exact bytes or error messages. The golden records are
 * built by one function and run through the text writer, both tree forms and the reader, so the
 * ways of writing a record cannot drift apart.
 */
#include "domain/endpoint.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/json_writer.h"
#include "support/goldens.h"
#include "support/result_matchers.h"

namespace domain {
namespace {

using testing_support::expect_stored_text_reads_back;
using testing_support::FailsContaining;
using testing_support::FailsWith;
using testing_support::IsOk;

// One row of the URL table. The reason is the full message expected from the validator, so a URL
// refused by the wrong rule fails the test too.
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

// Blank goes beyond ASCII: the cases include U+00A0, U+3000, DEL and the control character U+0085.
// A lone 0xFF byte, which is not UTF-8, gets this message as well.
constexpr const char kBlank[] = "URL 不能为空或含空白/控制字符";
constexpr const char kNoScheme[] = "URL 必须含 http(s)://";
constexpr const char kScheme[] = "仅允许 HTTPS 或回环 HTTP";
constexpr const char kAuthority[] = "拒绝 URL 凭证/查询串/片段或反斜杠";
// Covers more than bad characters: a bracketed IPv6 literal, an empty host before :443 and a host
// with a second colon, as in a:b:c, are all host errors and not port errors.
constexpr const char kHost[] = "主机名格式无效";
// A colon with nothing after it is an error, while a URL without a colon is fine. The range is 1
// to 65535. A leading plus sign or zero is accepted, so +443 and 0443 pass, but a plus sign alone
// does not.
constexpr const char kPort[] = "无效端口";
constexpr const char kPlainHttp[] = "明文 HTTP 仅允许 127.0.0.1 或 localhost";

// The accepted cases come first, then the refused ones in rule order. Limits come in pairs, such
// as port 65535 accepted and 65536 refused. The twenty-digit port does not fit in 64 bits, so it
// shows that an overflowing number is refused and not wrapped into range.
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

// Pins the seeded pool by position: ids run 1 to 4 and priorities 10 to 40 in steps of ten. Other
// tests here pick records by index, with [3] as the cloud entry, so a reordering of the pool
// breaks them as well.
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
  // Searching backwards from position 0 can only match at the start, which makes this a prefix
  // test.
  EXPECT_EQ(pool[3].endpoint_url.rfind("https://", 0), 0u);
  // The cloud entry starts switched off; the three local ones are on.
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
  // The ordered tree keeps members as they were read and dump() adds no spaces, so the round trip
  // gives the same text only if the writer added none.
  EXPECT_EQ(nlohmann::ordered_json::parse(text).dump(), text) << "compact, declaration order";
  EXPECT_EQ(e.to_json_value().size(), 12u);
  // The plain json type sorts its keys, so this compares names and values whatever their order.
  EXPECT_EQ(e.to_json_value(), nlohmann::json::parse(text));
}

TEST(EndpointJson, ReadsBackAndAppliesTheFieldRules) {
  const AiModelEndpoint e = seed_default_ai_endpoints()[3];
  auto back = AiModelEndpoint::from_json_text(e.to_json_text());
  ASSERT_THAT(back, IsOk());
  EXPECT_EQ(*back, e);

  // Three departures in one record: the token is absent, an unknown key stands in the tree, and
  // the temperature is an integer. The reader gives an empty token, ignores the unknown key and
  // widens 1 to 1.0.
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
  // A number is not taken as a boolean, not even 0 or 1 style flags.
  numeric_flag["enabled"] = 1;
  EXPECT_THAT(AiModelEndpoint::from_json_value(numeric_flag), FailsContaining("invalid type"));

  nlohmann::json big_priority = e.to_json_value();
  // 3000000000 is an integer but exceeds the 32-bit maximum of 2147483647, hence "invalid value"
  // and not "invalid type".
  big_priority["priority"] = 3000000000LL;
  EXPECT_THAT(AiModelEndpoint::from_json_value(big_priority), FailsContaining("invalid value"));

  // Has to go through the text reader: a JSON tree holds one value for each key, so a repeated key
  // would be lost before the check.
  EXPECT_THAT(AiModelEndpoint::from_json_text(R"({"id":1,"id":2})"), FailsContaining("duplicate field `id`"));
  EXPECT_THAT(AiModelEndpoint::from_json_text("42"), FailsContaining("invalid type"));
}

// A record may also be an array of its values without keys, matched by position. The values must
// come from the ordered tree, since the sorted one would put auth_token first.
TEST(EndpointJson, ReadsTheArrayForm) {
  const AiModelEndpoint e = seed_default_ai_endpoints()[1];
  const nlohmann::ordered_json ordered = e.to_ordered_json();
  nlohmann::json array = nlohmann::json::array();
  // Dumping and parsing each member converts it from the ordered JSON type to the plain one.
  for (const auto& member : ordered) array.push_back(nlohmann::json::parse(member.dump()));
  auto back = AiModelEndpoint::from_json_value(array);
  ASSERT_THAT(back, IsOk());
  EXPECT_EQ(*back, e);
}

// [SECTION] Stored texts of edge records
// Every endpoint row and the seeded pool hold these texts, so a change of key
// order, number form, escaping or of the token rule must show here. The texts
// list one member a line; DEL, U+2028 and U+FFFD (the replacement of invalid
// UTF-8) are written as byte escapes so that they show.

struct EndpointGolden {
  const char* label;
  AiModelEndpoint record;
  std::string text;
  bool reads_back = true;  // false: the temperature is not finite and is written as null
};

// Builds the records with the exact text each must produce. Most set only the fields under test
// and leave the rest at their defaults, so a changed default shows in nearly every case.
std::vector<EndpointGolden> endpoint_goldens() {
  std::vector<EndpointGolden> cases;

  cases.push_back({"default", AiModelEndpoint{},
                   R"({"id":0,)"
                   R"("name":"",)"
                   R"("provider_tag":"",)"
                   R"("endpoint_url":"",)"
                   R"("model_name":"",)"
                   R"("auth_token":"",)"
                   R"("priority":0,)"
                   R"("enabled":false,)"
                   R"("timeout_ms":0,)"
                   R"("max_tokens":0,)"
                   R"("temperature":0.0,)"
                   R"("notes":""})"});

  // The record's own text carries the token; keeping it out of the rows is
  // the store's part.
  AiModelEndpoint cloud = seed_default_ai_endpoints()[3];
  cloud.auth_token = "sk-密钥\"0\\1";
  // The quote and the backslash in the token must come out escaped while the Chinese text stays as
  // raw UTF-8. The name line uses the json delimiter because its value contains a parenthesis
  // followed by a quote, which would end a plain raw string early.
  cases.push_back({"seeded_cloud_with_token", cloud,
                   R"({"id":4,)"
                   R"json("name":"云端 DeepSeek 官方接口 · deepseek-chat (V3)",)json"
                   R"("provider_tag":"cloud_deepseek",)"
                   R"("endpoint_url":"https://api.deepseek.com",)"
                   R"("model_name":"deepseek-chat",)"
                   R"("auth_token":"sk-密钥\"0\\1",)"
                   R"("priority":40,)"
                   R"("enabled":false,)"
                   R"("timeout_ms":25000,)"
                   R"("max_tokens":2048,)"
                   R"("temperature":0.2,)"
                   R"("notes":"云端备用接口（在配置弹窗中填入凭证即可启用）"})"});

  AiModelEndpoint low;
  low.id = std::numeric_limits<std::int64_t>::min();
  low.priority = std::numeric_limits<std::int32_t>::min();
  low.enabled = true;
  // Negative zero compares equal to 0.0, so a lost sign would show only in the written text.
  low.temperature = -0.0;
  cases.push_back({"smallest_integers_and_negative_zero", low,
                   R"({"id":-9223372036854775808,)"
                   R"("name":"",)"
                   R"("provider_tag":"",)"
                   R"("endpoint_url":"",)"
                   R"("model_name":"",)"
                   R"("auth_token":"",)"
                   R"("priority":-2147483648,)"
                   R"("enabled":true,)"
                   R"("timeout_ms":0,)"
                   R"("max_tokens":0,)"
                   R"("temperature":-0.0,)"
                   R"("notes":""})"});

  AiModelEndpoint high;
  high.id = std::numeric_limits<std::int64_t>::max();
  high.priority = std::numeric_limits<std::int32_t>::max();
  // This value is above the largest signed 64-bit integer, so the writer has to treat it as
  // unsigned; through a signed type it would come out as -1.
  high.timeout_ms = std::numeric_limits<std::uint64_t>::max();
  high.max_tokens = std::numeric_limits<std::uint32_t>::max();
  high.temperature = std::numeric_limits<double>::max();
  cases.push_back({"largest_integers_and_double", high,
                   R"({"id":9223372036854775807,)"
                   R"("name":"",)"
                   R"("provider_tag":"",)"
                   R"("endpoint_url":"",)"
                   R"("model_name":"",)"
                   R"("auth_token":"",)"
                   R"("priority":2147483647,)"
                   R"("enabled":false,)"
                   R"("timeout_ms":18446744073709551615,)"
                   R"("max_tokens":4294967295,)"
                   R"("temperature":1.7976931348623157e+308,)"
                   R"("notes":""})"});

  // Where the number form switches between fixed and exponent notation.
  const struct {
    const char* label;
    double value;
    const char* text;
  } temperatures[] = {
      {"temperature_smallest_subnormal", std::numeric_limits<double>::denorm_min(), "5e-324"},
      {"temperature_fixed_from", 1e-4, "0.0001"},
      {"temperature_below_fixed", std::nextafter(1e-4, 0.0), "9.999999999999999e-05"},
      {"temperature_below_exponent", std::nextafter(1e15, 0.0), "999999999999999.9"},
      {"temperature_exponent_from", 1e15, "1e+15"},
      {"temperature_shortest_digits", 0.1 + 0.2, "0.30000000000000004"},
      {"temperature_whole", 2.0, "2.0"},
  };
  // Only the temperature differs between these records, so its expected digits are spliced into
  // one fixed text.
  for (const auto& t : temperatures) {
    AiModelEndpoint e;
    e.temperature = t.value;
    cases.push_back({t.label, e,
                     std::string(R"({"id":0,"name":"","provider_tag":"","endpoint_url":"","model_name":"",)"
                                 R"("auth_token":"","priority":0,"enabled":false,"timeout_ms":0,"max_tokens":0,)"
                                 R"("temperature":)") +
                         t.text + R"(,"notes":""})"});
  }
  // JSON has no form for NaN or the infinities. All three become null, which the reader cannot
  // turn back into the number, hence the false at the end of the case.
  for (const double not_finite :
       {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    AiModelEndpoint e;
    e.temperature = not_finite;
    cases.push_back({"temperature_not_finite", e,
                     R"({"id":0,"name":"","provider_tag":"","endpoint_url":"","model_name":"",)"
                     R"("auth_token":"","priority":0,"enabled":false,"timeout_ms":0,"max_tokens":0,)"
                     R"("temperature":null,"notes":""})",
                     false});
  }

  AiModelEndpoint texts;
  texts.id = 7;
  texts.name = "本机网关 · \"极速\" \\ 🚀";
  texts.provider_tag = "\x01\b\t\n\x0b\f\r\x1f";
  texts.endpoint_url = "https://网关.example/v1";
  texts.model_name = "del \x7f line \u2028 end";
  // The explicit length keeps the NUL and what follows it; built from the pointer alone, the
  // string would stop after three characters.
  texts.auth_token = std::string("tok\0en", 6);
  // Two kinds of invalid UTF-8: a byte that can never occur, and a three-byte character cut after
  // two bytes. The cut pair becomes one U+FFFD, not one for each byte.
  texts.notes = "bad \xff byte, cut \xe4\xb8";
  cases.push_back({"texts_with_escapes_and_non_ascii", texts,
                   R"({"id":7,)"
                   R"("name":"本机网关 · \"极速\" \\ 🚀",)"
                   R"("provider_tag":"\u0001\b\t\n\u000b\f\r\u001f",)"
                   R"("endpoint_url":"https://网关.example/v1",)"
                   R"("model_name":"del )"
                   "\x7f"
                   R"( line )"
                   "\xe2\x80\xa8"
                   R"( end",)"
                   R"("auth_token":"tok\u0000en",)"
                   R"("priority":0,)"
                   R"("enabled":false,)"
                   R"("timeout_ms":0,)"
                   R"("max_tokens":0,)"
                   R"("temperature":0.0,)"
                   R"("notes":"bad )"
                   "\xef\xbf\xbd"
                   R"( byte, cut )"
                   "\xef\xbf\xbd"
                   R"("})"});

  return cases;
}

// Writes each record directly as text and by way of the ordered tree, and both must give the same
// bytes. A difference between the two paths would make stored rows depend on which one wrote them.
TEST(EndpointGoldenTest, EdgeRecordsWriteTheStoredBytes) {
  for (const auto& c : endpoint_goldens()) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.record.to_json_text(), c.text);
    EXPECT_EQ(common::json::dump(c.record.to_ordered_json()), c.text);
    // The store merges this tree into the row: the same members, keys sorted.
    EXPECT_EQ(common::json::dump(c.record.to_json_value()), common::json::dump(nlohmann::json::parse(c.text)));

    expect_stored_text_reads_back<AiModelEndpoint>(c.text, c.reads_back);
  }
}

TEST(EndpointGoldenTest, TreesHoldTheTextsAsGiven) {
  // Only the dump replaces invalid UTF-8; the trees keep the record's bytes.
  AiModelEndpoint e;
  // The first two bytes of a three-byte character, which a dump would replace.
  e.name = "cut \xe4\xb8";
  e.auth_token = "tok \xff";
  const nlohmann::json value = e.to_json_value();
  const nlohmann::ordered_json ordered = e.to_ordered_json();
  // get_ref reads the string held in the tree without serialising it, so the comparison sees the
  // original bytes.
  EXPECT_EQ(value.at("name").get_ref<const std::string&>(), e.name);
  EXPECT_EQ(value.at("auth_token").get_ref<const std::string&>(), e.auth_token);
  EXPECT_EQ(ordered.at("name").get_ref<const std::string&>(), e.name);
  EXPECT_EQ(ordered.at("auth_token").get_ref<const std::string&>(), e.auth_token);
}

// Removes each key of a default record in turn and reads the rest back. A new field is covered
// without a change here, and fails unless it is required.
TEST(EndpointGoldenTest, OnlyTheTokenMayBeAbsent) {
  const nlohmann::ordered_json full = AiModelEndpoint{}.to_ordered_json();
  for (const auto& member : full.items()) {
    SCOPED_TRACE(member.key());
    // Erasing from a copy leaves the tree being iterated intact, and every round lacks exactly one
    // key.
    nlohmann::ordered_json without = full;
    without.erase(member.key());
    auto back = AiModelEndpoint::from_json_text(common::json::dump(without));
    if (member.key() == "auth_token") {
      EXPECT_THAT(back, IsOk());
    } else {
      EXPECT_THAT(back, FailsContaining("missing field `" + member.key() + "`"));
    }
  }
}

// Reads texts written by hand, since a record could not produce most of them. The error messages
// are compared with their column, so the reader must also notice each problem at the right place.
TEST(EndpointGoldenTest, StoredTextsOfOlderAndBrokenRows) {
  AiModelEndpoint one_degree;
  one_degree.temperature = 1.0;
  struct Case {
    const char* label;
    std::string text;
    std::optional<AiModelEndpoint> expected;  // nullopt: fails with `failure`
    const char* failure = "";
  };
  // The head is 70 characters long, which the columns below build on. The key auth_token with its
  // quotes and colon takes 13 more, so a null after it ends at column 87 and a single digit at
  // column 84.
  const std::string head = R"({"id":0,"name":"","provider_tag":"","endpoint_url":"","model_name":"",)";
  // Begins with the 13 characters of "priority":0, and a comma. The priority_above_i32 case cuts
  // these off with substr(13) to put its own priority there, so the two must change together.
  const std::string tail = R"("priority":0,"enabled":false,"timeout_ms":0,)"
                           R"("max_tokens":0,"temperature":0.0,"notes":""})";
  // The column is that of the last character read. For a bad value it is the value's end: the id
  // in {"id":1.5} ends at 9. For a repeated key it is the closing quote of the second key: 70 + 16
  // for the first token member + 12 = 98.
  const Case cases[] = {
      {"token_moved_to_the_store", head + R"("auth_token_ref":"acct",)" + tail, AiModelEndpoint{}},
      {"token_absent", head + tail, AiModelEndpoint{}},
      {"token_null", head + R"("auth_token":null,)" + tail, std::nullopt,
       "invalid type: null, expected a string at line 1 column 87"},
      {"token_number", head + R"("auth_token":1,)" + tail, std::nullopt,
       "invalid type: integer `1`, expected a string at line 1 column 84"},
      {"whole_temperature",
       head + R"("auth_token":"","priority":0,"enabled":false,"timeout_ms":0,)"
              R"("max_tokens":0,"temperature":1,"notes":""})",
       one_degree},
      {"members_in_another_order",
       R"({"notes":"","temperature":0.0,"max_tokens":0,"timeout_ms":0,"enabled":false,"priority":0,)"
       R"("auth_token":"","model_name":"","endpoint_url":"","provider_tag":"","name":"","id":0})",
       AiModelEndpoint{}},
      {"short_array_form", R"([0,"","","","",""])", std::nullopt,
       "invalid length 6, expected struct AiModelEndpoint with 12 elements at line 1 column 18"},
      {"priority_above_i32", head + R"("auth_token":"","priority":2147483648,)" + tail.substr(13), std::nullopt,
       "invalid value: integer `2147483648`, expected i32 at line 1 column 107"},
      {"negative_timeout",
       head + R"("auth_token":"","priority":0,"enabled":false,"timeout_ms":-1,)"
              R"("max_tokens":0,"temperature":0.0,"notes":""})",
       std::nullopt, "invalid value: integer `-1`, expected u64 at line 1 column 130"},
      {"max_tokens_above_u32",
       head + R"("auth_token":"","priority":0,"enabled":false,"timeout_ms":0,)"
              R"("max_tokens":4294967296,"temperature":0.0,"notes":""})",
       std::nullopt, "invalid value: integer `4294967296`, expected u32 at line 1 column 153"},
      {"fractional_id", R"({"id":1.5})", std::nullopt,
       "invalid type: floating point `1.5`, expected i64 at line 1 column 9"},
      {"numeric_flag",
       head + R"("auth_token":"","priority":0,"enabled":1,"timeout_ms":0,)"
              R"("max_tokens":0,"temperature":0.0,"notes":""})",
       std::nullopt, "invalid type: integer `1`, expected a boolean at line 1 column 110"},
      {"repeated_token", head + R"("auth_token":"","auth_token":"",)" + tail, std::nullopt,
       "duplicate field `auth_token` at line 1 column 98"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto back = AiModelEndpoint::from_json_text(c.text);
    if (c.expected) {
      // Must be an ASSERT, because the next line dereferences the result.
      ASSERT_THAT(back, IsOk());
      EXPECT_EQ(*back, *c.expected);
    } else {
      EXPECT_THAT(back, FailsWith(c.failure));
    }
  }
}

}  // namespace
}  // namespace domain
