// [SECTION] Requests
// [SECTION] Responses
// [SECTION] Elapsed time and time-outs
// [SECTION] The chat fail-over
// [SECTION] The one model call over loopback peers
// [SECTION] A cancelled call
// [SECTION] extract_json_object

#include "ai/chat_client.h"

#include <atomic>
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/endpoints.h"
#include "support/fake_chat_server.h"
#include "support/fake_clock.h"
#include "support/fake_http_client.h"
#include "support/result_matchers.h"

namespace ai {
namespace {

using namespace std::chrono_literals;
using domain::AiModelEndpoint;
using testing::HasSubstr;
using testing::StartsWith;
using testing::UnorderedElementsAreArray;
using testing_support::chat_reply_body;
using testing_support::FailsWith;
using testing_support::FakeChatServer;
using testing_support::FakeHttpClient;
using testing_support::RawSocketServer;
using testing_support::ScriptedReply;

// The defaults matter to the tests: the expected strings "E: ..." and "auto/m-E" come from the
// default name, because the model name built here follows the endpoint name. Changing either one
// breaks the exact bodies and labels compared below.
AiModelEndpoint local(const std::string& url, const std::string& name = "E", std::int32_t priority = 10) {
  return testing_support::local_endpoint(url, name, priority);
}

// Each call asks for a closed port and builds a loopback URL on it. The address passes the URL
// policy, so the failure the tests see is a refused connection ("连接失败：") and not a refused URL.
std::string dead_url() { return "http://127.0.0.1:" + std::to_string(RawSocketServer::closed_port()); }

// Names come out in the order the recorded request holds them, so callers must compare them
// without regard to order.
std::vector<std::string> header_names(const testing_support::RecordedRequest& r) {
  std::vector<std::string> names;
  for (const auto& [k, v] : r.headers) names.push_back(k);
  return names;
}

// [SECTION] Requests

TEST(ChatClientRequest, ExactBytesAndHeadersPerKindOfCall) {
  // One server records all four calls, and its log is later compared by index. The calls below
  // must therefore stay in the same order as the entries in `bodies`.
  FakeChatServer server;
  const ChatContext ctx = default_chat_context();
  // The configured URL ends in "/v1/" while the expected path is "/v1/chat/completions", so this
  // also pins that the trailing slash is not doubled when the path is joined.
  AiModelEndpoint e = local(server.base_url() + "/v1/");

  // ASSERT rather than EXPECT: a call that failed here could leave the request log short, and the
  // comparison by index would then report misleading mismatches.
  ASSERT_TRUE(invoke_model_endpoint(ctx, e, "SYS", "USER").answer.ok());
  ASSERT_TRUE(invoke_chat_messages_with_failover(ctx, {e}, {{"system", "S"}, {"user", "中文\"q\""}}).ok());
  ASSERT_TRUE(probe_ai_endpoint(ctx, e).reachable);
  // Set only before the last call. The first three bodies show the budgets 256, 1024 and 8 for the
  // endpoint as built; the fourth shows that a configured value replaces the chat's 1024.
  e.max_tokens = 2048;
  ASSERT_TRUE(invoke_chat_messages_with_failover(ctx, {e}, {{"user", "x"}}).ok());

  // Compared as whole strings, so key order and number format count too: keys are alphabetical and
  // the probe's temperature is written 0.0. The single call folds the system text and user text
  // into one user message joined by a blank line, while the chat call keeps each role as its own
  // message.
  const std::vector<std::string> bodies = {
      R"({"max_tokens":256,"messages":[{"content":"SYS\n\nUSER","role":"user"}],"model":"auto/m-E","stream":false,"temperature":0.2})",
      R"({"max_tokens":1024,"messages":[{"content":"S","role":"system"},{"content":"中文\"q\"","role":"user"}],"model":"auto/m-E","stream":false,"temperature":0.2})",
      R"({"max_tokens":8,"messages":[{"content":"ping","role":"user"}],"model":"auto/m-E","stream":false,"temperature":0.0})",
      R"({"max_tokens":2048,"messages":[{"content":"x","role":"user"}],"model":"auto/m-E","stream":false,"temperature":0.2})",
  };
  const auto reqs = server.requests();
  // The sizes must match before the loop, which indexes `bodies` with positions taken from `reqs`.
  ASSERT_EQ(reqs.size(), bodies.size());
  for (std::size_t i = 0; i < reqs.size(); ++i) {
    EXPECT_EQ(reqs[i].method, "POST");
    EXPECT_EQ(reqs[i].path, "/v1/chat/completions");
    EXPECT_EQ(reqs[i].body, bodies[i]) << i;
    EXPECT_EQ(reqs[i].header("Content-Type"), "application/json");
    // A blank token: no Authorization, and nothing else of ours.
    EXPECT_THAT(header_names(reqs[i]), UnorderedElementsAreArray({"Host", "Content-Type", "Content-Length"}));
  }
}

