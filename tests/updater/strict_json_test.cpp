#include "updater/strict_json.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

// nlohmann stops at a NUL byte as if the text ended there, so anything after
// it was accepted, and it skips a leading byte-order mark.
TEST(StrictJson, RefusesWhatIsNoSingleJsonText) {
  struct Case {
    const char* label;
    std::string text;
    bool accepted;
  };
  const Case cases[] = {
      {"object", R"({"a":1,"b":[true,null,"x"]})", true},
      {"white_space_around", " \n{\"a\":1}\t\r\n", true},
      {"escaped_nul_in_string", R"({"a":"x\u0000y"})", true},
      {"nul_then_value", "{\"a\":1}\0{\"b\":2}"s, false},
      {"nul_at_end", "{\"a\":1}\0"s, false},
      {"nul_in_string", "{\"a\":\"x\0y\"}"s, false},
      {"byte_order_mark", "\xEF\xBB\xBF{\"a\":1}", false},
      {"trailing_text", R"({"a":1} x)", false},
      {"duplicate_key", R"({"a":1,"a":2})", false},
      {"nested_duplicate_key", R"({"a":{"b":1,"b":1}})", false},
      {"invalid_utf8", "{\"a\":\"\xff\"}", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(updater::parse_strict_json(c.text).has_value(), c.accepted);
  }
}

}  // namespace
