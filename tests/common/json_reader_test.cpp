/*
 * Pins how JSON text and value trees become C++ records, and the exact wording and position of the
 * failures. Parsing yields a Node that keeps repeated keys in text order; read_value overloads
 * turn nodes into values, with a RecordReader for structs and an EnumCodec for enums. read_text
 * goes from text to a record and reports line and column, while read_tree starts from a nlohmann
 * tree and has no positions to give. The probe types exist to exercise that machinery, and the
 * last tests cover writing and the depth limit.
 */
#include "common/json_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "support/result_matchers.h"

namespace probe {

// A small record exercising every field kind of the machinery.
enum class Colour { Red, DarkBlue };

// The optional weight may be missing or null in an object, and flag may be missing because its
// field is marked with a default. Absent name, count, colour or tags is a failure.
struct Item {
  std::string name;
  std::uint32_t count = 0;
  std::optional<double> weight;
  Colour colour = Colour::Red;
  std::vector<std::string> tags;
  bool flag = false;  // defaulted
  bool operator==(const Item&) const = default;
};

const common::json::EnumCodec<Colour> kColours{{Colour::Red, "red"}, {Colour::DarkBlue, "dark_blue"}};

// This overload sits in the enum's own namespace, where argument-dependent lookup finds it from
// code in common::json that reads a Colour field.
common::Status read_value(const common::json::Node& node, Colour& out) { return kColours.read(node, out); }

common::Status read_value(const common::json::Node& node, Item& out) {
  namespace json = common::json;
  // Built on the first call and reused afterwards. The order of the fields matters: it is the
  // order of elements in the array form, and it decides which missing field is named first. A
  // field moved here changes both.
  static const json::RecordReader<Item> reader(
      "Item", {json::field("name", &Item::name), json::field("count", &Item::count),
               json::field("weight", &Item::weight), json::field("colour", &Item::colour),
               json::field("tags", &Item::tags), json::field("flag", &Item::flag).with_default()});
  return reader.read(node, out);
}

// Holds records inside a list, so that a failure has to travel up through two levels of readers.
struct Box {
  std::vector<Item> items;
};

common::Status read_value(const common::json::Node& node, Box& out) {
  static const common::json::RecordReader<Box> reader("Box", {common::json::field("items", &Box::items)});
  return reader.read(node, out);
}

}  // namespace probe

