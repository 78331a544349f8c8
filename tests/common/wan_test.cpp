/*
 * Checks format_wan and the two conversions between yuan and 万, which is 10,000 yuan. Number texts
 * are compared with what snprintf prints for the divided amount; Display texts must equal the same
 * digits once their commas are removed, followed by the unit. A fixed table pins ties, signed
 * zeros and values that are not finite, and seeded random doubles then cover the wide range.
 */
#include "common/wan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "support/random_doubles.h"

namespace {

using common::format_wan;
using common::WanText;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMax = std::numeric_limits<double>::max();

// glibc's "%.*f" of the amount in 万: what the number texts promise.
std::string printf_wan(double yuan, int decimals) {
  const double wan = yuan / 10000.0;
  // The first call has no buffer and just counts the characters. A fixed buffer would not do,
  // since 1e300 yuan already needs 299 of them.
  const int needed = std::snprintf(nullptr, 0, "%.*f", decimals, wan);
  std::string text(static_cast<std::size_t>(needed), '\0');
  // The size includes the terminating NUL, which lands on the string's own terminator.
  std::snprintf(text.data(), text.size() + 1, "%.*f", decimals, wan);
  return text;
}

std::string without_commas(std::string text) {
  std::erase(text, ',');
  return text;
}

// The texts the pages, the services and the data agent have always shown.
TEST(WanTextTest, EdgeValues) {
  // One amount in four forms: 123456789 yuan is 12345.6789 万, so two places give .68, one gives .7
  // and none rounds up to 12346. Display adds commas and the unit, and replaces infinities and NaN
  // by a message, while Number spells them as printf does.
  struct Case {
    double yuan;
    const char* display;  // Display, two places
    const char* two;      // Number, two places
    const char* one;      // Number, one place
    const char* none;     // Number, no places
  } cases[] = {
      {0.0, "0.00 万", "0.00", "0.0", "0"},
      {-0.0, "-0.00 万", "-0.00", "-0.0", "-0"},
      {5e-324, "0.00 万", "0.00", "0.0", "0"},
      {-1e-9, "-0.00 万", "-0.00", "-0.0", "-0"},
      {49.0, "0.00 万", "0.00", "0.0", "0"},
      // 0.005, 0.015, 0.025 万 as doubles lie above, below and above the tie.
      {50.0, "0.01 万", "0.01", "0.0", "0"},
      {150.0, "0.01 万", "0.01", "0.0", "0"},
      {250.0, "0.03 万", "0.03", "0.0", "0"},
      {-250.0, "-0.03 万", "-0.03", "-0.0", "-0"},
      {500.0, "0.05 万", "0.05", "0.1", "0"},
      {2500.0, "0.25 万", "0.25", "0.2", "0"},  // one place: tie to even
      {5000.0, "0.50 万", "0.50", "0.5", "0"},
      {15000.0, "1.50 万", "1.50", "1.5", "2"},
      {25000.0, "2.50 万", "2.50", "2.5", "2"},
      {99995.0, "10.00 万", "10.00", "10.0", "10"},
      {10000000.0, "1,000.00 万", "1000.00", "1000.0", "1000"},
      {105000000.0, "10,500.00 万", "10500.00", "10500.0", "10500"},
      {123456789.0, "12,345.68 万", "12345.68", "12345.7", "12346"},
      {-123456789.0, "-12,345.68 万", "-12345.68", "-12345.7", "-12346"},
      {999999999.99, "100,000.00 万", "100000.00", "100000.0", "100000"},
      {1e22, "1,000,000,000,000,000,000.00 万", "1000000000000000000.00", "1000000000000000000.0",
       "1000000000000000000"},
      {kInf, "— 金额无效", "inf", "inf", "inf"},
      {-kInf, "— 金额无效", "-inf", "-inf", "-inf"},
      {std::nan(""), "— 金额无效", "nan", "nan", "nan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yuan);
    EXPECT_EQ(format_wan(c.yuan, 2, WanText::Display), c.display);
    EXPECT_EQ(format_wan(c.yuan), c.two);
    EXPECT_EQ(format_wan(c.yuan, 1), c.one);
    EXPECT_EQ(format_wan(c.yuan, 0), c.none);
  }
  // A negative number of places counts as zero.
  EXPECT_EQ(format_wan(123456789.0, -3), "12346");
  EXPECT_EQ(format_wan(123456789.0, 0, WanText::Display), "12,346 万");
}

// Amounts of 300 digits keep every digit, grouped by three.
TEST(WanTextTest, HugeAmountsKeepEveryDigit) {
  for (const double yuan : {1e300, -1e300, kMax, -kMax}) {
    SCOPED_TRACE(yuan);
    const std::string number = format_wan(yuan);
    EXPECT_EQ(number, printf_wan(yuan, 2));
    const std::string display = format_wan(yuan, 2, WanText::Display);
    EXPECT_EQ(without_commas(display), number + " 万");
    // Skips the minus sign, so that the loop starts at the first digit.
    const std::size_t start = yuan < 0 ? 1 : 0;
    const std::size_t point = display.find('.');
    ASSERT_NE(point, std::string::npos);
    for (std::size_t i = start; i < point; ++i) {
      // Leftwards from the point, three digits and a comma take four characters. In "1,000.00" the
      // point is at 5 and the comma at 1, a distance of 4.
      EXPECT_EQ(display[i] == ',', (point - i) % 4 == 0) << i;
    }
  }
  // The nearest double to 1e300 / 1e4 lies just below 1e296.
  EXPECT_EQ(format_wan(1e300, 2, WanText::Display).substr(0, 26), "99,999,999,999,999,998,134");
  EXPECT_EQ(format_wan(1e300).size(), 296u + 3u) << "296 integer digits, the point, two places";
}

TEST(WanTextTest, NumberIsPrintfOfTheAmountInWan) {
  std::mt19937_64 random(25);
  for (const double yuan : testing_support::random_finite_doubles(random, 20000)) {
    for (int decimals = 0; decimals <= 2; ++decimals) {
      ASSERT_EQ(format_wan(yuan, decimals), printf_wan(yuan, decimals)) << yuan << " " << decimals;
    }
    const std::string display = format_wan(yuan, 2, WanText::Display);
    ASSERT_EQ(without_commas(display), printf_wan(yuan, 2) + " 万") << yuan;
  }
}

TEST(WanConversionTest, OneDivisionOrProduct) {
  // As static assertions these also require both conversions to work in constant expressions.
  static_assert(common::yuan_to_wan(105000000.0) == 10500.0);
  static_assert(common::wan_to_yuan(10500.0) == 105000000.0);
  EXPECT_EQ(common::yuan_to_wan(1.0), 0.0001);
  // Needs signbit, because -0.0 == 0.0 would let a lost sign pass.
  EXPECT_TRUE(std::signbit(common::yuan_to_wan(-0.0)));
  EXPECT_TRUE(std::isnan(common::yuan_to_wan(std::nan(""))));
  EXPECT_TRUE(std::isnan(common::wan_to_yuan(std::nan(""))));
  EXPECT_EQ(common::wan_to_yuan(-kInf), -kInf);
  // The product would be 1e312, while the largest double is about 1.8e308.
  EXPECT_EQ(common::wan_to_yuan(1e308), kInf) << "too large for a double";
  EXPECT_EQ(common::yuan_to_wan(kMax), kMax / 10000.0);
  EXPECT_EQ(common::yuan_to_wan(5e-324), 0.0) << "below the smallest double";
  // A product by 0.0001 would differ from the division in the last place.
  std::mt19937_64 random(10000);
  // Compared exactly, with no tolerance. Products that overflow are infinite on both sides and
  // still compare equal.
  for (const double v : testing_support::random_finite_doubles(random, 20000)) {
    ASSERT_EQ(common::yuan_to_wan(v), v / 10000.0) << v;
    ASSERT_EQ(common::wan_to_yuan(v), v * 10000.0) << v;
  }
}

}  // namespace
