#include "common/text.h"

#include <gtest/gtest.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

TEST(Text, TrimUsesUnicodeWhiteSpace) {
  struct Case {
    std::string input;
    std::string expected;
  } cases[] = {
      {"", ""},
      {"  abc  ", "abc"},
      {"\u3000项目\u3000", "项目"},        // ideographic space is white space
      {"\u00a0a b\u2029", "a b"},          // inner space kept
      {"\ufeffx\ufeff", "\ufeffx\ufeff"},  // BOM is not white space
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
  // clang-format off
  EXPECT_FALSE(common::is_valid_utf8("a\xff" "b"));
  EXPECT_EQ(common::sanitize_utf8("a\xff" "b"), "a\ufffd" "b");
  // clang-format on
  EXPECT_EQ(common::sanitize_utf8("\xe9\xa1"), "\ufffd");  // truncated sequence
  EXPECT_TRUE(common::is_valid_utf8("\ufffd"));
  EXPECT_EQ(common::code_point_count("\xc0\xaf"), 2u);  // overlong: two bad bytes
}

// A 4-byte sequence cut after 3 bytes (F0 9F 98) has the length of a literal
// U+FFFD and was taken for one, so sanitize_utf8 let it through.
TEST(Text, SequencesCutAfterThreeBytesAreInvalid) {
  struct Case {
    std::string input;
    bool valid;
    std::string sanitized;
  };
  const Case cases[] = {
      {"\xf0\x9f\x98", false, "\ufffd"},
      {"a\xf0\x9f\x98"
       "b",
       false,
       "a\ufffd"
       "b"},
      {"\xf0\x9f\x98\xf0\x9f\x98\x80", false, "\ufffd\U0001F600"},
      {"\xf4\x8f\xbf", false, "\ufffd"},
      {"\xf0\x9f\x98\x80", true, "\U0001F600"},
      {"\xef\xbf\xbd", true, "\ufffd"},
      {"\xe4\xb8\xad\xe6\x96\x87 plain ascii", true, "中文 plain ascii"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(common::is_valid_utf8(c.input), c.valid);
    EXPECT_EQ(common::sanitize_utf8(c.input), c.sanitized);
  }
}

TEST(Text, AsciiCaseFoldingLeavesOtherBytes) {
  EXPECT_EQ(common::ascii_lower("Content-TYPE @[`{ \u00c4\u4e2d"), "content-type @[`{ \u00c4\u4e2d");
  EXPECT_EQ(common::ascii_upper("zip.Docx @[`{ \u00e4"), "ZIP.DOCX @[`{ \u00e4");
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"Retry-After", "retry-after", true}, {"", "", true},
      {"Accept", "Accept-", false},         {"@", "`", false},  // neighbours of the letter ranges
      {"\u00c4", "\u00e4", false},          {"X\u4e2d", "x\u4e2d", true},
  };
  for (const Case& c : cases) EXPECT_EQ(common::iequals_ascii(c.a, c.b), c.equal) << c.a << " ~ " << c.b;
}

TEST(Text, ControlCodePointsAreC0DelAndC1) {
  struct Case {
    char32_t c;
    bool control;
  } cases[] = {
      {0x00, true}, {U'\t', true}, {U'\n', true}, {0x1F, true},  {0x20, false},   {0x7E, false},   {0x7F, true},
      {0x80, true}, {0x85, true},  {0x9F, true},  {0xA0, false}, {0xFFFD, false}, {0x2028, false}, {0x3000, false},
  };
  for (const Case& c : cases) EXPECT_EQ(common::is_control_code_point(c.c), c.control) << static_cast<unsigned>(c.c);
}