namespace {

using common::json::read_text;
using common::json::read_tree;
using testing_support::FailsWith;
using testing_support::IsOk;

struct TextCase {
  const char* label;
  const char* text;
  const char* failure;  // nullptr: reads
};

class ItemTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(ItemTextTest, ReadsOrFailsWithText) {
  const TextCase& c = GetParam();
  auto item = read_text<probe::Item>(c.text);
  if (c.failure == nullptr) {
    EXPECT_THAT(item, IsOk());
  } else {
    EXPECT_THAT(item, FailsWith(c.failure));
  }
}

// Columns count from 1 and mostly name the last character of the offending token: in {"count":-1
// the key and colon end at column 9, so -1 ends at 11. A missing field is known at the closing
// brace, hence column 26 for the case with 26 characters. Syntax comes before content:
// {"name":"a"} x lacks fields too, yet the x at column 14 is what gets reported. In the array form
// a defaulted tail may be left out, but an optional element needs its place, if with null.
INSTANTIATE_TEST_SUITE_P(
    Cases, ItemTextTest,
    testing::Values(
        TextCase{"all_keys", R"({"name":"a","count":1,"weight":null,"colour":"red","tags":[],"flag":true})", nullptr},
        TextCase{"unknown_keys_skipped_whatever_their_value",
                 R"({"x":[1,{"y":2}],"name":"a","count":1,"colour":"red","tags":[],"x":3})", nullptr},
        TextCase{"missing_first_in_declaration_order", R"({"tags":[],"colour":"red"})",
                 "missing field `name` at line 1 column 26"},
        TextCase{"duplicate_field", "{\"name\":\"a\",\n\"name\":\"b\"}", "duplicate field `name` at line 2 column 6"},
        TextCase{"first_problem_in_text_order_wins", R"({"count":-1,"name":5})",
                 "invalid value: integer `-1`, expected u32 at line 1 column 11"},
        TextCase{"integer_refuses_fraction", R"({"count":2.0})",
                 "invalid type: floating point `2.0`, expected u32 at line 1 column 12"},
        TextCase{"integer_out_of_range", R"({"count":4294967296})",
                 "invalid value: integer `4294967296`, expected u32 at line 1 column 19"},
        TextCase{"string_refuses_null", R"({"name":null})",
                 "invalid type: null, expected a string at line 1 column 12"},
        TextCase{"list_refuses_object", R"({"tags":{}})", "invalid type: map, expected a sequence at line 1 column 10"},
        TextCase{"flag_refuses_number", R"({"flag":1})",
                 "invalid type: integer `1`, expected a boolean at line 1 column 9"},
        TextCase{"enum_unknown_variant", R"({"colour":"Red"})",
                 "unknown variant `Red`, expected one of `red`, `dark_blue` at line 1 column 15"},
        TextCase{"enum_wrong_type_in_text", R"({"colour":1})", "expected value at line 1 column 11"},
        TextCase{"enum_map_with_two_keys", R"({"colour":{"red":null,"dark_blue":null}})",
                 "invalid value: map, expected map with a single key at line 1 column 39"},
        TextCase{"enum_map_value_not_null", R"({"colour":{"red":1}})",
                 "invalid type: integer `1`, expected unit variant at line 1 column 18"},
        TextCase{"record_wrong_type", R"("abc")",
                 "invalid type: string \"abc\", expected struct Item at line 1 column 5"},
        TextCase{"array_form", R"(["a",1,null,{"dark_blue":null},["t"],false])", nullptr},
        TextCase{"array_form_defaulted_tail", R"(["a",1,null,"red",[]])", nullptr},
        TextCase{"array_form_optional_must_be_present", R"(["a",1])",
                 "invalid length 2, expected struct Item with 6 elements at line 1 column 7"},
        TextCase{"array_form_too_long", R"(["a",1,null,"red",[],true,0])",
                 "invalid length 7, expected fewer elements in array at line 1 column 28"},
        TextCase{"trailing_characters", R"({"name":"a"} x)", "trailing characters at line 1 column 14"},
        TextCase{"eof", R"({"name":)", "EOF while parsing an object at line 1 column 8"},
        TextCase{"empty_text", "", "EOF while parsing a value at line 1 column 0"}),
    [](const testing::TestParamInfo<TextCase>& info) { return std::string(info.param.label); });

TEST(JsonReaderTest, ReadsTheValuesGiven) {
  // The keys stand out of declaration order, the whole number 2 is accepted for a double, and the
  // missing flag keeps its default of false.
  auto item =
      read_text<probe::Item>(R"( {"tags":["x","y"],"colour":{"dark_blue":null},"weight":2,"count":7,"name":"中文"} )");
  ASSERT_THAT(item, IsOk());
  EXPECT_EQ(*item, (probe::Item{"中文", 7, 2.0, probe::Colour::DarkBlue, {"x", "y"}, false}));

  // 4294967295 is the largest value of 32 bits; the text cases above refuse the next one.
  auto from_array = read_text<probe::Item>(R"(["a",4294967295,1.5,"red",[]])");
  ASSERT_THAT(from_array, IsOk());
  EXPECT_EQ(from_array->count, 4294967295u);
  EXPECT_EQ(from_array->weight, 1.5);
}

TEST(JsonReaderTest, NestedFailurePassesThroughUnchanged) {
  // The column counts in the whole text, not within the item: the inner object closes at column
  // 22. No field path or index is put before the message.
  EXPECT_THAT(read_text<probe::Box>(R"({"items":[{"name":"a"}]})"),
              FailsWith("missing field `count` at line 1 column 22"));
  EXPECT_THAT(read_text<probe::Box>(R"({"items":["x"]})"),
              FailsWith("invalid type: string \"x\", expected struct Item at line 1 column 13"));
}

TEST(JsonReaderTest, TreeFormHasNoPositionsAndEnumTypeNamesStringOrMap) {
  // Weight and flag are left out and may be, so the colour is the one fault at first. The steps
  // below repair one fault before bringing in the next, to make clear which check fails.
  nlohmann::json tree = {{"name", "a"}, {"count", 1}, {"colour", 3}, {"tags", nlohmann::json::array()}};
  EXPECT_THAT(read_tree<probe::Item>(tree), FailsWith("invalid type: integer `3`, expected string or map"));
  tree["colour"] = "red";
  tree.erase("count");
  EXPECT_THAT(read_tree<probe::Item>(tree), FailsWith("missing field `count`"));
  // A tree visits keys in ascending order: "colour" fails before "count".
  tree["count"] = -2;
  tree["colour"] = "blue";
  EXPECT_THAT(read_tree<probe::Item>(tree), FailsWith("unknown variant `blue`, expected one of `red`, `dark_blue`"));
}

TEST(JsonReaderTest, IntegerRangesByType) {
  struct Case {
    const char* text;
    bool ok16, ok32s, ok64u;
  };
  // The values sit on the edges of the types: 65535 and 65536 around the 16-bit maximum,
  // 2147483648 one above the signed 32-bit maximum, -2147483649 one below its minimum, and
  // 18446744073709551615 the unsigned 64-bit maximum. 1e3 is a whole number in value, but its
  // exponent form makes it a floating-point number, which integers refuse.
  for (const Case& c : {Case{"0", true, true, true}, Case{"65535", true, true, true}, Case{"65536", false, true, true},
                        Case{"-1", false, true, false}, Case{"2147483648", false, false, true},
                        Case{"-2147483649", false, false, false}, Case{"18446744073709551615", false, false, true},
                        Case{"1e3", false, false, false}}) {
    SCOPED_TRACE(c.text);
    auto node = common::json::parse(c.text);
    ASSERT_THAT(node, IsOk());
    std::uint16_t u16 = 0;
    std::int32_t s32 = 0;
    std::uint64_t u64 = 0;
    EXPECT_EQ(common::json::read_value(*node, u16).ok(), c.ok16);
    EXPECT_EQ(common::json::read_value(*node, s32).ok(), c.ok32s);
    EXPECT_EQ(common::json::read_value(*node, u64).ok(), c.ok64u);
  }
}

TEST(JsonParseTest, BadInputFailsWithoutThrowing) {
  // With 200 open brackets the depth limit is hit before the end of the text, so the failure names
  // recursion and not the missing closing brackets.
  const std::string deep(200, '[');
  // The bytes ff and fe cannot occur in UTF-8, and c3 is a lead byte without its follower. 1e999
  // is well-formed JSON but larger than a double can hold.
  const std::vector<std::string> texts = {"\"\xff\xfe\"", "{\"a\xc3\":1}", "[1,]", "{'a':1}", "1e999", deep, "nul"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    common::Result<common::json::Node> node = common::json::parse(text);
    // Must be an ASSERT, as the next line reads the error, which a successful result does not
    // have.
    ASSERT_FALSE(node.ok());
    EXPECT_THAT(node.error(), testing::HasSubstr(" at line 1 column "));
  }
  EXPECT_THAT(common::json::parse(deep), testing_support::FailsContaining("recursion limit exceeded"));
  EXPECT_THAT(common::json::parse("1e999"), testing_support::FailsContaining("number out of range"));
}

// The parser took a NUL byte for the end of the text, so anything after it
// was accepted, and it skipped a leading byte-order mark.
TEST(JsonParseTest, RefusesNulBytesAndByteOrderMark) {
  using namespace std::string_literals;
  struct Case {
    // A std::string together with the s suffix keeps the bytes after a NUL; through a const char*
    // the text would end there and the cases would test nothing.
    std::string text;
    const char* failure;
  };
  // The failure points at the NUL itself: {"a":1} has seven characters, so a NUL right after it is
  // at column 8, and at column 10 after two spaces. Inside a value the message is the one for
  // whatever was expected at that place.
  const Case cases[] = {
      {"{\"a\":1}\0{\"b\":2}"s, "trailing characters at line 1 column 8"},
      {"{\"a\":1}  \0"s, "trailing characters at line 1 column 10"},
      {"1\0"s, "trailing characters at line 1 column 2"},
      {"[1]\n\0"s, "trailing characters at line 2 column 1"},
      {"\0"s, "expected value at line 1 column 1"},
      {"[1,\0]"s, "expected value at line 1 column 4"},
      {"[1\0]"s, "expected `,` or `]` at line 1 column 3"},
      {"{\0}"s, "key must be a string at line 1 column 2"},
      {"{\"a\"\0:1}"s, "expected `:` at line 1 column 5"},
      {"{\"a\":1\0}"s, "expected `,` or `}` at line 1 column 7"},
      {"\xEF\xBB\xBF{\"a\":1}", "expected value at line 1 column 1"},
      {"\xEF\xBB\xBF", "expected value at line 1 column 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_THAT(common::json::parse(c.text), FailsWith(c.failure));
    // The tree parser must refuse the same texts with the same words, so a change to one path has
    // to keep the other in step.
    EXPECT_THAT(common::json::parse_tree(c.text), FailsWith(c.failure));
  }
  // Inside a string a NUL must be escaped; escaped it reads.
  EXPECT_THAT(common::json::parse("\"a\0\""s), testing_support::FailsContaining(" at line 1 column 3"));
  // The raw string passes the six characters of the escape to the parser, which turns them into
  // one NUL byte.
  auto escaped = common::json::parse(R"("a\u0000")");
  ASSERT_THAT(escaped, IsOk());
  EXPECT_EQ(escaped->text, "a\0"s);
  // A record read from text refuses them the same way.
  EXPECT_THAT(read_text<probe::Item>(R"({"name":"a","count":1,"colour":"red","tags":[]})"s + "\0{}"s),
              FailsWith("trailing characters at line 1 column 48"));
}

TEST(JsonParseTest, KeepsRepeatedKeysInTextOrder) {
  auto node = common::json::parse(R"({"b":1,"a":2,"b":3})");
  ASSERT_THAT(node, IsOk());
  // Both "b" members stay in the node; a reader needs them to report a duplicate field, which a
  // tree can no longer show.
  ASSERT_EQ(node->members.size(), 3u);
  EXPECT_EQ(node->members[2].key, "b");
  // The tree keeps the last repeated value, as a DOM would.
  EXPECT_EQ(node->to_value(), nlohmann::json({{"a", 2}, {"b", 3}}));

  auto tree = common::json::parse_tree(R"({"b":1,"a":[2,-3,1.5,"x",null,true],"b":3})");
  ASSERT_THAT(tree, IsOk());
  EXPECT_EQ(*tree, nlohmann::json::parse(R"({"a":[2,-3,1.5,"x",null,true],"b":3})"));
  EXPECT_THAT(common::json::parse_tree("{\"a\":\"\xff\"}"), testing_support::FailsContaining(" at line 1 column "));
}

TEST(JsonWriteTest, NumbersNullsAndInvalidUtf8) {
  // JSON has no notation for NaN or infinity, so they are written as null, like an empty optional.
  EXPECT_EQ(common::json::dump(common::json::number(std::nan(""))), "null");
  EXPECT_EQ(common::json::dump(common::json::number(std::numeric_limits<double>::infinity())), "null");
  EXPECT_EQ(common::json::dump(common::json::number(std::optional<double>())), "null");
  // The ".0" keeps the number a floating-point one when it is read back.
  EXPECT_EQ(common::json::dump(common::json::number(2000.0)), "2000.0");
  EXPECT_EQ(common::json::dump(common::json::number(0.1 + 0.2)), "0.30000000000000004");
  EXPECT_EQ(common::json::dump(common::json::text(std::nullopt)), "null");
  // The stray byte ff becomes the three bytes of U+FFFD, the replacement character, instead of
  // making the dump fail.
  EXPECT_EQ(common::json::dump(nlohmann::json(std::string("a\xff"))), "\"a\xEF\xBF\xBD\"");
}

TEST(JsonTreeTest, DeepTreeFailsInsteadOfRecursingWithoutBound) {
  nlohmann::json deep = nlohmann::json::array();
  // Each pass wraps the tree so far in a one-element array. By type alone the read would fail at
  // the fourth level, where Item's name would be an array, so the expected message shows that
  // depth is what gets reported.
  for (int i = 0; i < 300; ++i) deep = nlohmann::json::array({deep});
  EXPECT_THAT(read_tree<probe::Box>(deep), testing_support::FailsWith("recursion limit exceeded"));
}

}  // namespace
