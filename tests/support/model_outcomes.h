// The endpoint outcomes every model feature is checked against (header-only):
// one local endpoint "E" that answers, times out, refuses the connection,
// answers HTTP 500 or a reply that is not JSON, and the empty endpoint list.
// They are scripted on the in-memory HTTP seam with a still clock, so a
// feature's texts can be compared whole; the same outcomes over real
// loopback sockets are the one model call's own test.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/chat_client.h"
#include "support/endpoints.h"
#include "support/fake_chat_server.h"
#include "support/fake_clock.h"
#include "support/fake_http_client.h"

namespace testing_support {

struct ModelOutcome {
  const char* what;
  bool answers = false;       // the endpoint's reply is the answer
  bool has_endpoint = true;   // false: the empty endpoint list
  common::HttpOutcome reply;  // what the seam gives the request
  std::string reason;         // the single call's failure reason, when it fails
};

// The parser's own error for a body, as the client quotes it.
inline std::string json_parse_error(const std::string& body) {
  try {
    const nlohmann::json ignored = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    return e.what();
  }
  return {};
}

inline constexpr std::chrono::milliseconds kOutcomeAnswerMs{37};

// The table; the answering endpoint replies `answer` after 37 ms.
inline std::vector<ModelOutcome> model_outcomes(const std::string& answer) {
  using Kind = common::HttpError::Kind;
  const std::string timeout = "Operation timed out after 2000 milliseconds with 0 bytes received";
  const std::string refused = "Failed to connect to 127.0.0.1 port 3425 after 0 ms: Couldn't connect to server";
  const std::string html = "<html>gateway</html>";
  return {
      {"answers", true, true, FakeHttpClient::response(200, chat_reply_body(answer), kOutcomeAnswerMs), ""},
      {"time-out", false, true, FakeHttpClient::failure(Kind::kTimeout, timeout), "请求超时：" + timeout},
      {"refused connection", false, true, FakeHttpClient::failure(Kind::kConnect, refused), "连接失败：" + refused},
      {"HTTP 500", false, true, FakeHttpClient::response(500, "{}"), "HTTP 状态 500"},
      {"malformed reply", false, true, FakeHttpClient::response(200, html), "解析失败: " + json_parse_error(html)},
      {"empty list", false, false, {}, ""},
  };
}

// A context whose seam gives the outcome, and the endpoints to call.
struct ScriptedModel {
  std::shared_ptr<FakeHttpClient> http = std::make_shared<FakeHttpClient>();
  ai::ChatContext ctx{http, std::make_shared<FakeClock>()};
  std::vector<domain::AiModelEndpoint> endpoints;

  explicit ScriptedModel(const ModelOutcome& outcome) {
    http->set_default(outcome.reply);
    if (outcome.has_endpoint) endpoints.push_back(local_endpoint("http://127.0.0.1:3425", "E", 10));
  }
};

}  // namespace testing_support
