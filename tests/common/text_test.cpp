#include "common/text.h"

#include <gtest/gtest.h>

namespace {

TEST(Text, TrimUsesUnicodeWhiteSpace) {
  struct Case {
    std::string input;
    std::string expected;
  } cases[] = {
      {"", ""},
      {"  abc  ", "abc"},
      {"\u3000项目\u3000", "项目"},           // ideographic space is white space
      {"\u00a0a b\u2029", "a b"},            // inner space kept
      {"\ufeffx\ufeff", "\ufeffx\ufeff"},    // BOM is not white space
      {"\t\n\r \u0085", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(common::trim(c.input), c.expected) << c.input;
}

TEST(Text, BlankAndCounts) {
  EXPECT_TRUE(common::is_blank(" \u3000\t"));
  EXPECT_FALSE(common::is_blank(" x "));
  EXPECT_EQ(common::code_point_count("项目a"), 3u);
  EXPECT_EQ(common::take_code_points("项目abc", 3), "项目a");
  EXPECT_EQ(common::take_code_points("ab", 5), "ab");
}

TEST(Text, InvalidUtf8BecomesReplacement) {
  EXPECT_FALSE(common::is_valid_utf8("a\xff" "b"));
  EXPECT_EQ(common::sanitize_utf8("a\xff" "b"), "a\ufffd" "b");
  EXPECT_EQ(common::sanitize_utf8("\xe9\xa1"), "\ufffd");  // truncated sequence
  EXPECT_TRUE(common::is_valid_utf8("\ufffd"));
  EXPECT_EQ(common::code_point_count("\xc0\xaf"), 2u);      // overlong: two bad bytes
}

}  // namespace
