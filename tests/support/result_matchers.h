// gMock matchers for common::Result and common::Status.
#pragma once

#include <gmock/gmock.h>

#include <string>

#include "common/failure.h"

namespace testing_support {

// Needs only ok() and error(), so one matcher serves both Result and Status; a mismatch reports
// the error text.
MATCHER(IsOk, "succeeds") {
  if (arg.ok()) return true;
  *result_listener << "failed with \"" << arg.error() << "\"";
  return false;
}

MATCHER_P(FailsWith, message, "fails with \"" + std::string(message) + "\"") {
  if (arg.ok()) {
    *result_listener << "succeeded";
    return false;
  }
  *result_listener << "failed with \"" << arg.error() << "\"";
  // The whole text must be equal: "timeout" does not match "timeout: 5 s".
  return arg.error() == std::string(message);
}

MATCHER_P(FailsContaining, part, "fails with a text containing \"" + std::string(part) + "\"") {
  if (arg.ok()) {
    *result_listener << "succeeded";
    return false;
  }
  *result_listener << "failed with \"" << arg.error() << "\"";
  // An empty `part` is found at position 0, so any failure matches.
  return arg.error().find(std::string(part)) != std::string::npos;
}

}  // namespace testing_support
