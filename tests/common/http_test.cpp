/*
 * Runs the client from curl_http_client() against servers on the local machine and checks what
 * went over the wire as well as the outcome returned. FakeChatServer answers from scripted replies
 * and records the requests it got, while RawSocketServer sends raw bytes with pauses, for peers
 * that stall or close early. An outcome is ok when a whole response arrived, whatever its status;
 * otherwise its error gives a kind, and the status and head_after tell how far the exchange got.
 * Replies must be scripted before perform is called, since perform blocks until the exchange ends.
 */
#include "common/http.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "support/fake_chat_server.h"

namespace common {
namespace {

using namespace std::chrono_literals;
using testing_support::FakeChatServer;
using testing_support::RawSocketServer;
using testing_support::ScriptedReply;

// Both time budgets are set here, so a test that changes one still has the other as a bound.
HttpRequest post(const std::string& url, std::string body) {
  HttpRequest r;
  r.method = "POST";
  r.url = url;
  r.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer tok"}};
  r.body = std::move(body);
  r.connect_timeout = 800ms;
  r.total_timeout = 5000ms;
  return r;
}

TEST(CurlHttpClient, PostSendsOnlyTheGivenHeadersAndTheExactBody) {
  FakeChatServer server;
  server.push(ScriptedReply::of(201, "{\"x\":1}").with_header("X-Reply", "yes"));
  // The three escaped bytes are one non-ASCII character in UTF-8, so any re-encoding or escaping
  // of the body on its way would show in the comparison below.
  const std::string body = "{\"k\":\"\xE4\xB8\xAD\"}";
  const auto out = curl_http_client()->perform(post(server.base_url() + "/v1/chat/completions", body));
  ASSERT_TRUE(out.ok()) << out.error.detail;
  EXPECT_EQ(out.response->status, 201);
  EXPECT_EQ(out.response->body, "{\"x\":1}");
  bool saw_reply_header = false;
  for (const auto& [k, v] : out.response->headers) saw_reply_header |= (k == "X-Reply" && v == "yes");
  EXPECT_TRUE(saw_reply_header);

  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].path, "/v1/chat/completions");
  EXPECT_EQ(reqs[0].body, body);
  std::vector<std::string> names;
  // The full list of names is collected because libcurl adds headers of its own by default, such
  // as Accept, and a lookup of the expected names would not notice them.
  for (const auto& [k, v] : reqs[0].headers) names.push_back(k);
  // Host and Content-Length belong to HTTP itself; nothing else may appear.
  EXPECT_THAT(names, testing::UnorderedElementsAre("Host", "Content-Type", "Authorization", "Content-Length"));
  EXPECT_EQ(reqs[0].header("Authorization"), "Bearer tok");
}

TEST(CurlHttpClient, ErrorStatusIsStillAResponse) {
  FakeChatServer server;
  server.push(ScriptedReply::of(404, "missing", "text/plain"));
  HttpRequest r;
  r.url = server.base_url() + "/x";
  const auto out = curl_http_client()->perform(r);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out.response->status, 404);
  EXPECT_EQ(out.response->body, "missing");
}

TEST(CurlHttpClient, RedirectsAreFollowedOnlyWhenAsked) {
  FakeChatServer server;
  HttpRequest r;
  r.url = server.base_url() + "/from";
  server.push(ScriptedReply::of(302, "", "text/plain").with_header("Location", "/to"));
  const auto plain = curl_http_client()->perform(r);
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain.response->status, 302);
  // A count of one shows that the Location target was not fetched; the 302 itself is the result.
  EXPECT_EQ(server.request_count(), 1u);

  // Replies are used up in the order pushed: the 302 answers /from and the 200 answers the second
  // request, to /to.
  server.push(ScriptedReply::of(302, "", "text/plain").with_header("Location", "/to"));
  server.push(ScriptedReply::of(200, "arrived", "text/plain"));
  r.follow_redirects = true;
  const auto followed = curl_http_client()->perform(r);
  ASSERT_TRUE(followed.ok());
  EXPECT_EQ(followed.response->status, 200);
  EXPECT_EQ(followed.response->body, "arrived");
  EXPECT_EQ(server.requests().back().path, "/to");
}

