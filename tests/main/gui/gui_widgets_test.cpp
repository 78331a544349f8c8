/*
 * Draws real widgets in headless-style test frames and checks the rectangles, glyphs, colours and
 * texture data that result. Tests that draw mostly go through the fixture's window helper, which
 * runs a body inside one frame. The harness then finds what was drawn by widget kind and text, so
 * the texts in a body double as lookup keys afterwards. The font tests also use the harness's
 * static font manager and atlas, where new characters are first noted and then rebuilt into the
 * atlas outside a frame. The palette flag is global state, so the fixture sets it around each
 * test.
 */
#include <gtest/gtest.h>

#include <string>

#include "main/gui/gui_emblem.h"
#include "support/gui_harness.h"
#include "ui_style/widgets.h"

namespace app::testing {
namespace {

namespace ext = ui_style::ext;
using ui_style::StatusKind;

class WidgetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The flag has to be set before the design system is configured, because the style's colours
    // are chosen from it at that moment.
    ui_style::ACTIVE_LIGHT = false;
    ui_style::configure_design_system();
  }
  // The palette test leaves the flag on light after its last case; resetting it here keeps that
  // from reaching whatever runs next.
  void TearDown() override { ui_style::ACTIVE_LIGHT = false; }

  // Draws `body` inside a plain window `width` wide.
  void in_window(float width, const std::function<void()>& body) {
    // The window sits at the origin with 16 points of padding, so content starts at x 16 and gets
    // `width` minus 32. The body runs before this returns, which is why callers can capture locals
    // by reference and read them afterwards.
    gui.frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(width, 800));
      ImGui::Begin("test", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoDecoration);
      body();
      ImGui::End();
    });
  }

  GuiHarness gui;
};

TEST_F(WidgetsTest, FixedTextsAndSymbolsAreInTheAtlas) {
  FontManager& fonts = GuiHarness::manager();
  // Navigation icons, the theme options and CJK texts of the program.
  for (char32_t c : {U'◈', U'✦', U'⚙', U'☾', U'☀', U'◉', U'▤', U'万', U'筹', U'·', U'（', U'：'}) {
    EXPECT_TRUE(fonts.contains(c)) << static_cast<unsigned>(c);
  }
  ImFont* body = ext::font_for(ext::Family::Proportional, 13.5f);
  ASSERT_NE(body, nullptr);
  // The lookup without fallback returns null for a missing glyph; the ordinary lookup would hand
  // back the substitute glyph and hide the gap.
  for (ImWchar c : {ImWchar(0x25C8), ImWchar(0x2726), ImWchar(0x2699), ImWchar(0x263E), ImWchar(0x7B79)}) {
    EXPECT_NE(body->FindGlyphNoFallback(c), nullptr) << c;
  }
}

TEST_F(WidgetsTest, RunTimeCharactersAreAddedBetweenFrames) {
  FontManager& fonts = GuiHarness::manager();
  // A rare character of an entity name, outside the common set.
  const char32_t rare = U'\u9F98';
  // The character must be absent at the start, or the later checks would pass without a rebuild
  // having added anything.
  ASSERT_FALSE(fonts.contains(rare));
  // These three bytes are the UTF-8 form of U+9F98. Noting the text only marks the character as
  // pending; the atlas gains it in the rebuild below.
  fonts.note_text("\xE9\xBE\x98");
  EXPECT_TRUE(fonts.has_pending());
  ASSERT_TRUE(fonts.rebuild_if_needed(GuiHarness::atlas()));
  EXPECT_TRUE(fonts.contains(rare));
  EXPECT_FALSE(fonts.has_pending());
  // With nothing pending, a second call must report that it rebuilt nothing.
  EXPECT_FALSE(fonts.rebuild_if_needed(GuiHarness::atlas()));
  // The rebuilt atlas still serves the widgets.
  ImGui::GetIO().FontDefault = ext::font_for(ext::Family::Proportional, 13.5f);
  // Called for its effect: it makes sure the atlas has its pixels before the next frame starts.
  // The returned pointer and size are not looked at.
  unsigned char* px = nullptr;
  int w = 0, h = 0;
  GuiHarness::atlas().GetTexDataAsRGBA32(&px, &w, &h);
  in_window(600, [] { ext::text("\xE9\xBE\x98", ui_style::TEXT_MAIN, ext::Family::Proportional, 13.5f); });
  // The font is asked for again after the rebuild instead of being kept from before it, as a
  // rebuild can invalidate font pointers.
  EXPECT_NE(ext::font_for(ext::Family::Proportional, 13.5f)->FindGlyphNoFallback(0x9F98), nullptr);
}

