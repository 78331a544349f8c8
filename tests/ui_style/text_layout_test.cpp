// Wrapped-text layouts and cut texts kept across frames: what the cache
// serves is what the text lays out (or is cut) to, over the edges of texts, widths and fonts, and
// what it keeps stays bounded.
#include "ui_style/text_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/gui_harness.h"

namespace app::testing {
namespace {

namespace ext = ui_style::ext;
using ext::Family;

// The layout as the wrapped label worked it out in every frame: the
// toolkit's own measure of each line in the current font.
ext::TextLayout measured_by_the_toolkit(std::string_view s, float width) {
  ext::TextLayout out;
  out.lines = ext::wrap_lines(s, ImGui::GetFont(), ImGui::GetFontSize(), width);
  for (const ext::LineRange& l : out.lines) {
    out.widths.push_back(ImGui::CalcTextSize(s.data() + l.begin, s.data() + l.end).x);
    out.widest = std::max(out.widest, out.widths.back());
  }
  return out;
}

std::string lines_of(std::string_view s, const ext::TextLayout& layout) {
  std::string out;
  // Appended, not `literal + std::string&&`: GCC 12 reports a false -Wrestrict there.
  for (const ext::LineRange& l : layout.lines) out.append("[").append(s.substr(l.begin, l.end - l.begin)).append("]");
  return out;
}

class TextLayoutTest : public ::testing::Test {
 protected:
  GuiHarness gui;
};

TEST_F(TextLayoutTest, KeptLayoutsEqualTheWorkedOutOnesAtEveryEdge) {
  const std::vector<std::string> texts = {
      "",
      " ",
      std::string(600, 'W'),
      "Pneumonoultramicroscopicsilicovolcanoconiosis",
      "集团内部关联法人主数据与存量在建项目台账穿透核验底稿全量留抵税额剩余容量测算结果汇总",
      "A06 当前留抵 1200 万，B07 剩余容量 3,400 万。alpha beta gamma（含税）：10%！",
      "\U0001F4A1 提示：\U00020000\U00020001 emoji \U0001F600 在行尾\U0001F4A1",
      // Private-use glyphs, a joined emoji, a character no font has, bytes that are no UTF-8.
      "\uE000\uE001\uF8FF 私用区 \U0001F468\u200D\U0001F469\u200D\U0001F467 \u0378 \xFF\xC3 尾",
      "甲\n\n乙\n",
      "\n",
      "trailing spaces     \tand\ttabs   ",
      "，。、；：？！）》」』】〕’”…％",
  };
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> widths = {-5.0f, 0.0f, 1.0f, 12.0f, 37.3f, 200.0f, 1.0e6f, inf, nan};
  struct Font {
    Family family;
    float size;
  } fonts[] = {
      {Family::Proportional, 13.5f}, {Family::Proportional, 11.5f}, {Family::Bold, 12.0f}, {Family::Mono, 13.0f}};

  // Calls `check(raw, s, w)` with the current font set, for every font, text
  // (`s` as the widgets lay it out: with the stand-ins of characters past
  // U+FFFF) and width.
  const auto each_case = [&](const auto& check) {
    for (const Font& f : fonts) {
      ext::FontScope scope(f.family, f.size);
      for (const std::string& raw : texts) {
        const std::string s = ext::with_stand_ins(raw);
        for (float w : widths) check(raw, s, w);
      }
    }
  };

  gui.frame([&] {
    each_case([](const std::string& raw, const std::string& s, float w) {
      const ext::TextLayout want = measured_by_the_toolkit(s, w);
      EXPECT_EQ(ext::lay_out_text(s, ImGui::GetFont(), ImGui::GetFontSize(), w), want) << raw << " at " << w;
      // The first call lays it out, the second finds it.
      for (int pass = 0; pass < 2; ++pass) {
        const ext::TextLayout& got = ext::cached_text_layout(s, ImGui::GetFont(), ImGui::GetFontSize(), w);
        EXPECT_EQ(got, want) << raw << " at " << w << " pass " << pass << ": " << lines_of(s, got) << " wanted "
                             << lines_of(s, want);
        EXPECT_EQ(ext::cached_ellipsis(s, ImGui::GetFont(), ImGui::GetFontSize(), w),
                  ext::ellipsize(s, ImGui::GetFont(), ImGui::GetFontSize(), w))
            << raw << " cut at " << w << " pass " << pass;
      }
    });
  });
  // And in a later frame, from what was kept.
  const std::size_t kept = ext::kept_text_layouts();
  const std::size_t kept_cuts = ext::kept_ellipses();
  gui.frame([&] {
    each_case([](const std::string& raw, const std::string& s, float w) {
      EXPECT_EQ(ext::cached_text_layout(s, ImGui::GetFont(), ImGui::GetFontSize(), w), measured_by_the_toolkit(s, w))
          << raw << " at " << w;
      EXPECT_EQ(ext::cached_ellipsis(s, ImGui::GetFont(), ImGui::GetFontSize(), w),
                ext::ellipsize(s, ImGui::GetFont(), ImGui::GetFontSize(), w))
          << raw << " cut at " << w;
    });
  });
  EXPECT_EQ(ext::kept_text_layouts(), kept) << "a width that is not a number never found its own layout";
  EXPECT_EQ(ext::kept_ellipses(), kept_cuts) << "a width that is not a number never found its own cut";
}

TEST_F(TextLayoutTest, ATextChangedInItsOwnBufferIsLaidOutAnew) {
  std::string s = "短句";
  gui.frame([&] {
    ext::FontScope scope(Family::Proportional, 13.5f);
    const float w = ImGui::CalcTextSize("短句").x + 1.0f;
    EXPECT_EQ(ext::cached_text_layout(s, ImGui::GetFont(), ImGui::GetFontSize(), w).lines.size(), 1u);
    // Same address, same length, another text that needs two lines.
    s.replace(0, s.size(), "WWWWWW");
    ASSERT_EQ(s.size(), 6u);
    const ext::TextLayout& again = ext::cached_text_layout(s, ImGui::GetFont(), ImGui::GetFontSize(), w);
    EXPECT_EQ(again, measured_by_the_toolkit(s, w));
    EXPECT_GT(again.lines.size(), 1u);
  });
}

TEST_F(TextLayoutTest, NewFontsDropWhatWasKept) {
  gui.frame([&] {
    ext::FontScope scope(Family::Proportional, 13.5f);
    ext::cached_text_layout("留抵税额", ImGui::GetFont(), ImGui::GetFontSize(), 100.0f);
    ext::cached_ellipsis("留抵税额", ImGui::GetFont(), ImGui::GetFontSize(), 20.0f);
  });
  ASSERT_GT(ext::kept_text_layouts(), 0u);
  ASSERT_GT(ext::kept_ellipses(), 0u);
  const std::uint64_t before = ext::text_layout_generation();
  // What the font installation calls after every build.
  ext::set_stand_ins(ext::stand_ins());
  EXPECT_EQ(ext::kept_text_layouts(), 0u);
  EXPECT_EQ(ext::kept_ellipses(), 0u);
  EXPECT_GT(ext::text_layout_generation(), before);
}

// While a window's edge is dragged every frame has a new width: what is
// kept must not grow with the frames.
TEST_F(TextLayoutTest, WhatIsKeptStaysBoundedWhileTheWidthChangesEveryFrame) {
  std::vector<std::string> texts;
  for (int i = 0; i < 1500; ++i) texts.push_back("第 " + std::to_string(i) + " 条答复：留抵税额与剩余容量");
  for (int frame = 0; frame < 30; ++frame) {
    gui.frame([&] {
      ext::FontScope scope(Family::Proportional, 13.5f);
      for (const std::string& s : texts) {
        ext::cached_text_layout(s, ImGui::GetFont(), ImGui::GetFontSize(), 300.0f + static_cast<float>(frame));
        ext::cached_ellipsis(s, ImGui::GetFont(), ImGui::GetFontSize(), 100.0f + static_cast<float>(frame));
      }
    });
    EXPECT_LE(ext::kept_text_layouts(), ext::kKeptTextLayouts + texts.size()) << "frame " << frame;
    EXPECT_LE(ext::kept_ellipses(), ext::kKeptTextLayouts + texts.size()) << "frame " << frame;
  }
  // What the last frame used is still there.
  gui.frame([&] {
    ext::FontScope scope(Family::Proportional, 13.5f);
    ext::cached_text_layout(texts[0], ImGui::GetFont(), ImGui::GetFontSize(), 329.0f);
    const std::size_t kept = ext::kept_text_layouts();
    ext::cached_text_layout(texts[7], ImGui::GetFont(), ImGui::GetFontSize(), 329.0f);
    EXPECT_EQ(ext::kept_text_layouts(), kept);
  });
}

}  // namespace
}  // namespace app::testing
