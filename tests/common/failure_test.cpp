/*
 * Checks that a Result or Status carries either a value or a message, and that the two macros
 * return early with that message unchanged. Small helpers build on each other: parse_positive
 * feeds boxed, which together with narrowed feeds sum_text, and check_sum turns the outcome into a
 * Status. A failure at the bottom must therefore come out at the top.
 */
#include "common/failure.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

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

template <class To, class From>
common::Result<To> narrowed(From v) {
  // The limit itself passes: 100 is accepted, 101 fails.
  if (v > 100) return common::fail("超出范围");
  return static_cast<To>(v);
}

common::Result<std::unique_ptr<int>> boxed(int v) {
  QORV_ASSIGN_OR_RETURN(const int checked, parse_positive(v));
  return std::make_unique<int>(checked);
}

// Two uses in one scope, a move-only value, an existing variable as the
// target, a comma inside the expression, and a Result of another type.
common::Result<std::string> sum_text(int a, int b) {
  QORV_ASSIGN_OR_RETURN(std::unique_ptr<int> first, boxed(a));
  int second = 0;
  // Assigns to the variable declared above. The comma between the template arguments splits the
  // macro's argument list, and the macro must put it together again.
  QORV_ASSIGN_OR_RETURN(second, narrowed<int, long>(b));
  return std::to_string(*first + second);
}

// A Status-returning caller.
common::Status check_sum(int a, int b) {
  QORV_ASSIGN_OR_RETURN(auto text, sum_text(a, b));
  if (text.empty()) return common::fail("空");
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

TEST(Failure, AssignOrReturnTakesTheValueOrPassesTheFirstFailureOn) {
  EXPECT_EQ(*sum_text(2, 3), "5");
  EXPECT_THAT(check_sum(2, 3), IsOk());
  // The last case breaks both rules: -1 fails in boxed() before narrowed() sees 101, so the
  // message for a number that is not positive wins.
  const struct {
    int a, b;
    const char* failure;
  } failing[] = {{0, 3, "必须为正数"}, {2, 101, "超出范围"}, {-1, 101, "必须为正数"}};
  for (const auto& c : failing) {
    EXPECT_THAT(sum_text(c.a, c.b), FailsWith(c.failure)) << c.a << "," << c.b;
    EXPECT_THAT(check_sum(c.a, c.b), FailsWith(c.failure)) << c.a << "," << c.b;
  }
}

}  // namespace