TEST_F(WidgetsTest, WrapBreaksBetweenCjkCharactersAndKeepsClosingPunctuation) {
  ImFont* font = ext::font_for(ext::Family::Proportional, 13.5f);
  in_window(600, [&] {
    // The advance is stored at the font's own size, so it is scaled to 13.5 to be comparable with
    // the wrap width.
    const float cjk = font->GetCharAdvance(0x4E2D) * (13.5f / font->FontSize);
    // Five characters per line.
    const std::string s = "中文中文中文中文中，文";
    // A limit of 5.5 advances fits five characters but not six, so the eleven characters here
    // cannot stay on one line.
    const auto lines = ext::wrap_lines(s, font, 13.5f, cjk * 5.5f);
    ASSERT_GE(lines.size(), 2u);
    for (const auto& l : lines) {
      // No line starts with the full-width comma.
      EXPECT_NE(s.substr(l.begin, 3), "，");
    }
    // ASCII words still break at spaces only.
    const auto words = ext::wrap_lines("alpha beta gamma", font, 13.5f, ImGui::CalcTextSize("alpha beta").x + 1);
    ASSERT_EQ(words.size(), 2u);
    // The exact match also shows that the space at the break is not carried to the start of the
    // next line.
    EXPECT_EQ(std::string("alpha beta gamma").substr(words[1].begin, words[1].end - words[1].begin), "gamma");
    // A newline always breaks.
    EXPECT_EQ(ext::wrap_lines("甲\n乙", font, 13.5f, 1000).size(), 2u);
  });
}

TEST_F(WidgetsTest, EllipsisKeepsWholeCodePoints) {
  ImFont* font = ext::font_for(ext::Family::Proportional, 13.5f);
  in_window(600, [&] {
    const std::string full = "集团内部关联法人主数据";
    EXPECT_EQ(ext::ellipsize(full, font, 13.5f, 10000), full);
    const std::string cut = ext::ellipsize(full, font, 13.5f, 60);
    // Sizes are in bytes. Dropping one character and adding the ellipsis would leave the size at
    // 33, so at least two characters must go.
    ASSERT_LT(cut.size(), full.size());
    EXPECT_EQ(cut.substr(cut.size() - 3), "…");
    // Searching backwards from position 0 can only match at the start, which makes this a test
    // that the kept part is a prefix of the full text.
    EXPECT_EQ(full.rfind(cut.substr(0, cut.size() - 3), 0), 0u);
    // Each character of the text is three bytes long, so a remainder would mean that one had been
    // split.
    EXPECT_EQ((cut.size() - 3) % 3, 0u);
  });
}

TEST_F(WidgetsTest, PremultipliedTintsBecomeStraightColours) {
  // The selection colour of the dark palette: (44, 118, 110, 166) premultiplied.
  const ui_style::Color straight = ext::straight(ui_style::rgba(44, 118, 110, 166));
  EXPECT_EQ(straight.a, 166);
  EXPECT_EQ(straight.r, 68);
  EXPECT_EQ(straight.g, 181);
  EXPECT_EQ(straight.b, 169);
  // Zero alpha is the case where that division has no divisor.
  EXPECT_EQ(ext::straight(ui_style::rgba(0, 0, 0, 0)).a, 0);
  // This reads the live style that SetUp configured, so it covers the colour's way into the
  // toolkit as well as the conversion.
  const ImVec4 sel = ImGui::GetStyle().Colors[ImGuiCol_TextSelectedBg];
  EXPECT_NEAR(sel.w, 166 / 255.0f, 1e-6);
}

