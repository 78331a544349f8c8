// An in-memory credential store for tests: keeps secrets in a map, counts
// calls, and can be told to fail every get, every put, or the puts after the
// first N. Safe to use from several threads.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "db/credential_store.h"

namespace testing_support {

class MemoryCredentialStore final : public db::EndpointCredentialStore {
 public:
  // A missing account fails like the real store does for a missing item.
  common::Result<std::string> get(const std::string& account) const override {
    std::lock_guard lock(mutex_);
    ++gets_;
    if (get_failure_) return common::fail(*get_failure_);
    auto it = items_.find(account);
    if (it == items_.end()) return common::fail("Keychain 凭证缺失/访问受限：" + account);
    return it->second;
  }

  common::Status put(const std::string& account, const std::string& secret) const override {
    std::lock_guard lock(mutex_);
    if (secret.empty()) return common::Status::Ok();
    ++puts_;
    if (put_failure_ && puts_ > puts_before_failure_) return common::fail(*put_failure_);
    items_[account] = secret;
    return common::Status::Ok();
  }

  // Every later get fails with `message`.
  void fail_gets(std::string message) {
    std::lock_guard lock(mutex_);
    get_failure_ = std::move(message);
  }
  // Every later non-empty put fails with `message` once `succeed_first` puts
  // (counted from the store's creation) have gone through.
  void fail_puts(std::string message, std::size_t succeed_first = 0) {
    std::lock_guard lock(mutex_);
    put_failure_ = std::move(message);
    puts_before_failure_ = succeed_first;
  }
  void clear_failures() {
    std::lock_guard lock(mutex_);
    get_failure_.reset();
    put_failure_.reset();
  }

  // Seeds an item without counting a put.
  void set(const std::string& account, const std::string& secret) {
    std::lock_guard lock(mutex_);
    items_[account] = secret;
  }
  std::optional<std::string> secret(const std::string& account) const {
    std::lock_guard lock(mutex_);
    auto it = items_.find(account);
    if (it == items_.end()) return std::nullopt;
    return it->second;
  }
  std::map<std::string, std::string> items() const {
    std::lock_guard lock(mutex_);
    return items_;
  }
  // Non-empty puts attempted (failed ones included) and gets attempted.
  std::size_t put_count() const {
    std::lock_guard lock(mutex_);
    return puts_;
  }
  std::size_t get_count() const {
    std::lock_guard lock(mutex_);
    return gets_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::map<std::string, std::string> items_;
  mutable std::size_t puts_ = 0;
  mutable std::size_t gets_ = 0;
  std::optional<std::string> get_failure_;
  std::optional<std::string> put_failure_;
  std::size_t puts_before_failure_ = 0;
};

}  // namespace testing_support
