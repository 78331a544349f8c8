/*
 * Holds format_fixed and format_signed_fixed to the text that printf's "%.*f" and "%+.*f" give,
 * except that the locale's decimal comma must not show. Rounding and special values are compared
 * with literals, huge and random values with what printf_fixed produces at run time. That
 * reference itself follows LC_NUMERIC, which is process-wide state, so the comparisons need a
 * locale with a decimal dot, and the locale test puts back the setting it found.
 */
#include "common/fixed_point.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/random_doubles.h"

namespace {

using common::format_fixed;
using common::format_signed_fixed;

// glibc's "%.*f" with room for any double: the reference semantics.
std::string printf_fixed(const char* format, double value, int decimals) {
  // With a null buffer of size 0, snprintf just returns the length it needs, without the final
  // NUL: 312 for the largest double with two decimals.
  const int needed = std::snprintf(nullptr, 0, format, decimals, value);
  std::string text(static_cast<std::size_t>(needed), '\0');
  // The extra byte lets snprintf put its NUL on the string's own terminator; with size() alone the
  // last character would be cut.
  std::snprintf(text.data(), text.size() + 1, format, decimals, value);
  return text;
}

// Drafting texts printed through a 64-byte buffer, which cut amounts of 61
// digits and more.
TEST(FixedPointTest, HugeValuesKeepEveryDigit) {
  const double max = std::numeric_limits<double>::max();
  for (const double value : {1e300, -1e300, max, -max, 1e61, 1e22}) {
    SCOPED_TRACE(value);
    for (int decimals = 0; decimals <= 2; ++decimals) {
      const std::string text = format_fixed(value, decimals);
      EXPECT_EQ(text, printf_fixed("%.*f", value, decimals));
      EXPECT_EQ(text.size(), printf_fixed("%.*f", value, decimals).size());
    }
  }
  const std::string text = format_fixed(1e300, 2);
  EXPECT_EQ(text.size(), 301u + 3u);
  EXPECT_EQ(text.substr(0, 17), "10000000000000000");  // 1e300's binary value starts 1.0000000000000000525…e300
  EXPECT_EQ(text.substr(text.size() - 3), ".00");
  EXPECT_EQ(format_fixed(max, 0).size(), 309u);
}

TEST(FixedPointTest, ExactBinaryValueWithTiesToEven) {
  struct Case {
    double value;
    int decimals;
    const char* text;
  };
  // A negative count of decimals acts as 0, so 7.0 with -3 gives "7". printf takes a negative
  // precision as omitted and would print "7.000000", so that row needs a literal.
  const Case cases[] = {
      // clang-format off
      {0.5, 0, "0"},      {1.5, 0, "2"},      {2.5, 0, "2"},       {-2.5, 0, "-2"},
      {0.125, 2, "0.12"}, {0.375, 2, "0.38"}, {-0.125, 2, "-0.12"},
      {2.675, 2, "2.67"},  // binary value 2.67499999…
      {1.005, 2, "1.00"},  // binary value 1.00499999…
      {0.1, 20, "0.10000000000000000555"},
      {-0.0, 2, "-0.00"}, {-0.001, 2, "-0.00"}, {0.0, 0, "0"},
      {5e-324, 2, "0.00"}, {1234567.891, 1, "1234567.9"}, {7.0, -3, "7"},
      // clang-format on
      {std::numeric_limits<double>::infinity(), 2, "inf"},
      {-std::numeric_limits<double>::infinity(), 2, "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), 2, "nan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(format_fixed(c.value, c.decimals), c.text);
  }
}

TEST(FixedPointTest, SignedTextsSignEveryValue) {
  EXPECT_EQ(format_signed_fixed(1.5, 2), "+1.50");
  EXPECT_EQ(format_signed_fixed(-1.5, 2), "-1.50");
  EXPECT_EQ(format_signed_fixed(0.0, 2), "+0.00");
  EXPECT_EQ(format_signed_fixed(-0.0, 1), "-0.0");
  EXPECT_EQ(format_signed_fixed(1e300, 0), printf_fixed("%+.*f", 1e300, 0));
  EXPECT_EQ(format_signed_fixed(std::numeric_limits<double>::infinity(), 2), "+inf");
}

TEST(FixedPointTest, RandomValuesMatchPrintf) {
  std::mt19937_64 random(7);
  std::vector<double> values = testing_support::random_finite_doubles(random, 20000);
  // Amounts with half-cent and half-unit endings, where ties and near-ties lie.
  for (int i = 0; i < 20000; ++i) values.push_back(static_cast<double>(random() % 100000000) / 1000.0 - 50000.0);
  for (const double value : values) {
    for (int decimals = 0; decimals <= 3; ++decimals) {
      ASSERT_EQ(format_fixed(value, decimals), printf_fixed("%.*f", value, decimals)) << value;
      ASSERT_EQ(format_signed_fixed(value, decimals), printf_fixed("%+.*f", value, decimals)) << value;
    }
  }
}

TEST(FixedPointTest, IgnoresTheNumericLocale) {
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // Copied at once, because a later setlocale call may overwrite the text that the returned
  // pointer refers to.
  const std::string saved = previous != nullptr ? previous : "C";
  bool comma_locale = false;
  for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "ru_RU.UTF-8"}) {
    if (std::setlocale(LC_NUMERIC, name) != nullptr) {
      comma_locale = true;
      break;
    }
  }
  if (!comma_locale) GTEST_SKIP() << "no locale with a decimal comma is installed";
  const std::string text = format_fixed(1234.5, 2);
  // Restored after the text is made but before the test ends; a comma left in force would make
  // printf_fixed print "1234,50" in later tests.
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(text, "1234.50");
}

}  // namespace
