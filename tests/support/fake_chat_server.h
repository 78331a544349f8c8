// Loopback test peers for HTTP clients (header-only).
//
//   FakeChatServer  cpp-httplib on 127.0.0.1 at an ephemeral port. Records
//                   every request (method, path, headers, body) and answers
//                   from a script, one scripted reply per request in order,
//                   then the default reply. Bounded: after max_requests it
//                   answers 503, after max_lifetime it stops by itself; the
//                   destructor (or stop()) ends it, and a scripted delay is
//                   cut short by stopping.
//   RawSocketServer one-connection-at-a-time raw TCP peer for the cases an
//                   HTTP library cannot script: close without a reply, stall,
//                   or send fixed bytes.
//
// Link with cpp-httplib (pkg-config "cpp-httplib").
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "support/loopback_http_server.h"

namespace testing_support {

// A chat-completions reply body with the given message content.
inline std::string chat_reply_body(const std::string& content) {
  std::string escaped;
  for (char c : content) {
    switch (c) {
      case '"': escaped += "\\\""; break;
      case '\\': escaped += "\\\\"; break;
      case '\n': escaped += "\\n"; break;
      case '\r': escaped += "\\r"; break;
      case '\t': escaped += "\\t"; break;
      default: escaped += c;
    }
  }
  return "{\"choices\":[{\"message\":{\"role\":\"assistant\",\"content\":\"" + escaped + "\"}}]}";
}

class FakeChatServer : public LoopbackHttpServer {
 public:
  explicit FakeChatServer(std::size_t max_requests = 64, std::chrono::seconds max_lifetime = std::chrono::seconds(120))
      : max_requests_(max_requests) {
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
    server_.Get(".*", handler);
    server_.Post(".*", handler);
    server_.Put(".*", handler);
    server_.Delete(".*", handler);
    listen();
    watchdog_ = std::thread([this, max_lifetime] {
      std::unique_lock<std::mutex> lock(mu_);
      if (!wake_.wait_for(lock, max_lifetime, [this] { return stopping_; })) {
        stopping_ = true;
        lock.unlock();
        wake_.notify_all();
        server_.stop();
      }
    });
  }
  ~FakeChatServer() { stop(); }
  FakeChatServer(const FakeChatServer&) = delete;
  FakeChatServer& operator=(const FakeChatServer&) = delete;

  void push(ScriptedReply reply) {
    std::lock_guard<std::mutex> lock(mu_);
    script_.push_back(std::move(reply));
  }
  void set_default(ScriptedReply reply) {
    std::lock_guard<std::mutex> lock(mu_);
    default_ = std::move(reply);
  }
  std::vector<RecordedRequest> requests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
  }
  std::size_t request_count() const {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_.size();
  }

  void stop() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stopping_ = true;
    }
    wake_.notify_all();
    stop_listening();
    if (watchdog_.joinable()) watchdog_.join();
  }

 private:
  void handle(const httplib::Request& req, httplib::Response& res) {
    ScriptedReply reply;
    {
      std::lock_guard<std::mutex> lock(mu_);
      requests_.push_back(record_request(req, req.path));
      if (requests_.size() > max_requests_) {
        res.status = 503;
        return;
      }
      if (!script_.empty()) {
        reply = std::move(script_.front());
        script_.pop_front();
      } else {
        reply = default_;
      }
    }
    if (reply.delay.count() > 0) {
      std::unique_lock<std::mutex> lock(mu_);
      wake_.wait_for(lock, reply.delay, [this] { return stopping_; });
    }
    write_reply(reply, res);
  }

  std::thread watchdog_;
  const std::size_t max_requests_;
  mutable std::mutex mu_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::deque<ScriptedReply> script_;
  ScriptedReply default_ = ScriptedReply::of(200, chat_reply_body("ok"));
  std::vector<RecordedRequest> requests_;
};

// A raw TCP peer on 127.0.0.1. Each accepted connection (at most
// max_connections) reads what arrives within read_window, then writes
// `reply` (may be empty), waits `stall` (cut short by stop), writes `tail`
// (may be empty) and closes.
class RawSocketServer {
 public:
  struct Behaviour {
    Behaviour(std::string reply_bytes, std::chrono::milliseconds read = std::chrono::milliseconds(200),
              std::chrono::milliseconds stall_for = std::chrono::milliseconds(0), std::string tail_bytes = {})
        : reply(std::move(reply_bytes)), read_window(read), stall(stall_for), tail(std::move(tail_bytes)) {}
    std::string reply;
    std::chrono::milliseconds read_window;
    std::chrono::milliseconds stall;
    std::string tail;
  };

  explicit RawSocketServer(Behaviour behaviour, int max_connections = 8)
      : behaviour_(std::move(behaviour)), max_connections_(max_connections) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) fail_set_up(fd_, "socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) fail_set_up(fd_, "bind");
    if (::listen(fd_, 8) != 0) fail_set_up(fd_, "listen");
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { loop(); });
  }
  ~RawSocketServer() { stop(); }
  RawSocketServer(const RawSocketServer&) = delete;
  RawSocketServer& operator=(const RawSocketServer&) = delete;

  int port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int connections() const { return connections_.load(); }

  void stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  // A loopback port with nothing listening on it (bound, then released).
  static int closed_port() {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) fail_set_up(s, "socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) fail_set_up(s, "bind");
    socklen_t len = sizeof addr;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(s);
    return ntohs(addr.sin_port);
  }

 private:
  // A peer that cannot listen fails the test that makes it, here, rather
  // than later as a client's puzzling timeout or refusal.
  [[noreturn]] static void fail_set_up(int fd, const char* step) {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    throw std::system_error(error, std::generic_category(), std::string("raw socket peer: ") + step);
  }

  bool wait_readable(int fd, std::chrono::milliseconds window) {
    const auto end = std::chrono::steady_clock::now() + window;
    while (!stopping_) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd, POLLIN, 0};
      const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 20)));
      if (r > 0) return true;
    }
    return false;
  }

  void loop() {
    while (!stopping_ && connections_ < max_connections_) {
      if (!wait_readable(fd_, std::chrono::milliseconds(60000))) continue;
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      ++connections_;
      char buf[4096];
      while (wait_readable(c, behaviour_.read_window)) {
        if (::read(c, buf, sizeof buf) <= 0) break;
      }
      if (!behaviour_.reply.empty()) {
        ssize_t ignored = ::write(c, behaviour_.reply.data(), behaviour_.reply.size());
        (void)ignored;
      }
      const auto end = std::chrono::steady_clock::now() + behaviour_.stall;
      while (!stopping_ && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (!stopping_ && !behaviour_.tail.empty()) {
        ssize_t ignored = ::write(c, behaviour_.tail.data(), behaviour_.tail.size());
        (void)ignored;
      }
      ::close(c);
    }
  }

  Behaviour behaviour_;
  const int max_connections_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

}  // namespace testing_support