TEST_F(WidgetsTest, DesignSystemFollowsThePalette) {
  struct Case {
    bool light;
    ui_style::Color page, text;
  } cases[] = {{false, ui_style::rgb(0x0D1318), ui_style::rgb(0xEEF5F3)},
               {true, ui_style::rgb(0xF7F9F7), ui_style::rgb(0x1F3134)}};
  for (const Case& c : cases) {
    ui_style::ACTIVE_LIGHT = c.light;
    // The style is built anew for each case, since it depends on the flag at the time of the call.
    // The sizes below are the same in both palettes; only the colours differ.
    const ImGuiStyle style = ui_style::design_style();
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_WindowBg]), ext::to_u32(c.page));
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_Text]), ext::to_u32(c.text));
    EXPECT_EQ(style.ItemSpacing.x, 8.0f);
    EXPECT_EQ(style.FramePadding.x, 11.0f);
    EXPECT_EQ(style.WindowPadding.y, 16.0f);
    EXPECT_EQ(style.FrameRounding, 7.0f);
  }
}

TEST_F(WidgetsTest, InteractiveWidgetsAreAtLeastTheInteractHeight) {
  std::string value;
  in_window(600, [&] {
    ext::button("短");
    ext::input_text("field", value);
  });
  const auto* button = gui.find(WidgetKind::Button, "短");
  const auto* input = gui.find(WidgetKind::Input, "field");
  ASSERT_TRUE(button && input);
  EXPECT_GE(button->max.y - button->min.y, 32.0f);
  // One character with 11 points of padding on each side comes to roughly 35 points, so reaching
  // 42 takes a minimum width, not just the label's own.
  EXPECT_GE(button->max.x - button->min.x, 42.0f);
  EXPECT_GE(input->max.y - input->min.y, 32.0f);
}

TEST_F(WidgetsTest, BannerPutsTheMessageUnderTheBadgeBelow360) {
  struct Case {
    float width;
    bool stacked;
  } cases[] = {{300, true}, {700, false}};
  for (const Case& c : cases) {
    in_window(c.width, [] { ui_style::banner(StatusKind::Failure, "校验未通过"); });
    // The badge's text is not passed in by the test; it follows from the Failure kind.
    const auto* badge = gui.find(WidgetKind::Badge, "错误 / 只读");
    const auto* message = gui.find(WidgetKind::Label, "校验未通过");
    ASSERT_TRUE(badge && message) << c.width;
    if (c.stacked) {
      EXPECT_GE(message->min.y, badge->max.y) << c.width;
    } else {
      // Side by side means two things: the message starts above the badge's bottom edge, and to
      // the right of its right edge.
      EXPECT_LT(message->min.y, badge->max.y) << c.width;
      EXPECT_GT(message->min.x, badge->max.x) << c.width;
    }
    // The banner is recorded under its message, the same text as the label inside it, so the
    // widget kind is what tells the two apart.
    const auto* banner = gui.find(WidgetKind::Banner, "校验未通过");
    ASSERT_NE(banner, nullptr);
    EXPECT_LE(badge->max.y, banner->max.y);
    EXPECT_LE(message->max.y, banner->max.y);
  }
}