// A fake HTTP client stands in for the network, so the time-outs are read from the request objects
// and no time is spent waiting for them.
TEST(ChatClientRequest, TimeOutClampsPerKindOfCall) {
  struct Case {
    std::uint64_t timeout_ms;
    long single, chat, probe;
  };
  // Columns are the configured value, then the single, chat and probe time-outs. 60000 hits the
  // three ceilings (12000, 18000, 5000) and 1000 hits the floors of the first two (2000, 2500).
  // The probe has no floor, so 1000 and 0 pass through unchanged. 7000 lies inside the first two
  // ranges and is cut only for the probe.
  const std::vector<Case> cases = {
      {60000, 12000, 18000, 5000}, {1000, 2000, 2500, 1000}, {0, 2000, 2500, 0}, {7000, 7000, 7000, 5000}};
  for (const auto& c : cases) {
    // A new client for each row keeps its log down to this row's three requests, in the order
    // single, chat, probe that `expected` relies on.
    auto http = std::make_shared<FakeHttpClient>();
    http->set_default(FakeHttpClient::response(200, chat_reply_body("ok")));
    const ChatContext ctx{http, common::system_clock()};
    AiModelEndpoint e = local("http://127.0.0.1:3425");
    e.timeout_ms = c.timeout_ms;
    (void)invoke_model_endpoint(ctx, e, "s", "u");
    (void)invoke_chat_messages_with_failover(ctx, {e}, {{"user", "u"}});
    (void)probe_ai_endpoint(ctx, e);
    const auto reqs = http->requests();
    // This holds for the row with time-out 0 as well: the probe still hands its request to the
    // HTTP client with a zero budget. That nothing then goes out on the wire is decided below this
    // seam.
    ASSERT_EQ(reqs.size(), 3u);
    const long expected[] = {c.single, c.chat, c.probe};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(reqs[i].total_timeout, std::chrono::milliseconds(expected[i])) << c.timeout_ms << " call " << i;
      // The connect time-out stays at 800 ms whatever the endpoint's own time-out is, even when
      // the total is smaller.
      EXPECT_EQ(reqs[i].connect_timeout, 800ms);
      EXPECT_FALSE(reqs[i].follow_redirects);
      EXPECT_EQ(reqs[i].url, "http://127.0.0.1:3425/v1/chat/completions");
    }
  }
}

TEST(ChatClientRequest, TokensDecideTheAuthorizationHeaderAndCloudSkipping) {
  FakeChatServer server;
  const ChatContext ctx = default_chat_context();
  struct Case {
    const char* what;
    std::string provider, token;
    bool contacted;
    std::optional<std::string> authorization;
  };
  // A token counts as blank after trimming, and the trimming covers the ideographic space U+3000
  // as well as ASCII blanks. The cloud tag is matched exactly: "Cloud_DeepSeek" is treated as an
  // ordinary endpoint, so it is contacted without a token. A token on a local endpoint is still
  // sent.
  const std::vector<Case> cases = {
      {"cloud, empty token", "cloud_deepseek", "", false, std::nullopt},
      {"cloud, blank token", "cloud_deepseek", " \t\u3000", false, std::nullopt},
      {"cloud, token trimmed", "cloud_deepseek", "  sk-1 \n", true, "Bearer sk-1"},
      {"tag differs in case only", "Cloud_DeepSeek", "", true, std::nullopt},
      {"local with token", "local_tarnel", "t", true, "Bearer t"},
  };
  for (const auto& c : cases) {
    AiModelEndpoint e = local(server.base_url());
    e.provider_tag = c.provider;
    e.auth_token = c.token;
    // The server is shared by all rows, so its log keeps growing. Counting from `before` isolates
    // the requests made by this row.
    const std::size_t before = server.request_count();
    const InvokeOutcome single = invoke_model_endpoint(ctx, e, "s", "u");
    const ProbeOutcome probe = probe_ai_endpoint(ctx, e);
    const auto chat = invoke_chat_messages_with_failover(ctx, {e}, {{"user", "u"}});
    // Taken after all three calls, so one snapshot serves both branches: no growth for a skipped
    // endpoint, three more entries for a contacted one.
    const auto reqs = server.requests();
    if (!c.contacted) {
      EXPECT_EQ(reqs.size(), before) << c.what;
      // The three entry points report the same skip differently: the single call gives a short
      // reason, the probe gives a hint on where to enter the credential, and the chat leaves it
      // out of its error text altogether.
      EXPECT_THAT(single.answer, FailsWith("未配置云端凭证，跳过该端点")) << c.what;
      EXPECT_EQ(probe.message, "尚未配置云端接口凭证（点击右侧“配置”填入即可启用云端推理）") << c.what;
      EXPECT_FALSE(probe.reachable);
      EXPECT_THAT(chat, FailsWith("")) << c.what;  // passed over without an entry
      continue;
    }
    // One request per call: single, probe and chat. The loop below starts at `before`, so this
    // size check is also what shows that the three entries it reads exist.
    ASSERT_EQ(reqs.size(), before + 3) << c.what;
    for (std::size_t i = before; i < reqs.size(); ++i)
      EXPECT_EQ(reqs[i].header("Authorization"), c.authorization) << c.what;
  }
}

