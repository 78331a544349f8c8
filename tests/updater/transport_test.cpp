/*
 * Checks that control characters are refused in a download address and in an access token.
 * Addresses go straight to check_transport(), whereas tokens are tested through a Transport over a
 * fake HTTP client that records its requests. That record proves a bad token stops the request
 * before it reaches the client.
 */
#include "updater/transport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/fake_http_client.h"

namespace updater {
namespace {

constexpr const char kControlRefusal[] = "下载地址包含控制字符，已拒绝";

// Addresses are checked as raw bytes: a C1 character counts as control in
// its UTF-8 form, other bytes that are not UTF-8 are left to the URL parser.
TEST(TransportRuleTest, ControlCharactersInTheAddressAreRefused) {
  struct Case {
    const char* label;
    // A std::string, because the NUL row needs an explicit length: 11 bytes up to `a`, the NUL and
    // 4 for `.zip` make 16. Built from the bare literal, it would end at the NUL and test nothing.
    std::string url;
    bool control;
  } cases[] = {
      {"plain", "https://h/a.zip", false},
      {"NUL", std::string("https://h/a\0.zip", 16), true},
      {"unit separator", "https://h/a\x1f.zip", true},
      {"DEL", "https://h/a\x7f.zip", true},
      {"first C1", "https://h/a\xc2\x80.zip", true},
      {"next line", "https://h/a\xc2\x85.zip", true},
      {"last C1", "https://h/a\xc2\x9f.zip", true},
      {"no-break space", "https://h/a\xc2\xa0.zip", false},
      {"Latin-1 byte", "https://h/caf\xe9.zip", false},
      {"cut sequence", "https://h/a\xc2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const LibResult<ParsedUrl> checked = check_transport(c.url);
    if (c.control) {
      ASSERT_FALSE(checked.ok());
      EXPECT_EQ(checked.error.description, kControlRefusal);
    } else {
      EXPECT_TRUE(checked.ok()) << checked.error.description;
    }
  }
}

TEST(TransportRuleTest, TokenWithAControlCharacterIsNeverSent) {
  struct Case {
    const char* label;
    std::string token;
    bool sent;
  } cases[] = {
      {"plain", "ghp_plain", true},
      {"line break", "ghp\r\nX-Injected: 1", false},
      {"DEL", "ghp\x7f", false},
      // clang-format off
      {"next line", "ghp\xc2\x85" "x", false},
      {"no-break space", "ghp\xc2\xa0" "x", true},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh client for each case, so the request count below starts at zero.
    auto http = std::make_shared<testing_support::FakeHttpClient>();
    // With 200 as the standing answer, a failed get() points to the token check and not to the
    // server.
    http->set_default(testing_support::FakeHttpClient::response(200, "{}"));
    // Construction reports nothing about a bad token; the refusal appears in the result of get().
    const Transport transport(http, "https://api.example", c.token, std::chrono::milliseconds(1000));
    const auto got = transport.get("https://api.example/repos/a/b", "", 1024);
    EXPECT_EQ(got.ok(), c.sent) << got.error.description;
    EXPECT_EQ(http->requests().size(), c.sent ? 1u : 0u);
    if (!c.sent) {
      EXPECT_EQ(got.error.description, "访问令牌包含控制字符，已拒绝发送请求");
    }
  }
}

}  // namespace
}  // namespace updater