TEST_F(WidgetsTest, KpiGridColumnsAndEqualCards) {
  const std::array<ui_style::KpiSpec, 4> specs = {{
      {"合同总额", "10,500.00 万", "含税", ui_style::ACCENT},
      {"预计节税", "12.00 万", "模拟", ui_style::SUCCESS},
      {"待消化留抵", "1.00 万", "", ui_style::WARNING},
      {"内部占比", "85%", "", ui_style::CLASS_D},
  }};
  struct Case {
    float width;
    int rows;
  } cases[] = {{899, 2}, {900, 1}};
  for (const Case& c : cases) {
    std::array<ext::Rect, 4> rects{};
    gui.frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      // The extra 32 points make up for the window's padding on both sides, so the grid gets
      // exactly the case's width.
      ImGui::SetNextWindowSize(ImVec2(c.width + 32, 800));
      ImGui::Begin("kpi", nullptr, ImGuiWindowFlags_NoDecoration);
      rects = ui_style::draw_kpi_grid(specs);
      ImGui::End();
    });
    // The first and last cards share a top edge only if the grid did not wrap between them.
    const bool one_row = rects[0].Min.y == rects[3].Min.y;
    EXPECT_EQ(one_row ? 1 : 2, c.rows) << c.width;
    // Two of the cards have an empty caption, so equal heights show that a missing caption does
    // not shrink its card.
    for (const ext::Rect& r : rects) EXPECT_FLOAT_EQ(r.GetHeight(), rects[0].GetHeight());
    for (int i = 0; i + 1 < 4; ++i) {
      if (rects[i].Min.y == rects[i + 1].Min.y) {
        EXPECT_LE(rects[i].Max.x, rects[i + 1].Min.x);
      }
    }
    // Only the simulated caption shows the badge (the grid holds one).
    EXPECT_EQ(gui.count(WidgetKind::Badge), 1u);
  }
}

TEST_F(WidgetsTest, RowLeftRightSideBySideFrom760) {
  struct Case {
    float width;
    bool side_by_side;
  } cases[] = {{759, false}, {760, true}};
  for (const Case& c : cases) {
    // Adding the padding back leaves 759 or 760 points for the content, one on each side of the
    // limit.
    in_window(c.width + 32, [] {
      ui_style::row_left_right([] { ext::text("左侧", ui_style::TEXT_MAIN, ext::Family::Proportional, 13.5f); },
                               [] { ext::button("右侧"); });
    });
    const auto* left = gui.find(WidgetKind::Label, "左侧");
    const auto* right = gui.find(WidgetKind::Button, "右侧");
    ASSERT_TRUE(left && right);
    if (c.side_by_side) {
      EXPECT_LT(right->min.y, left->max.y) << c.width;
      // The right part is aligned to the content's right edge: 16 + 760 = 776.
      EXPECT_NEAR(right->max.x, 16.0f + c.width, 1.0f);
      EXPECT_NEAR(left->min.x, 16.0f, 1.0f) << c.width;
    } else {
      EXPECT_GE(right->min.y, left->max.y) << c.width;
    }
  }
}

// A stacked two-part row with nothing on its right (every page header but
// two) left a blank row 32 points high under the title.
TEST_F(WidgetsTest, StackedRowWithAnEmptyRightPartTakesNoLine) {
  float with_right = 0, empty_right = 0;
  for (bool right : {true, false}) {
    // A 600-point window leaves 568 for the content, below the 760 limit, so the two parts are
    // stacked.
    in_window(600, [&] {
      const float top = ImGui::GetCursorScreenPos().y;
      ui_style::row_left_right([] { ext::text("标题", ui_style::TEXT_MAIN, ext::Family::Bold, 22.0f); },
                               [&] {
                                 if (right) ext::button("导入合同");
                               });
      (right ? with_right : empty_right) = ImGui::GetItemRectMax().y - top;
    });
  }
  // A button is at least 32 points high, so the row with one must be clearly taller; the two
  // points less are slack.
  EXPECT_GT(with_right, empty_right + 30.0f);
  const auto* title = gui.find(WidgetKind::Label, "标题");
  ASSERT_NE(title, nullptr);
  EXPECT_LT(empty_right, title->max.y - title->min.y + 40.0f);
}