// The scan reads bytes, so it also serves names and addresses that need not
// be UTF-8: bad bytes are no control characters, an overlong NUL included.
TEST(Text, ControlScanOnBytes) {
  struct Case {
    std::string text;
    bool control;
    std::size_t first_size;  // control_character_size at 0
  } cases[] = {
      {"", false, 0},
      {"plain \u00a0\u3000", false, 0},
      {std::string("\0", 1), true, 1},
      {"\x1f", true, 1},
      {"\x7f", true, 1},
      {"\xc2\x80", true, 2},
      {"\xc2\x9f", true, 2},
      {"\xc2\xa0", false, 0},
      {"\xc2\x7f", true, 0},      // a cut C2, then DEL
      {"\xc2", false, 0},         // cut at the end
      {"\xe0\xc2\x85", true, 0},  // a bad lead byte before a C1
      {"\xc0\x80", false, 0},     // overlong NUL
      {"caf\xe9", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(common::has_control_character(c.text), c.control);
    if (!c.text.empty()) {
      EXPECT_EQ(common::control_character_size(c.text, 0), c.first_size);
    }
  }
}

TEST(Text, ControlScanAgreesWithDecoding) {
  std::mt19937_64 random(29);
  const unsigned char interesting[] = {0x00, 0x1F, 0x20, 0x7F, 0x80, 0x85, 0x9F, 0xA0, 0xBF, 0xC0,
                                       0xC1, 0xC2, 0xC3, 0xDF, 0xE0, 0xED, 0xF0, 0xF4, 0xFF};
  for (int round = 0; round < 20000; ++round) {
    std::string bytes;
    const std::size_t length = random() % 12;
    for (std::size_t i = 0; i < length; ++i)
      bytes.push_back(static_cast<char>(interesting[random() % sizeof interesting]));
    bool decoded = false;
    for (char32_t c : common::decode_utf8(bytes)) decoded = decoded || common::is_control_code_point(c);
    ASSERT_EQ(common::has_control_character(bytes), decoded) << testing::PrintToString(bytes);
  }
}

// ICU's conversion with U+FFFD for every maximal bad sequence.
struct IcuVerdict {
  bool valid = false;
  std::string sanitized;
};

IcuVerdict icu_convert(const std::string& bytes) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t units = 0;
  int32_t substitutions = 0;
  std::vector<UChar> utf16(bytes.size() + 1);
  u_strFromUTF8WithSub(utf16.data(), static_cast<int32_t>(utf16.size()), &units, bytes.data(),
                       static_cast<int32_t>(bytes.size()), 0xFFFD, &substitutions, &status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  IcuVerdict out;
  out.valid = substitutions == 0;
  std::string utf8(static_cast<std::size_t>(units) * 3 + 1, '\0');
  int32_t length = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(utf8.data(), static_cast<int32_t>(utf8.size()), &length, utf16.data(), units, &status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  utf8.resize(static_cast<std::size_t>(length));
  out.sanitized = std::move(utf8);
  return out;
}

TEST(Text, ValidityAndReplacementAgreeWithIcu) {
  std::mt19937_64 random(17);
  // Bytes that start, continue or break sequences, at every boundary of the
  // lead-byte ranges, mixed with ASCII so that fast ASCII paths are crossed.
  const unsigned char interesting[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0,
                                       0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0,
                                       0xF1, 0xF3, 0xF4, 0xF5, 0xF7, 0xF8, 0xFE, 0xFF};
  const std::string valid_pieces[] = {"a", "ascii run ", "\u00e9", "\u4e2d", "\ufffd", "\U0001F600", "\U0010FFFF"};
  for (int round = 0; round < 30000; ++round) {
    std::string bytes;
    const std::size_t length = random() % 24;
    for (std::size_t i = 0; i < length; ++i) {
      switch (random() % 4) {
        case 0: bytes.push_back(static_cast<char>(random() & 0xFF)); break;
        case 1: bytes.push_back(static_cast<char>(interesting[random() % sizeof interesting])); break;
        case 2: {
          // A valid character, sometimes cut short.
          const std::string& piece = valid_pieces[random() % std::size(valid_pieces)];
          bytes += piece.substr(0, random() % 3 == 0 ? random() % piece.size() : piece.size());
          break;
        }
        default: bytes.push_back(static_cast<char>(0x80 | (random() & 0x3F)));
      }
    }
    SCOPED_TRACE(testing::PrintToString(bytes));
    const IcuVerdict icu = icu_convert(bytes);
    ASSERT_EQ(common::is_valid_utf8(bytes), icu.valid);
    ASSERT_EQ(common::sanitize_utf8(bytes), icu.sanitized);
  }
}

}  // namespace
