// The credential store: secrets (endpoint tokens, the release-list token) kept
// outside the database, one per account name. Callers take a store by
// reference so tests can hand in an in-memory one.
#pragma once

#include <string>

#include "common/failure.h"

namespace db {

class EndpointCredentialStore {
 public:
  virtual ~EndpointCredentialStore() = default;

  // Returns the secret stored for `account`; fails with the store's own text
  // (it never contains the secret). Safe from the UI thread and job threads.
  virtual common::Result<std::string> get(const std::string& account) const = 0;

  // Stores `secret` for `account`, creating the item or replacing the secret
  // of an existing one. An empty secret is a success that does nothing.
  // Fails with the store's own text (never containing the secret). Safe from
  // the UI thread and job threads.
  virtual common::Status put(const std::string& account, const std::string& secret) const = 0;
};

}  // namespace db