// A vertical space in a column left the item spacing on top of its amount,
// so every gap of the pages was 8 points too wide.
TEST_F(WidgetsTest, ColumnSpaceIsExactlyItsAmount) {
  // The lambda is called on the spot, which lets the region's rectangle leave the frame callback
  // and still be const.
  const ImRect column = [&] {
    ImRect r;
    in_window(400, [&] {
      ext::begin_region(ext::Flow::Column, 300.0f);
      ext::space(10.0f);  // at the column's top
      ext::text("上", ui_style::TEXT_MAIN, ext::Family::Proportional, 13.5f);
      ext::space(14.0f);
      ext::text("下", ui_style::TEXT_MAIN, ext::Family::Proportional, 13.5f);
      ext::space(6.0f);  // trailing
      r = ext::end_region();
    });
    return r;
  }();
  const auto* top = gui.find(WidgetKind::Label, "上");
  const auto* bottom = gui.find(WidgetKind::Label, "下");
  ASSERT_TRUE(top && bottom);
  // Within the toolkit's flooring of positions.
  EXPECT_NEAR(top->min.y - column.Min.y, 10.0f, 1.0f);
  // Item spacing left on top would make this gap 22 instead of 14, well outside the tolerance.
  EXPECT_NEAR(bottom->min.y - top->max.y, 14.0f, 1.0f);
  EXPECT_NEAR(column.Max.y - bottom->max.y, 6.0f, 1.0f);
}

// A column inside a row started half a row below the row's top, and a frame
// inside a row laid its content out after its own slot (badge chips twice
// as wide with the text at their right end).
TEST_F(WidgetsTest, ColumnsAndFramesInsideARowStayInTheirPlace) {
  in_window(600, [&] {
    ext::begin_region(ext::Flow::Row, 500.0f, 40.0f);
    ext::button("左");
    ext::begin_region(ext::Flow::Column, 120.0f);
    ext::text("栏", ui_style::TEXT_MAIN, ext::Family::Proportional, 13.5f);
    const ImRect column = ext::end_region();
    ext::FrameStyle chip = ext::frame_style(ui_style::INSET_FILL, ui_style::FRAME_STROKE, 4.0f, 6.0f, 2.0f);
    chip.content_width = 30.0f;
    ext::begin_frame(chip);
    ext::text("签", ui_style::TEXT_MAIN, ext::Family::Proportional, 11.5f);
    const ImRect frame = ext::end_frame();
    ext::end_region();
    const auto* button = gui.find(WidgetKind::Button, "左");
    const auto* in_column = gui.find(WidgetKind::Label, "栏");
    const auto* in_frame = gui.find(WidgetKind::Label, "签");
    // The lookups run while the frame is still being drawn. A failing assertion leaves only this
    // lambda, and the window is still closed after it.
    ASSERT_TRUE(button && in_column && in_frame);
    // The button is centred in the 40-point row, so the row's top lies half the spare height above
    // it. With a button 32 high at y 20, that is 20 - 8 * 0.5 = 16, and the column must start
    // there.
    EXPECT_FLOAT_EQ(column.Min.y, std::floor(button->min.y - (40.0f - (button->max.y - button->min.y)) * 0.5f));
    EXPECT_FLOAT_EQ(in_column->min.y, column.Min.y);
    // The content width excludes the padding, so 6 points on each side are added: 30 + 12 = 42.
    EXPECT_FLOAT_EQ(frame.GetWidth(), 30.0f + 12.0f);
    EXPECT_FLOAT_EQ(in_frame->min.x, frame.Min.x + 6.0f);
    EXPECT_FLOAT_EQ(in_frame->min.y, frame.Min.y + 2.0f);
  });
}

TEST_F(WidgetsTest, FrameInARowHoldsItsContent) {
  // A frame inside a row laid its content out one slot further right, outside the frame.
  ImRect frame;
  in_window(600, [&] {
    ext::begin_region(ext::Flow::Row, 0.0f, 32.0f);
    ext::text("标题", ui_style::TEXT_MAIN, ext::Family::Proportional, 13.5f);
    ext::FrameStyle chip = ext::frame_style(ui_style::INSET_FILL, ui_style::FRAME_STROKE, 4.0f, 6.0f, 2.0f);
    chip.content_width = 40.0f;
    ext::begin_frame(chip);
    ext::text("徽标", ui_style::TEXT_MUTED, ext::Family::Proportional, 11.5f);
    frame = ext::end_frame();
    ext::text("其后", ui_style::TEXT_MAIN, ext::Family::Proportional, 13.5f);
    ext::end_region();
  });
  const auto* inside = gui.find(WidgetKind::Label, "徽标");
  const auto* after = gui.find(WidgetKind::Label, "其后");
  ASSERT_TRUE(inside && after);
  EXPECT_NEAR(inside->min.x, frame.Min.x + 6.0f, 1.0f);
  EXPECT_NEAR(frame.GetWidth(), 52.0f, 1.0f);
  EXPECT_GE(after->min.x, frame.Max.x);
  // The next item may follow the frame by one item spacing, 8 points, with 4 to spare; a larger
  // gap would mean the row had advanced too far.
  EXPECT_LT(after->min.x, frame.Max.x + 12.0f);
}