TEST(CurlHttpClient, BodyOverTheCapFailsAsTooLargeWithTheStatus) {
  FakeChatServer server;
  server.push(ScriptedReply::of(200, std::string(5000, 'a'), "text/plain"));
  HttpRequest r;
  r.url = server.base_url() + "/big";
  // The body of 5000 bytes passes this cap after the head has arrived, so the failure can still
  // report status 200 and the time of the head.
  r.max_response_bytes = 1000;
  const auto out = curl_http_client()->perform(r);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error.kind, HttpError::Kind::kTooLarge);
  EXPECT_EQ(out.error.status, 200);
  EXPECT_TRUE(out.head_after.has_value());
}

TEST(CurlHttpClient, ZeroBudgetFailsAsTimeOutWithoutARequest) {
  FakeChatServer server;
  // Round 0 zeroes the total budget and round 1 the connect budget, on a fresh request each time
  // so that the other keeps its normal value. libcurl's own time-out options read 0 as no limit or
  // as the default, so a zero budget needs handling before it gets there.
  for (auto which : {0, 1}) {
    HttpRequest r = post(server.base_url() + "/", "{}");
    (which == 0 ? r.total_timeout : r.connect_timeout) = 0ms;
    const auto out = curl_http_client()->perform(r);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error.kind, HttpError::Kind::kTimeout);
  }
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(CurlHttpClient, SlowServerHitsTheOverallTimeOut) {
  FakeChatServer server;
  server.push(ScriptedReply::of(200, "late", "text/plain").after(3000ms));
  const auto started = std::chrono::steady_clock::now();
  HttpRequest r = post(server.base_url() + "/", "{}");
  r.total_timeout = 300ms;
  const auto out = curl_http_client()->perform(r);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error.kind, HttpError::Kind::kTimeout);
  // The bound lies between the 300 ms budget and the 3000 ms reply: it leaves room for a slow
  // machine, yet a client that waited for the reply would fail.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms);
}

TEST(CurlHttpClient, TransportFailuresAreReportedWithTheirKind) {
  struct Case {
    const char* what;
    std::string url;
    HttpError::Kind kind;
  };
  // libcurl can handle file and ftp URLs itself where it is built with them, so their refusal has
  // to come from a restriction on schemes. The first case uses a valid URL and fails on
  // connecting.
  const std::vector<Case> cases = {
      {"nothing listening", "http://127.0.0.1:" + std::to_string(RawSocketServer::closed_port()) + "/",
       HttpError::Kind::kConnect},
      {"file scheme", "file:///etc/hostname", HttpError::Kind::kInvalidUrl},
      {"ftp scheme", "ftp://127.0.0.1/x", HttpError::Kind::kInvalidUrl},
  };
  for (const auto& c : cases) {
    HttpRequest r;
    r.url = c.url;
    r.connect_timeout = 800ms;
    r.total_timeout = 2000ms;
    const auto out = curl_http_client()->perform(r);
    ASSERT_FALSE(out.ok()) << c.what;
    EXPECT_EQ(out.error.kind, c.kind) << c.what << ": " << out.error.detail;
    EXPECT_FALSE(out.error.detail.empty()) << c.what;
  }
}

TEST(CurlHttpClient, PeerThatClosesOrTruncatesIsAFailure) {
  RawSocketServer closer({"", 100ms, 0ms});
  HttpRequest r = post(closer.base_url() + "/", "{}");
  const auto closed = curl_http_client()->perform(r);
  EXPECT_FALSE(closed.ok());
  EXPECT_FALSE(closed.head_after.has_value());  // nothing arrived

  FakeChatServer truncating;
  truncating.push(ScriptedReply::of(200, "{\"whole\":true}").closing_mid_body());
  r.url = truncating.base_url() + "/";
  const auto cut = curl_http_client()->perform(r);
  EXPECT_FALSE(cut.ok());
  EXPECT_TRUE(cut.head_after.has_value());  // the head did arrive
  EXPECT_EQ(cut.error.status, 200);
}

