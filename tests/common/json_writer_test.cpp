#include "common/json_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/random_doubles.h"

namespace {

using common::json::number_text;

// [SECTION] Numbers

// nlohmann's own float printer wrote 0.523951 as 0.5239509999999999.
TEST(JsonNumberTest, ShortestDigitsInTheRecordLayout) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0.523951, "0.523951"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {2000.0, "2000.0"},
      {-12348875.53, "-12348875.53"},
      {0.1 + 0.2, "0.30000000000000004"},
      {999999999999999.0, "999999999999999.0"},
      {123456789012345.6, "123456789012345.6"},
      {1e15, "1e+15"},
      {1.5e16, "1.5e+16"},
      {1e-4, "0.0001"},
      {0.00012, "0.00012"},
      {1e-5, "1e-05"},
      {-2.5e-7, "-2.5e-07"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {1e100, "1e+100"},
      {inf, "null"},
      {-inf, "null"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
  };
  for (const Case& c : cases) EXPECT_EQ(number_text(c.value), c.text) << c.text;
}

// The significant digits of a number text and its decimal exponent, so that
// texts in different layouts compare by value and length.
struct Digits {
  std::string digits;  // no leading or trailing zeros
  int exponent = 0;    // value = 0.digits × 10^exponent
  bool operator==(const Digits&) const = default;
};

Digits digits_of(const std::string& text) {
  Digits out;
  int point = -1;
  int position = 0;
  bool leading = true;
  int leading_zeros = 0;
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  for (; i < text.size() && text[i] != 'e'; ++i) {
    if (text[i] == '.') {
      point = position;
      continue;
    }
    ++position;
    if (leading && text[i] == '0') {
      ++leading_zeros;
      continue;
    }
    leading = false;
    out.digits.push_back(text[i]);
  }
  if (point < 0) point = position;
  int exponent = 0;
  if (i < text.size())
    std::from_chars(text.data() + i + (text[i + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
  while (!out.digits.empty() && out.digits.back() == '0') out.digits.pop_back();
  out.exponent = out.digits.empty() ? 0 : point - leading_zeros + exponent;
  return out;
}

std::string to_chars_text(double value, std::chars_format format) {
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format);
  return std::string(buffer, result.ptr);
}

std::vector<double> sample_doubles() {
  std::mt19937_64 random(20260305);
  // Any finite bit pattern: every magnitude and both layouts.
  std::vector<double> values = testing_support::random_finite_doubles(random, 40000);
  // Amounts and rates as records hold them: few decimals, where a printer
  // that is not always shortest shows its extra digits.
  for (int i = 0; i < 40000; ++i) {
    const int places = static_cast<int>(random() % 7);
    const auto units = static_cast<double>(random() % 100000000000ULL);
    values.push_back((i % 2 == 0 ? 1.0 : -1.0) * units / std::pow(10.0, places));
  }
  // Around the edges of fixed notation.
  for (const double edge : {1e-4, 1e-5, 1e15, 1e14}) {
    double v = edge;
    for (int i = 0; i < 50; ++i) {
      values.push_back(v);
      v = std::nextafter(v, 0.0);
    }
    v = edge;
    for (int i = 0; i < 50; ++i) values.push_back(v = std::nextafter(v, 1e300));
  }
  return values;
}

TEST(JsonNumberTest, RandomDoublesAreShortestRoundTripAndToCharsText) {
  for (const double value : sample_doubles()) {
    const std::string text = number_text(value);
    SCOPED_TRACE(to_chars_text(value, std::chars_format::scientific));

    // Reads back to the same double, the sign of zero included.
    double back = 0.0;
    const auto read = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(read.ec, std::errc());
    ASSERT_EQ(read.ptr, text.data() + text.size());
    ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(value)) << text;

    // The same text as std::to_chars in the layout of records: fixed from
    // 1e-4 up to below 1e15 (whole values with ".0"), otherwise exponent form.
    const double magnitude = std::fabs(value);
    if (value == 0.0 || (magnitude >= 1e-4 && magnitude < 1e15)) {
      std::string expected = to_chars_text(value, std::chars_format::fixed);
      if (std::trunc(value) == value) expected += ".0";
      ASSERT_EQ(text, expected);
    } else {
      ASSERT_EQ(text, to_chars_text(value, std::chars_format::scientific));
    }

    // Shortest: the digits of the shortest form, and one digit fewer,
    // correctly rounded, no longer reads back.
    const Digits digits = digits_of(text);
    ASSERT_EQ(digits, digits_of(to_chars_text(value, std::chars_format::scientific))) << text;
    if (digits.digits.size() > 1) {
      char shorter[64];
      const int precision = static_cast<int>(digits.digits.size()) - 2;
      const auto written =
          std::to_chars(shorter, shorter + sizeof shorter, value, std::chars_format::scientific, precision);
      double shorter_value = 0.0;
      std::from_chars(shorter, written.ptr, shorter_value);
      ASSERT_NE(shorter_value, value) << text;
    }
  }
}

// [SECTION] Value trees

TEST(JsonDumpTest, TreesWriteTheirNumbersShortest) {
  nlohmann::json plain = {{"b", 0.523951}, {"a", {1.5, -0.0, 1e21, 2000.0}}};
  EXPECT_EQ(common::json::dump(plain), R"({"a":[1.5,-0.0,1e+21,2000.0],"b":0.523951})");
  nlohmann::ordered_json ordered = nlohmann::ordered_json::object();
  ordered["z"] = 0.523951;
  ordered["a"] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(common::json::dump(ordered), R"({"z":0.523951,"a":null})");
}

// Everything but the floating-point numbers keeps the bytes nlohmann writes.
TEST(JsonDumpTest, OtherValuesKeepTheTreeDumpBytes) {
  nlohmann::ordered_json value = nlohmann::ordered_json::object();
  value["text"] = "quote \" backslash \\ slash / \b\f\n\r\t \x01\x1f\x7f 中文 \xef\xbf\xbd";
  value["nul"] = std::string("a\0b", 3);
  value["esc\n\"key\""] = nullptr;
  value["ints"] = {0, -1, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::uint64_t>::max()};
  value["flags"] = {true, false};
  value["empty"] = {nlohmann::ordered_json::array(), nlohmann::ordered_json::object(), ""};
  value["nested"] = {{"x", {{"y", {1, {{"z", "w"}}}}}}};
  value["bytes"] = nlohmann::ordered_json::binary({1, 2, 255});
  value["typed_bytes"] = nlohmann::ordered_json::binary({7}, 42);
  EXPECT_EQ(common::json::dump(value), value.dump());
  const nlohmann::json sorted = nlohmann::json::parse(value.dump());
  EXPECT_EQ(common::json::dump(sorted), sorted.dump());
}

TEST(JsonDumpTest, InvalidUtf8InStringsAndKeysBecomesReplacement) {
  nlohmann::json value = nlohmann::json::object();
  value["k\xff"] = "cut \xf0\x9f\x98";
  EXPECT_EQ(common::json::dump(value), "{\"k\xEF\xBF\xBD\":\"cut \xEF\xBF\xBD\"}");
}

}  // namespace
