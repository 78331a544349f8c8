// The real credential store. The system calls it the Keychain; here it is
// backed by the desktop Secret Service (libsecret): generic items of one
// service, told apart by their account.
#pragma once

#include <string>

#include "db/credential_store.h"

namespace db {

inline constexpr const char kCredentialService[] = "qorv-tax-planner";

class MacKeychain final : public EndpointCredentialStore {
 public:
  // `service` names the items' service attribute; tests pass their own so
  // they never touch the application's items.
  explicit MacKeychain(std::string service = kCredentialService);

  // Returns the stored secret (invalid UTF-8 replaced by U+FFFD, every
  // trailing CR/LF removed). Fails with "读取 macOS Keychain 失败：{}" when the
  // Secret Service cannot be reached or answers with an error, and with
  // "Keychain 凭证缺失/访问受限：{account}" when no item matches. Blocks on
  // the session bus; safe from the UI thread and job threads.
  common::Result<std::string> get(const std::string& account) const override;

  // Creates or replaces the item; an empty secret succeeds without touching
  // the store. Fails with "写 macOS Keychain 失败：{}" when the service
  // answers with an error, or "Keychain 写入失败，退出码 None；保留原有数据库记录不变"
  // when it refuses without one. Safe from the UI thread and job threads.
  common::Status put(const std::string& account, const std::string& secret) const override;

 private:
  std::string service_;
};

}  // namespace db