TEST(ChatClientRequest, RefusedUrlSendsNothing) {
  FakeHttpClient* raw = nullptr;
  auto http = std::make_shared<FakeHttpClient>();
  // Kept only to read the log at the end; `http` and `ctx` own the client until the test finishes,
  // so the pointer stays valid.
  raw = http.get();
  const ChatContext ctx{http, common::system_clock()};
  AiModelEndpoint e = local("http://10.1.2.3:3425", "Remote");
  // The policy's reason is one text, wrapped in two ways: the single call and the probe put "端点
  // URL 拒绝：" before it, while the chat writes the endpoint name and puts the reason in brackets.
  const std::string reason = "明文 HTTP 仅允许 127.0.0.1 或 localhost";
  const InvokeOutcome single = invoke_model_endpoint(ctx, e, "s", "u");
  EXPECT_THAT(single.answer, FailsWith("端点 URL 拒绝：" + reason));
  // Zero exactly, although the context uses the real clock: a URL refused up front reports no
  // measured time.
  EXPECT_EQ(single.elapsed_ms, 0u);
  const ProbeOutcome probe = probe_ai_endpoint(ctx, e);
  EXPECT_EQ(probe.message, "端点 URL 拒绝：" + reason);
  EXPECT_FALSE(probe.reachable);
  EXPECT_EQ(probe.elapsed_ms, 0u);
  EXPECT_THAT(invoke_chat_messages_with_failover(ctx, {e}, {{"user", "u"}}),
              FailsWith("Remote: URL拒绝(" + reason + ")"));
  // The refusal has to happen before the HTTP client is reached, for all three entry points.
  EXPECT_TRUE(raw->requests().empty());
}

// [SECTION] Responses

TEST(ChatClientResponse, OutcomePerKindOfResponse) {
  struct Case {
    const char* what;
    ScriptedReply reply;
    std::string single;  // answer, or failure text when single_fails
    bool single_fails;
    std::string chat_entry;  // after "E: "; empty: the chat answers
    std::string probe_prefix;
    bool reachable;
  };
  // Content made only of blanks counts as missing, so the answer is taken from
  // `reasoning_content`, which is trimmed in turn: "  推理结果 " becomes "推理结果".
  const std::string reasoning_only = R"({"choices":[{"message":{"content":"  ","reasoning_content":"  推理结果 "}}]})";
  const std::string content_not_string = R"({"choices":[{"message":{"content":42,"reasoning_content":"r"}}]})";
  // The single call tells an unparsable body ("解析失败: ") from a reply without text ("返回内容为空"); the
  // chat reports both as empty, and the probe calls the endpoint reachable in both cases. The 500
  // row carries a well-formed answer on purpose: the status decides and the body is not used. The
  // 302 row is not a status failure; its empty body simply fails to parse.
  const std::vector<Case> cases = {
      {"content trimmed", ScriptedReply::of(200, chat_reply_body("  答复 \n")), "答复", false, "", "在线可用 (", true},
      {"blank content, reasoning used", ScriptedReply::of(200, reasoning_only), "推理结果", false, "", "在线可用 (",
       true},
      {"content not a string", ScriptedReply::of(200, content_not_string), "r", false, "", "在线可用 (", true},
      {"no answer", ScriptedReply::of(200, R"({"choices":[]})"), "返回内容为空", true, "返回内容为空", "端点可达 (",
       true},
      {"HTML body", ScriptedReply::of(200, "<html>gateway</html>", "text/html"), "解析失败: ", true, "返回内容为空",
       "端点可达 (", true},
      {"server error", ScriptedReply::of(500, chat_reply_body("x")), "HTTP 状态 500", true, "HTTP 状态 500",
       "未就绪: HTTP 状态 500", false},
      {"not found", ScriptedReply::of(404, "nope", "text/plain"), "HTTP 状态 404", true, "HTTP 状态 404",
       "未就绪: HTTP 状态 404", false},
      {"redirect not followed", ScriptedReply::of(302, "", "text/plain").with_header("Location", "/elsewhere"),
       "解析失败: ", true, "返回内容为空", "端点可达 (", true},
  };
  for (const auto& c : cases) {
    FakeChatServer server;
    server.set_default(c.reply);
    const ChatContext ctx = default_chat_context();
    const AiModelEndpoint e = local(server.base_url());
    const InvokeOutcome single = invoke_model_endpoint(ctx, e, "s", "u");
    if (c.single_fails) {
      ASSERT_FALSE(single.answer.ok()) << c.what;
      // Only the start is compared, because a parse failure carries further detail after "解析失败: ".
      EXPECT_THAT(single.answer.error(), StartsWith(c.single)) << c.what;
    } else {
      ASSERT_TRUE(single.answer.ok()) << c.what << ": " << single.answer.error();
      EXPECT_EQ(*single.answer, c.single) << c.what;
    }
    const auto chat = invoke_chat_messages_with_failover(ctx, {e}, {{"user", "u"}});
    if (c.chat_entry.empty()) {
      ASSERT_TRUE(chat.ok()) << c.what;
      // `c.single` doubles as the expected chat text. That works because both calls pick and trim
      // the answer alike, so a row whose two answers differed would need another field.
      EXPECT_EQ(chat->text, c.single);
    } else {
      EXPECT_THAT(chat, FailsWith("E: " + c.chat_entry)) << c.what;
    }
    const ProbeOutcome probe = probe_ai_endpoint(ctx, e);
    EXPECT_THAT(probe.message, StartsWith(c.probe_prefix)) << c.what;
    EXPECT_EQ(probe.reachable, c.reachable) << c.what;
    // Checks the log of all three calls. A followed redirect would show up here as a request to
    // the Location path on the same server.
    for (const auto& r : server.requests()) EXPECT_NE(r.path, "/elsewhere") << c.what;
  }
}

