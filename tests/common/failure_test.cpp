#include "common/failure.h"

#include <gtest/gtest.h>

#include "support/result_matchers.h"

namespace {

using testing_support::FailsWith;
using testing_support::IsOk;

common::Result<int> parse_positive(int v) {
  if (v <= 0) return common::fail("必须为正数");
  return v;
}

common::Status check_twice(int v) {
  QORV_RETURN_IF_ERROR(parse_positive(v));
  return common::Status::Ok();
}

TEST(Failure, ResultCarriesValueOrMessage) {
  EXPECT_THAT(parse_positive(3), IsOk());
  EXPECT_EQ(*parse_positive(3), 3);
  EXPECT_THAT(parse_positive(0), FailsWith("必须为正数"));
}

TEST(Failure, ReturnIfErrorPassesTheMessageOn) {
  EXPECT_THAT(check_twice(1), IsOk());
  EXPECT_THAT(check_twice(-1), FailsWith("必须为正数"));
}

}  // namespace