// A peer that sent its head and then stalled looked as if nothing had
// arrived: the failure must say the head came, and when.
TEST(CurlHttpClient, StalledPeerAfterTheHeadHitsTheTimeOutWithTheHeadReported) {
  // The head promises 100 body bytes but a single one follows, so the response stays incomplete.
  // The 3000 ms pause outlasts the 1500 ms budget, which makes the time-out end the request.
  RawSocketServer staller({"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{", 100ms, 3000ms});
  HttpRequest r = post(staller.base_url() + "/", "{}");
  r.total_timeout = 1500ms;
  const auto out = curl_http_client()->perform(r);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error.kind, HttpError::Kind::kTimeout);
  EXPECT_EQ(out.error.status, 200);
  ASSERT_TRUE(out.head_after.has_value());
  EXPECT_LT(*out.head_after, 1200ms);  // the head came long before the time-out
}

TEST(CurlHttpClient, HeadTimeExcludesTheBody) {
  // Content-Length 7 matches the seven bytes of the body, which are sent 1500 ms after the head.
  RawSocketServer slow_body({"HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\n", 100ms, 1500ms, "{\"a\":1}"});
  const auto started = std::chrono::steady_clock::now();
  const auto out = curl_http_client()->perform(post(slow_body.base_url() + "/", "{}"));
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(out.ok()) << out.error.detail;
  EXPECT_EQ(out.response->body, "{\"a\":1}");
  ASSERT_TRUE(out.head_after.has_value());
  EXPECT_GE(took, 1500ms);
  // If the head time included the body it would about equal the whole duration; the 1000 ms margin
  // is below the 1500 ms pause, which leaves some 500 ms for delays.
  EXPECT_LT(*out.head_after, took - 1000ms);
}

// A request could not be abandoned: a cancelled job waited out its peer.
TEST(CurlHttpClient, AbandonFlagSendsNothingOrEndsTheRequestOnTheWire) {
  FakeChatServer server;
  server.set_default(ScriptedReply::of(200, "late", "text/plain").after(100s));
  std::atomic<bool> abandon{true};
  HttpRequest r = post(server.base_url() + "/", "{}");
  // Without a total budget the flag is what must end the request, so a time-out cannot pass for an
  // abandoned one.
  r.total_timeout.reset();
  r.abandon = &abandon;
  auto out = curl_http_client()->perform(r);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error.kind, HttpError::Kind::kOther);
  EXPECT_EQ(server.request_count(), 0u);

  abandon = false;
  // The flag is raised once the server has seen the request, so the second run is abandoned on the
  // wire and not before sending. The 60 s limit lets the thread finish even if no request comes,
  // and stays below the 100 s reply.
  std::thread withdraw([&] {
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (server.request_count() == 0 && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(5ms);
    abandon = true;
  });
  out = curl_http_client()->perform(r);
  // Joined before the assertions, since a failing ASSERT returns from the test and destroying a
  // thread that is still joinable terminates the program.
  withdraw.join();
  ASSERT_FALSE(out.ok()) << "the peer's late reply was waited for";
  EXPECT_EQ(out.error.kind, HttpError::Kind::kOther) << out.error.detail;
  EXPECT_EQ(out.error.status, 0);
  EXPECT_EQ(server.request_count(), 1u);
}

TEST(CurlHttpClient, LoopbackNeverGoesThroughAProxy) {
  FakeChatServer server;
  const int dead = RawSocketServer::closed_port();
  // Nothing listens on this port, so a request sent through the proxy would fail instead of
  // reaching the server.
  const std::string proxy = "http://127.0.0.1:" + std::to_string(dead);
  // The user's own no_proxy list must not push loopback through the proxy.
  for (const char* user_list : {"", "intranet.example"}) {
    ::setenv("http_proxy", proxy.c_str(), 1);
    ::setenv("HTTP_PROXY", proxy.c_str(), 1);
    ::setenv("no_proxy", user_list, 1);
    HttpRequest r;
    r.url = server.base_url() + "/direct";
    r.total_timeout = 3000ms;
    // The outcome is kept and the variables are removed before it is asserted, because a failing
    // ASSERT returns at once and would leave the proxy set for later tests.
    const auto out = curl_http_client()->perform(r);
    ::unsetenv("http_proxy");
    ::unsetenv("HTTP_PROXY");
    ::unsetenv("no_proxy");
    ASSERT_TRUE(out.ok()) << user_list << ": " << out.error.detail;
  }
  EXPECT_EQ(server.request_count(), 2u);
}

}  // namespace
}  // namespace common