TEST(ChatClientResponse, BodyOverTheCapIsUnreadableButTheEndpointAnswered) {
  auto http = std::make_shared<FakeHttpClient>();
  // The failure carries status 200 and a time of 5 ms, meaning the head did arrive. That is what
  // makes the result "read failed" or "reachable" instead of a request that got no response.
  http->set_default(FakeHttpClient::failure(common::HttpError::Kind::kTooLarge, "too large", 200, 5ms));
  const ChatContext ctx{http, common::system_clock()};
  const AiModelEndpoint e = local("http://127.0.0.1:3425");
  EXPECT_THAT(invoke_model_endpoint(ctx, e, "s", "u").answer.error(), StartsWith("读取失败: "));
  EXPECT_THAT(invoke_chat_messages_with_failover(ctx, {e}, {{"user", "u"}}), FailsWith("E: 返回内容为空"));
  const ProbeOutcome probe = probe_ai_endpoint(ctx, e);
  EXPECT_TRUE(probe.reachable);
  EXPECT_THAT(probe.message, StartsWith("端点可达 ("));
}

// A server that sent a "200" head and then stalled read as not reachable:
// the response had arrived, only its body could not be read.
TEST(ChatClientResponse, HeadThenStalledBodyMeansTheEndpointAnswered) {
  // The head promises 100 body bytes but only "{" follows, so a client waits for the other 99
  // until its time-out. The chosen time-outs (at most 2500 ms) are shorter than the 4000 ms given
  // here.
  const RawSocketServer::Behaviour stall_after_head{
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{", 100ms, 4000ms};
  const ChatContext ctx = default_chat_context();
  auto endpoint_at = [](const RawSocketServer& server) {
    AiModelEndpoint e = local(server.base_url());
    e.timeout_ms = 1000;  // probe 1000 ms, single call 2000 ms, chat 2500 ms
    return e;
  };
  {
    RawSocketServer server(stall_after_head);
    const ProbeOutcome probe = probe_ai_endpoint(ctx, endpoint_at(server));
    EXPECT_TRUE(probe.reachable) << probe.message;
    // The message must quote the same number the outcome carries, so the expected text is built
    // from `elapsed_ms` and not from a fixed value.
    EXPECT_EQ(probe.message, "端点可达 (" + std::to_string(probe.elapsed_ms) + "ms)");
    EXPECT_LT(probe.elapsed_ms, 900u);  // up to the head, not the time-out
  }
  {
    RawSocketServer server(stall_after_head);
    const InvokeOutcome single = invoke_model_endpoint(ctx, endpoint_at(server), "s", "u");
    ASSERT_FALSE(single.answer.ok());
    EXPECT_THAT(single.answer.error(), StartsWith("读取失败: "));
    // The single call would time out at 2000 ms. Staying under 1900 shows that the reported time
    // ends at the head and leaves out the wait for the body.
    EXPECT_LT(single.elapsed_ms, 1900u);
  }
  {
    RawSocketServer server(stall_after_head);
    EXPECT_THAT(invoke_chat_messages_with_failover(ctx, {endpoint_at(server)}, {{"user", "u"}}),
                FailsWith("E: 返回内容为空"));
  }
}

// [SECTION] Elapsed time and time-outs

// An HTTP seam whose head arrives `head_after` into the call while reading
// the whole reply moves the clock by `whole`.
class TimedHttpClient final : public common::HttpClient {
 public:
  // The clock is held by reference and must outlive the client. It has to be the same object the
  // ChatContext reads, or the advance in `perform` would not be visible to the code that measures
  // the call.
  TimedHttpClient(testing_support::FakeClock& clock, common::HttpOutcome outcome, std::chrono::milliseconds whole)
      : clock_(clock), outcome_(std::move(outcome)), whole_(whole) {}
  // Moves the clock by the full duration before returning, so a caller that merely subtracts start
  // from end sees `whole_`. Any smaller figure must come from the time stored in the outcome.
  common::HttpOutcome perform(const common::HttpRequest&) const override {
    clock_.advance(whole_);
    return outcome_;
  }

 private:
  testing_support::FakeClock& clock_;
  common::HttpOutcome outcome_;
  std::chrono::milliseconds whole_;
};

TEST(ChatClientElapsed, ClockStopsWhenTheHeadArrivesOrTheRequestFails) {
  struct Case {
    const char* what;
    common::HttpOutcome outcome;
    std::uint64_t elapsed_ms;
  };
  // Each call moves the clock by 3000 ms. The first two outcomes carry a head time, so 120 and 80
  // are reported instead of 3000. The third has no head, so the full 3000 measured on the clock is
  // the result.
  const std::vector<Case> cases = {
      {"answer whose body took long", FakeHttpClient::response(200, chat_reply_body("好"), 120ms), 120},
      {"body stalled after the head",
       FakeHttpClient::failure(common::HttpError::Kind::kTimeout, "timed out", 200, 80ms), 80},
      {"no head at all", FakeHttpClient::failure(common::HttpError::Kind::kTimeout, "timed out"), 3000},
  };
  for (const auto& c : cases) {
    auto clock = std::make_shared<testing_support::FakeClock>();
    const ChatContext ctx{std::make_shared<TimedHttpClient>(*clock, c.outcome, 3000ms), clock};
    const AiModelEndpoint e = local("http://127.0.0.1:3425");
    EXPECT_EQ(invoke_model_endpoint(ctx, e, "s", "u").elapsed_ms, c.elapsed_ms) << c.what;
    // The clock is not reset between the two calls. The probe starts at 3000 ms and ends at 6000,
    // and must still report a difference, not an absolute reading.
    EXPECT_EQ(probe_ai_endpoint(ctx, e).elapsed_ms, c.elapsed_ms) << c.what;
  }
  auto clock = std::make_shared<testing_support::FakeClock>();
  const ChatContext ctx{std::make_shared<TimedHttpClient>(*clock, cases[0].outcome, 3000ms), clock};
  const auto chat = invoke_chat_messages_with_failover(ctx, {local("http://127.0.0.1:3425")}, {{"user", "u"}});
  ASSERT_TRUE(chat.ok());
  // The chat's time is checked through its label, which must also use the 120 ms to the head and
  // not the 3000 ms the whole reply took.
  EXPECT_EQ(chat->source_label, "E · auto/m-E (120ms)");
}

TEST(ChatClientResponse, ProbeAnswerIsCutAfter24Characters) {
  FakeChatServer server;
  // 28 characters: ten, ten and eight. Cutting after 24 keeps the two full tens and "一二三四". Each
  // character takes three bytes in UTF-8, so a cut counted in bytes would stop far earlier.
  const std::string answer = "一二三四五六七八九十一二三四五六七八九十一二三四五六七八";
  server.set_default(ScriptedReply::of(200, chat_reply_body(answer)));
  const ProbeOutcome probe = probe_ai_endpoint(default_chat_context(), local(server.base_url()));
  EXPECT_THAT(probe.message, HasSubstr("ms) · 响应: 一二三四五六七八九十一二三四五六七八九十一二三四"));
  // The substring check alone would also pass for an uncut answer. Matching the end shows that
  // nothing follows the 24th character, not even an ellipsis.
  EXPECT_THAT(probe.message, testing::EndsWith("响应: 一二三四五六七八九十一二三四五六七八九十一二三四"));
}

TEST(ChatClientTimeOut, SlowEndpointFailsAtTheClampedTimeOut) {
  FakeChatServer server;
  server.set_default(ScriptedReply::of(200, chat_reply_body("late")).after(4000ms));
  const ChatContext ctx = default_chat_context();
  AiModelEndpoint e = local(server.base_url());
  e.timeout_ms = 300;
  const ProbeOutcome probe = probe_ai_endpoint(ctx, e);  // probe: 300 ms, no lower bound
  EXPECT_THAT(probe.message, StartsWith("未就绪: 请求超时："));
  EXPECT_FALSE(probe.reachable);
  // The lower bound sits a little under the 300 ms budget to allow for timer tolerance. The upper
  // one stays well below the 4000 ms the server waits.
  EXPECT_GE(probe.elapsed_ms, 250u);
  EXPECT_LT(probe.elapsed_ms, 2000u);

  const auto started = std::chrono::steady_clock::now();
  const InvokeOutcome single = invoke_model_endpoint(ctx, e, "s", "u");  // raised to 2000 ms
  EXPECT_THAT(single.answer.error(), StartsWith("请求超时："));
  EXPECT_GE(single.elapsed_ms, 1900u);
  // Measured independently of the reported time: returning before 3900 ms shows that the call
  // really gave up and did not wait for the 4000 ms reply.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3900ms);

  // The two calls above may already be in the log, so the zero-budget probe is judged by growth
  // from here.
  const std::size_t before = server.request_count();
  e.timeout_ms = 0;
  EXPECT_THAT(probe_ai_endpoint(ctx, e).message, StartsWith("未就绪: 请求超时："));
  EXPECT_EQ(server.request_count(), before);  // a zero budget sends nothing
}

// [SECTION] The chat fail-over

TEST(ChatFailover, TriesEnabledEndpointsInStablePriorityOrder) {
  const std::string dead = dead_url();
  // Listed out of order on purpose. Sorting by ascending priority gives A (10), B1 and B2 (both
  // 20), C (30); the tie must keep list order. "Off" has the best number of these, so it would
  // come first if the enabled flag were ignored.
  std::vector<AiModelEndpoint> endpoints = {local(dead, "C", 30), local(dead, "A", 10), local(dead, "B1", 20),
                                            local(dead, "B2", 20), local(dead, "Off", 1)};
  // `back()` is "Off" only as long as the cloud endpoint has not been appended yet.
  endpoints.back().enabled = false;
  // Loopback even here: a cloud endpoint without a token must not be called.
  AiModelEndpoint cloud = local("https://127.0.0.1:" + std::to_string(RawSocketServer::closed_port()), "Cloud", 5);
  cloud.provider_tag = "cloud_deepseek";
  endpoints.push_back(cloud);
  const auto out = invoke_chat_messages_with_failover(default_chat_context(), endpoints, {{"user", "q"}});
  ASSERT_FALSE(out.ok());
  std::vector<std::string> entries;
  std::string rest = out.error();
  // The failure text joins its entries with "；", which is several bytes long, so the step past it
  // uses the separator's size and not 1. With four entries the loop cuts off three, and the last
  // one, which has no separator after it, is added afterwards.
  for (std::size_t p; (p = rest.find("；")) != std::string::npos; rest = rest.substr(p + std::string("；").size()))
    entries.push_back(rest.substr(0, p));
  entries.push_back(rest);
  // Four entries from six endpoints: the disabled one and the cloud one without a token leave no
  // trace in the text.
  ASSERT_EQ(entries.size(), 4u) << out.error();
  const char* order[] = {"A: 连接失败：", "B1: 连接失败：", "B2: 连接失败：", "C: 连接失败："};
  for (int i = 0; i < 4; ++i) EXPECT_THAT(entries[i], StartsWith(order[i]));

  // With nothing to try, the result is still a failure, only with an empty text.
  EXPECT_THAT(invoke_chat_messages_with_failover(default_chat_context(), {}, {{"user", "q"}}), FailsWith(""));
}

TEST(ChatFailover, FirstAnswerWinsAndLaterEndpointsAreNotCalled) {
  FakeChatServer second, third;
  second.set_default(ScriptedReply::of(200, chat_reply_body("答案")));
  const auto out = invoke_chat_messages_with_failover(
      default_chat_context(),
      {local(third.base_url(), "Third", 30), local(dead_url(), "First", 10), local(second.base_url(), "Second", 20)},
      {{"user", "q"}});
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(out->text, "答案");
  EXPECT_THAT(out->source_label, StartsWith("Second · auto/m-Second ("));
  EXPECT_THAT(out->source_label, testing::EndsWith("ms)"));
  EXPECT_EQ(second.request_count(), 1u);
  EXPECT_EQ(third.request_count(), 0u);
}

// [SECTION] The one model call over loopback peers

// What one endpoint of a row is.
enum class Peer {
  kAnswers,       // a peer replying "答复"
  kAnswersBadly,  // a peer replying "不合格", which the row's check refuses
  kSlow,          // a peer replying after 4 s, past the 2000 ms floor
  kClosedPort,    // nothing listening
  kStatus500,     // a peer replying HTTP 500
  kNotJson,       // a peer replying an HTML page
  kNoAnswerText,  // a peer replying JSON without choices
  kRefusedUrl,    // plain HTTP off loopback: refused by the URL policy
  kCloudNoToken,  // a cloud endpoint without a token
};

TEST(ModelCall, OutcomesPerEndpointInTheGivenOrder) {
  using K = EndpointFailure::Kind;
  struct Failure {
    K kind;
    std::string reason_prefix;  // failure_reason starts with it
  };
  struct Case {
    const char* what;
    std::vector<Peer> peers;
    // Holds one entry for each endpoint tried before the answer, including those passed over
    // without any contact.
    std::vector<Failure> failures;  // in trial order
    // Index into `peers`, or nullopt when no endpoint answers.
    std::optional<std::size_t> answered_by;
  };
  const std::string url_reason = "端点 URL 拒绝：明文 HTTP 仅允许 127.0.0.1 或 localhost";
  const std::vector<Case> cases = {
      {"answers", {Peer::kAnswers}, {}, 0},
      {"time-out", {Peer::kSlow}, {{K::kTimeout, "请求超时："}}, std::nullopt},
      {"refused connection", {Peer::kClosedPort}, {{K::kConnect, "连接失败："}}, std::nullopt},
      {"HTTP 500", {Peer::kStatus500}, {{K::kHttpStatus, "HTTP 状态 500"}}, std::nullopt},
      {"malformed reply", {Peer::kNotJson}, {{K::kNotJson, "解析失败: "}}, std::nullopt},
      {"reply without answer text", {Peer::kNoAnswerText}, {{K::kNoAnswer, "返回内容为空"}}, std::nullopt},
      {"empty list", {}, {}, std::nullopt},
      {"fails over in list order, not by priority; later endpoints are not called",
       {Peer::kClosedPort, Peer::kStatus500, Peer::kAnswers, Peer::kAnswers},
       {{K::kConnect, "连接失败："}, {K::kHttpStatus, "HTTP 状态 500"}},
       2},
      {"never contacted",
       {Peer::kRefusedUrl, Peer::kCloudNoToken, Peer::kAnswers},
       {{K::kUrlRefused, url_reason}, {K::kNoCredential, "未配置云端凭证，跳过该端点"}},
       2},
      {"answer refused by the check", {Peer::kAnswersBadly, Peer::kAnswers}, {{K::kRefused, "答复不合格"}}, 1},
  };
  // The check sees the answer text of a successful reply. The text of a failing status becomes the
  // failure reason, which is why the last row expects "答复不合格" with kind `kRefused`, and the call
  // moves on to the next endpoint.
  const AnswerCheck check = [](const std::string& answer) -> common::Status {
    if (answer == "不合格") return common::fail("答复不合格");
    return common::Status::Ok();
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Sized to the peers so that index i means the same endpoint everywhere. Entries stay null for
    // peers that run no server, and the vector must outlive the model call below.
    std::vector<std::unique_ptr<FakeChatServer>> servers(c.peers.size());
    std::vector<AiModelEndpoint> endpoints;
    for (std::size_t i = 0; i < c.peers.size(); ++i) {
      auto serve = [&](ScriptedReply reply) {
        servers[i] = std::make_unique<FakeChatServer>();
        servers[i]->set_default(std::move(reply));
        return servers[i]->base_url();
      };
      std::string url;
      switch (c.peers[i]) {
        // The blanks around the text are deliberate: the outcome is later compared with "答复", so
        // the answer must have been trimmed.
        case Peer::kAnswers: url = serve(ScriptedReply::of(200, chat_reply_body(" 答复 "))); break;
        case Peer::kAnswersBadly: url = serve(ScriptedReply::of(200, chat_reply_body("不合格"))); break;
        case Peer::kSlow: url = serve(ScriptedReply::of(200, chat_reply_body("迟到")).after(4000ms)); break;
        case Peer::kClosedPort: url = dead_url(); break;
        case Peer::kStatus500: url = serve(ScriptedReply::of(500, chat_reply_body("x"))); break;
        case Peer::kNotJson: url = serve(ScriptedReply::of(200, "<html>gateway</html>", "text/html")); break;
        case Peer::kNoAnswerText: url = serve(ScriptedReply::of(200, R"({"choices":[]})")); break;
        case Peer::kRefusedUrl: url = "http://10.1.2.3:3425"; break;
        case Peer::kCloudNoToken: url = "https://127.0.0.1:" + std::to_string(RawSocketServer::closed_port()); break;
      }
      // Priorities fall along the list: the call keeps the order it is given.
      AiModelEndpoint e = local(url, "P" + std::to_string(i), static_cast<std::int32_t>(100 - i));
      if (c.peers[i] == Peer::kCloudNoToken) e.provider_tag = "cloud_deepseek";
      // The same raise as for the single call, so a `kSlow` peer costs about two seconds and is
      // abandoned before its reply at 4 s.
      e.timeout_ms = 300;  // raised to 2000 ms
      endpoints.push_back(e);
    }

    const FailoverOutcome out =
        call_model_with_failover(default_chat_context(), endpoints, ModelPrompt::single("S", "U"), check);

    ASSERT_EQ(out.failures.size(), c.failures.size());
    for (std::size_t k = 0; k < c.failures.size(); ++k) {
      const FailedAttempt& f = out.failures[k];
      // Failures and endpoints share an index because each endpoint before the answer fails
      // exactly once, in list order. In the "never contacted" row, entries 0 and 1 are the refused
      // URL and the missing credential, and the answer comes from index 2.
      EXPECT_EQ(f.endpoint.index, k);
      EXPECT_EQ(f.endpoint.name, endpoints[k].name);
      EXPECT_EQ(f.endpoint.endpoint_url, endpoints[k].endpoint_url);
      EXPECT_EQ(f.failure.kind, c.failures[k].kind) << failure_reason(f.failure);
      EXPECT_THAT(failure_reason(f.failure), StartsWith(c.failures[k].reason_prefix));
      if (f.failure.kind == K::kHttpStatus) {
        EXPECT_EQ(f.failure.http_status, 500);
      }
      if (f.failure.kind == K::kTimeout) {
        // The lower bound shows that the raised 2000 ms applied and not the configured 300 ms.
        EXPECT_GE(f.elapsed_ms, 1900u);
      }
      if (f.failure.kind == K::kUrlRefused) {
        EXPECT_EQ(f.elapsed_ms, 0u);
      }
    }
    if (c.answered_by) {
      ASSERT_TRUE(out.answer);
      const std::size_t at = *c.answered_by;
      EXPECT_EQ(out.answer->text, "答复");
      EXPECT_EQ(out.answer->endpoint,
                (EndpointSource{at, endpoints[at].name, endpoints[at].endpoint_url, endpoints[at].model_name}));
      // The label's time is read back from the outcome because a real server answers here and the
      // figure varies from run to run.
      EXPECT_EQ(source_label(*out.answer), endpoints[at].name + " · " + endpoints[at].model_name + " (" +
                                               std::to_string(out.answer->elapsed_ms) + "ms)");
    } else {
      EXPECT_FALSE(out.answer);
    }
    // Every endpoint up to the answer is asked once, none after it.
    for (std::size_t i = 0; i < servers.size(); ++i) {
      if (!servers[i]) continue;
      // Without an answer, every endpoint must have been asked. With one at index 2, servers 0 to
      // 2 expect one request and server 3 expects none.
      const bool asked = !c.answered_by || i <= *c.answered_by;
      EXPECT_EQ(servers[i]->request_count(), asked ? 1u : 0u) << "peer " << i;
    }
  }
}

// [SECTION] A cancelled call

// An HTTP seam on which the call's cancel flag is set while the request is
// under way (as a withdrawn consent would), after which `outcome` arrives.
class CancellingHttpClient final : public common::HttpClient {
 public:
  // The flag is held by reference and belongs to the test, which must keep it alive as long as
  // this client.
  CancellingHttpClient(std::atomic<bool>& flag, common::HttpOutcome outcome)
      : flag_(flag), outcome_(std::move(outcome)) {}
  // The flag is set before the outcome is returned, so the caller already finds the call cancelled
  // when it looks at the result, even if that result is a valid answer.
  common::HttpOutcome perform(const common::HttpRequest& request) const override {
    requests.push_back(request);
    flag_.store(true);
    return outcome_;
  }
  // Mutable because `perform` is const in the interface but has to log. Public so that the test
  // can read the log.
  mutable std::vector<common::HttpRequest> requests;

 private:
  std::atomic<bool>& flag_;
  common::HttpOutcome outcome_;
};

// A cancelled job's model call went on to its next endpoint with the same
// data.
TEST(ModelCall, ACancelledCallAsksNoFurtherEndpointAndKeepsNoAnswer) {
  struct Case {
    const char* what;
    bool set_before;
    common::HttpOutcome first;
  };
  // The three rows place the cancellation before sending, during a request that is then cut short,
  // and alongside a complete answer. All of them must end alike: cancelled, no answer and no
  // failure entry.
  const std::vector<Case> cases = {
      {"set before the call: nothing is sent", true, FakeHttpClient::response(200, chat_reply_body("答复"))},
      {"set while the first request is abandoned", false,
       FakeHttpClient::failure(common::HttpError::Kind::kOther, "Callback aborted")},
      {"set while an answer arrives: it is dropped", false, FakeHttpClient::response(200, chat_reply_body("迟到"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<bool> flag{c.set_before};
    auto http = std::make_shared<CancellingHttpClient>(flag, c.first);
    ChatContext ctx{http, common::system_clock()};
    // The context holds only a pointer, so `flag` is declared before it and lives through the
    // call.
    ctx.cancelled = &flag;
    const FailoverOutcome out =
        call_model_with_failover(ctx, {local("http://127.0.0.1:3425", "A", 1), local("http://127.0.0.1:3426", "B", 2)},
                                 ModelPrompt::single("S", "U"));
    EXPECT_TRUE(out.cancelled);
    EXPECT_FALSE(out.answer);
    EXPECT_TRUE(out.failures.empty()) << "the cut-short attempt is no failure of the endpoint";
    // Also guards the access to `requests[0]` below.
    ASSERT_EQ(http->requests.size(), c.set_before ? 0u : 1u) << "the second endpoint was asked";
    if (!c.set_before) {
      // Compares addresses, not values: the HTTP layer must watch the very flag the caller sets,
      // since a copy would not change during the request.
      EXPECT_EQ(http->requests[0].abandon, &flag) << "the request on the wire cannot be abandoned";
    }
  }
}

// [SECTION] extract_json_object

TEST(ExtractJsonObject, FindsTheObjectOrNothing) {
  struct Case {
    const char* what;
    std::string text;
    std::optional<nlohmann::json> object;
  };
  // nlohmann reads a list of pairs whose first element is a string as an object, so this is
  // {"a":1} and not an array.
  const nlohmann::json a = {{"a", 1}};
  // Text around a single object is ignored, whether prose, a code fence or an enclosing array. Two
  // objects give nothing instead of the first one, so an ambiguous reply is not half used.
  const std::vector<Case> cases = {
      {"plain object with blanks", "  {\"a\":1}\n", a},
      {"wrapped in explanation", "结果如下：{\"a\":1} 以上。", a},
      {"fenced code block", "```json\n{\"a\":1}\n```", a},
      {"array holding one object", "[{\"a\":1}]", a},
      {"two separate objects", "{\"a\":1} and {\"b\":2}", std::nullopt},
      {"bare array of numbers", "[1,2]", std::nullopt},
      {"no braces", "no json here", std::nullopt},
      {"closing before opening", "} x {", std::nullopt},
      {"empty", "", std::nullopt},
  };
  // Compares optionals: a nullopt row passes only if nothing was found, and a returned JSON null
  // would not match it.
  for (const auto& c : cases) EXPECT_EQ(extract_json_object(c.text), c.object) << c.what;
}

}  // namespace
}  // namespace ai