TEST_F(WidgetsTest, LastItemOfARowFitsTheRow) {
  // An item sized to the available width of a row ran one item spacing past the row's end.
  for (ext::Flow flow : {ext::Flow::Row, ext::Flow::RowRtl}) {
    ImRect row;
    in_window(400, [&] {
      ext::begin_region(flow, 300.0f, 32.0f);
      ext::text("首项", ui_style::TEXT_MAIN, ext::Family::Proportional, 13.5f);
      // Two hundred letters are far wider than the row, so the width limit decides the item's
      // size. That limit is read after the first item has been placed and therefore covers only
      // what is left.
      ext::text_ellipsis(std::string(200, 'x'), ui_style::TEXT_MAIN, ext::Family::Proportional, 13.5f,
                         ext::available_width());
      row = ext::end_region();
    });
    const auto* first = gui.find(WidgetKind::Label, "首项");
    // The label is recorded under its full text even though it is drawn shortened.
    const auto* rest = gui.find(WidgetKind::Label, std::string(200, 'x'));
    ASSERT_TRUE(first && rest);
    // Both ends are checked because the right-to-left row fills towards its left edge, so an
    // overrun would show there.
    EXPECT_GE(rest->min.x, row.Min.x - 0.5f);
    EXPECT_LE(rest->max.x, row.Max.x + 0.5f);
    if (flow == ext::Flow::Row) {
      EXPECT_NEAR(rest->min.x, first->max.x + 8.0f, 1.0f);
    }
  }
}

TEST_F(WidgetsTest, VerticalSpaceReplacesTheItemSpacing) {
  // A vertical space left the item spacing on top of its amount.
  for (float amount : {14.0f, 4.0f, 0.0f}) {
    // Unlike the column test, this draws straight into the window with no region around it. The
    // amounts lie above and below the usual spacing, so the space must be able to shrink a gap as
    // well as widen it.
    in_window(400, [&] {
      ext::text("上", ui_style::TEXT_MAIN, ext::Family::Proportional, 13.5f);
      ext::space(amount);
      ext::text("下", ui_style::TEXT_MAIN, ext::Family::Proportional, 13.5f);
    });
    const auto* above = gui.find(WidgetKind::Label, "上");
    const auto* below = gui.find(WidgetKind::Label, "下");
    ASSERT_TRUE(above && below);
    EXPECT_NEAR(below->min.y - above->max.y, amount, 1.0f) << amount;
  }
}

TEST_F(WidgetsTest, EmblemTextureIsUploadedOnce) {
  EmblemTexture texture;
  texture.upload = [](const std::uint8_t*, int w, int h) {
    EXPECT_EQ(w, 128);
    EXPECT_EQ(h, 128);
    return reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(7));
  };
  for (int frame = 0; frame < 2; ++frame) {
    in_window(600, [&] {
      // Two sizes in each of two frames make four draws, and all of them must share the one
      // upload.
      draw_app_emblem(texture, 34, 8);
      draw_app_emblem(texture, 56, 13);
    });
  }
  EXPECT_EQ(texture.uploads, 1);
  EXPECT_EQ(emblem_rgba().size(), 128u * 128u * 4u);
  // The corners are transparent, the middle is painted.
  EXPECT_EQ(emblem_rgba()[3], 0);
  // Pixels are four bytes each, row by row, with alpha last: row 64, column 64 is pixel 8256,
  // whose alpha is at byte 33027.
  EXPECT_EQ(emblem_rgba()[(64 * 128 + 64) * 4 + 3], 255);
}

}  // namespace
}  // namespace app::testing
