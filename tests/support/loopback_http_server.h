// The head both loopback HTTP peers share (header-only): the scripted reply
// and the recorded request, and cpp-httplib on 127.0.0.1 at an ephemeral port
// with one request per connection, 5 s socket timeouts and its own thread.
//
// Link with cpp-httplib (pkg-config "cpp-httplib").
#pragma once

#include <httplib.h>

#include <cctype>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/wait_until.h"

namespace testing_support {

struct ScriptedReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::chrono::milliseconds delay{0};  // before the reply is written
  // Sends the head with the full Content-Length, then closes the
  // connection before any body byte.
  bool close_mid_body = false;
  std::vector<std::pair<std::string, std::string>> headers;  // extra reply headers

  static ScriptedReply of(int status, std::string body, std::string content_type = "application/json") {
    ScriptedReply r;
    r.status = status;
    r.body = std::move(body);
    r.content_type = std::move(content_type);
    return r;
  }
  // clang-format off
  ScriptedReply& after(std::chrono::milliseconds d) { delay = d; return *this; }
  ScriptedReply& closing_mid_body() { close_mid_body = true; return *this; }
  // clang-format on
  ScriptedReply& with_header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
  }
};

struct RecordedRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;  // as received
  std::string body;

  // The first value of a header (name compared without letter case).
  std::optional<std::string> header(const std::string& name) const {
    for (const auto& [k, v] : headers)
      if (same_name(k, name)) return v;
    return std::nullopt;
  }
  static bool same_name(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
        return false;
    return true;
  }
};

// What a peer records of a request: `path` as the peer keys it, the headers
// as received less the socket addresses httplib adds as pseudo headers.
inline RecordedRequest record_request(const httplib::Request& req, std::string path) {
  RecordedRequest rec{req.method, std::move(path), {}, req.body};
  for (const auto& [k, v] : req.headers) {
    if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
    rec.headers.emplace_back(k, v);
  }
  return rec;
}

// Writes the reply's status, headers and body (after its delay, which the
// peer waits out itself).
inline void write_reply(const ScriptedReply& reply, httplib::Response& res) {
  res.status = reply.status;
  for (const auto& [k, v] : reply.headers) res.set_header(k, v);
  if (reply.close_mid_body) {
    const std::size_t length = reply.body.empty() ? 16 : reply.body.size();
    res.set_content_provider(length, reply.content_type,
                             [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
    return;
  }
  res.set_content(reply.body, reply.content_type);
}

class LoopbackHttpServer {
 public:
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT"
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 protected:
  LoopbackHttpServer() {
    server_.set_keep_alive_max_count(1);
    server_.set_read_timeout(std::chrono::seconds(5));
    server_.set_write_timeout(std::chrono::seconds(5));
  }
  // A peer stops in its own destructor already: its handlers use its members.
  ~LoopbackHttpServer() { stop_listening(); }

  // Binds, starts the listening thread and returns once it serves; the
  // peer's handlers are registered on server_ before.
  void listen() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // A peer that cannot listen fails the test that wanted it, by name.
    EXPECT_TRUE(testing_support::wait_until([this] { return server_.is_running(); }, "the loopback peer to listen"));
  }
  void stop_listening() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  httplib::Server server_;

 private:
  std::thread thread_;
  int port_ = -1;
};

}  // namespace testing_support
