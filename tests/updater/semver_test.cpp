/*
 * Pins strict parsing, ordering and the check for a newer remote version with tables of cases. The
 * parser turns down a `v` prefix and outer blanks, while compare_semver_newer() accepts both and
 * answers false for text such as `latest`. The parser's result must hold a value before it goes to
 * compare_semver().
 */
#include "updater/semver.h"

#include <gtest/gtest.h>

namespace updater {
namespace {

// The last row has 20 digits, more than 64 bits can hold (at most 18446744073709551615), so an
// overflowing number must give no value instead of a wrapped one.
TEST(SemVerTest, ParsesOnlyStrictVersions) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      // clang-format off
      {"2.3.0", true},         {"0.0.0", true},           {"10.20.30", true},
      {"1.0.0-alpha.1", true}, {"1.0.0-0.3.7", true},     {"1.0.0+build.007", true},
      {"1.0.0-rc.1+b.2", true}, {"1.0.0-x-y-z.--", true},
      {"v2.3.0", false},       {" 2.3.0", false},         {"2.3", false},
      {"2.3.0.1", false},      {"02.3.0", false},         {"2.03.0", false},
      {"1.0.0-01", false},     {"1.0.0-", false},         {"1.0.0+", false},
      {"1.0.0-a..b", false},   {"1.0.0-a_b", false},      {"", false},
      // clang-format on
      {"99999999999999999999.0.0", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_semver(c.text).has_value(), c.valid) << c.text;
  }
}

// Numeric parts compare as numbers: beta.2 < beta.11 and +2 < +10, which text order would reverse.
// A number ranks below a word, hence +10 < +a.
TEST(SemVerTest, OrdersAsTheStandardWithBuildMetadataLast) {
  // Each version is strictly below the next.
  const char* ascending[] = {
      "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
      "1.0.0",       "1.0.0+1",       "1.0.0+2",          "1.0.0+10",   "1.0.0+a",      "1.0.1",         "1.2.0",
      "2.0.0",
  };
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = parse_semver(ascending[i]);
    auto b = parse_semver(ascending[i + 1]);
    // Stops the test here, since the next lines dereference both optionals.
    ASSERT_TRUE(a && b) << ascending[i] << " / " << ascending[i + 1];
    EXPECT_EQ(compare_semver(*a, *b), std::strong_ordering::less) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_EQ(compare_semver(*b, *a), std::strong_ordering::greater);
  }
}

// The rows fit a running version of 2.3.0; raising it to 2.4.0, for example, would break the first
// row.
TEST(SemVerTest, NewerThanRunningVersion) {
  struct Case {
    const char* remote;
    bool newer;
  } cases[] = {
      {"v2.4.0", true},   {"2.4.0", true},   {"  v2.3.1 ", true}, {"vv2.3.1", true}, {"2.3.1-beta", true},
      {"2.3.0+b1", true}, {"2.3.0", false},  {"v2.3.0", false},   {"2.2.9", false},  {"2.3.0-rc.1", false},
      {"V2.4.0", false},  {"latest", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(compare_semver_newer(c.remote), c.newer) << c.remote;
}

}  // namespace
}  // namespace updater
