// Characters past U+FFFF drawn through their stand-ins: the copy the widgets
// draw equals the byte-by-byte rewrite wherever the four-byte sequences sit
// (word edges, the end, cut short or malformed).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/gui_harness.h"

namespace app::testing {
namespace {

namespace ext = ui_style::ext;

// The rewrite one byte at a time, as the widgets did it before.
std::string byte_by_byte(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    if (const char32_t cp = ext::four_byte_character(s, i)) {
      bool replaced = false;
      for (const ext::StandIn& m : ext::stand_ins()) {
        if (m.character != cp) continue;
        // U+E000..U+F8FF: three bytes.
        out += static_cast<char>(0xE0 | (m.stand_in >> 12));
        out += static_cast<char>(0x80 | ((m.stand_in >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (m.stand_in & 0x3F));
        replaced = true;
        break;
      }
      if (!replaced) out.append(s.substr(i, 4));
      i += 4;
      continue;
    }
    out += s[i];
    ++i;
  }
  return out;
}

class StandInsTest : public ::testing::Test {
 protected:
  void SetUp() override { saved = ext::stand_ins(); }
  void TearDown() override { ext::set_stand_ins(saved); }
  GuiHarness gui;
  std::vector<ext::StandIn> saved;
};

TEST_F(StandInsTest, TheCopyEqualsTheByteByByteRewriteAtEveryPosition) {
  ext::set_stand_ins({{U'\U0001F4A1', 0xE001}, {U'\U00020000', 0xE002}});
  const std::string bulb = "\U0001F4A1", han = "\U00020000", other = "\U0001F600";
  std::vector<std::string> texts = {
      // clang-format off
      "", "a", bulb, han + bulb, other, "留抵税额", std::string(100, 'x'),
      // Cut short, a lead with nothing after it, bytes that lead nothing.
      bulb.substr(0, 3), "ab\xF0", "\xF0\x9F", "\xF5\x80\x80\x80", "\xFF\xFE\xF8", "\xF0\x41\x42\x43",
      // clang-format on
  };
  // A sequence at every offset across two eight-byte words, and with a
  // CJK neighbour.
  for (std::size_t k = 0; k < 17; ++k) {
    texts.push_back(std::string(k, 'w') + bulb + std::string(17 - k, 'w'));
    texts.push_back(std::string(k, 'w') + other + "税" + han);
  }
  for (const std::string& s : texts) EXPECT_EQ(ext::with_stand_ins(s), byte_by_byte(s)) << s;
  // Without stand-ins nothing changes.
  ext::set_stand_ins({});
  for (const std::string& s : texts) EXPECT_EQ(ext::with_stand_ins(s), s) << s;
}

}  // namespace
}  // namespace app::testing
