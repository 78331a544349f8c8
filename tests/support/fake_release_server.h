// A loopback release peer for the self-update tests (header-only):
// cpp-httplib on 127.0.0.1 at an ephemeral port that answers GET requests
// from a table of routes keyed by request target (path and query, exactly as
// sent); an unknown target gets 404. Every request is recorded (its `path`
// holds the full target). Bounded: after max_requests it answers 503.
//
// Link with cpp-httplib (pkg-config "cpp-httplib").
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/loopback_http_server.h"

namespace testing_support {

class FakeReleaseServer : public LoopbackHttpServer {
 public:
  explicit FakeReleaseServer(std::size_t max_requests = 256) : max_requests_(max_requests) {
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
    listen();
  }
  ~FakeReleaseServer() { stop(); }
  FakeReleaseServer(const FakeReleaseServer&) = delete;
  FakeReleaseServer& operator=(const FakeReleaseServer&) = delete;

  // "http://127.0.0.1:PORT" + target.
  std::string url(const std::string& target = "") const { return url_on("127.0.0.1", target); }
  // The same server under another loopback host name, e.g. "localhost".
  std::string url_on(const std::string& host, const std::string& target = "") const {
    return "http://" + host + ":" + std::to_string(port()) + target;
  }

  void route(const std::string& target, ScriptedReply reply) {
    std::lock_guard<std::mutex> lock(mu_);
    routes_[target] = std::move(reply);
  }
  // A 302 to `location`.
  void redirect(const std::string& target, const std::string& location) {
    route(target, ScriptedReply::of(302, "", "text/plain").with_header("Location", location));
  }

  std::vector<RecordedRequest> requests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
  }
  // The recorded requests for one target.
  std::vector<RecordedRequest> requests_for(const std::string& target) const {
    std::vector<RecordedRequest> out;
    for (auto& r : requests()) {
      if (r.path == target) out.push_back(r);
    }
    return out;
  }

  void stop() { stop_listening(); }

 private:
  void handle(const httplib::Request& req, httplib::Response& res) {
    ScriptedReply reply = ScriptedReply::of(404, "{\"message\":\"Not Found\"}");
    {
      std::lock_guard<std::mutex> lock(mu_);
      requests_.push_back(record_request(req, req.target));
      if (requests_.size() > max_requests_) {
        res.status = 503;
        return;
      }
      auto it = routes_.find(req.target);
      if (it != routes_.end()) reply = it->second;
    }
    write_reply(reply, res);
  }

  const std::size_t max_requests_;
  mutable std::mutex mu_;
  std::map<std::string, ScriptedReply> routes_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace testing_support
