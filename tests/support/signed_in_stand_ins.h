// Stand-ins for the account and the credential store where neither is what
// runs: an account that is always signed in, and a store that holds no
// token (the built-in endpoint rows hold none, so nothing reaches the
// system store).
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "common/failure.h"
#include "db/credential_store.h"
#include "main/shell/seams.h"

namespace test_support {

class SignedInAccount final : public app::LocalAccount {
 public:
  app::AccountState state() const override { return app::AccountState::SignedIn; }
  const std::string& message() const override { return message_; }
  void set_message(std::string text) override { message_ = std::move(text); }
  std::optional<std::string> username() const override { return std::string("admin"); }
  common::Status sign_in(const std::string&, const std::string&) override { return common::Status::Ok(); }
  common::Status setup(const std::string&, const std::string&) override { return common::Status::Ok(); }
  common::Status change_password(const std::string&, const std::string&) override { return common::Status::Ok(); }
  void lock() override {}

 private:
  std::string message_;
};

class NoCredentials final : public db::EndpointCredentialStore {
 public:
  common::Result<std::string> get(const std::string& account) const override {
    return common::fail("凭证缺失：" + account);
  }
  common::Status put(const std::string&, const std::string&) const override { return common::Status::Ok(); }
};

}  // namespace test_support
