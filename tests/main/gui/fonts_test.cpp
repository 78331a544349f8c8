#include <gtest/gtest.h>
#include <imgui.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "main/gui/fonts.h"
#include "support/gui_harness.h"

namespace app::testing {
namespace {

using ui_style::ext::Family;

// Text at sizes other than the baked ones used to be scaled from a
// neighbour whose advances were snapped to whole pixels at its own size, so
// letters ran unevenly ("ad min") and small Chinese text was soft.
TEST(FontSizes, EverySizeInUseAdvancesLikeAFontBakedAtThatSize) {
  FontManager& fonts = GuiHarness::manager();
  ImFontAtlas full;
  const FontBuild built = fonts.build(full, FontSet::Full);
  ASSERT_TRUE(built.installed);

  const std::u32string latin = U"admin SQLite |v2.3.0";
  const std::u32string chinese = U"主数据已备份并重置，合同";
  for (Family family : {Family::Proportional, Family::Bold, Family::Mono}) {
    for (float size : baked_sizes(family, FontSet::Full)) {
      ImFontAtlas reference;
      ImFontGlyphRangesBuilder glyphs;
      for (char32_t c : latin + chinese) glyphs.AddChar(static_cast<ImWchar>(c));
      ImVector<ImWchar> ranges;
      glyphs.BuildRanges(&ranges);
      ImFont* exact = fonts.add_plain(reference, family, size, ranges.Data);
      ASSERT_NE(exact, nullptr);
      ASSERT_TRUE(reference.Build());

      ImFont* drawn = ui_style::ext::best_baked(built.families[static_cast<int>(family)], size);
      ASSERT_NE(drawn, nullptr);
      const float scale = size / drawn->FontSize;
      for (char32_t c : latin + chinese) {
        const float got = drawn->GetCharAdvance(static_cast<ImWchar>(c)) * scale;
        const float want = exact->GetCharAdvance(static_cast<ImWchar>(c));
        EXPECT_NEAR(got, want, 0.5f) << "family " << static_cast<int>(family) << " size " << size << " U+"
                                     << std::hex << static_cast<unsigned>(c);
      }
    }
  }
}

TEST(FontSizes, AnExactBakeWinsOverAScaledNeighbour) {
  ImFontAtlas atlas;
  ImFont* a = atlas.AddFontDefault();
  ImFont* b = atlas.AddFontDefault();
  ImFont* c = atlas.AddFontDefault();
  const ui_style::ext::FamilyFonts fonts{{{12.0f, a}, {12.5f, b}, {13.5f, c}}};
  EXPECT_EQ(ui_style::ext::best_baked(fonts, 12.5f), b);
  EXPECT_EQ(ui_style::ext::best_baked(fonts, 12.0f), a);
  // Between baked sizes: the smallest not below 95 %.
  EXPECT_EQ(ui_style::ext::best_baked(fonts, 13.0f), b);
  EXPECT_EQ(ui_style::ext::best_baked(fonts, 20.0f), c);
  EXPECT_EQ(ui_style::ext::best_baked(ui_style::ext::FamilyFonts{}, 12.0f), nullptr);
}

TEST(FontSizes, BackgroundBuildIsAdoptedOnlyWhenTaken) {
  FontManager fonts(locate_font_files());
  ImFontAtlas startup;
  ASSERT_TRUE(fonts.install(startup, FontSet::Startup));
  EXPECT_EQ(fonts.installed_set(), FontSet::Startup);
  std::atomic<bool> finished{false};
  fonts.start_full_build([&] { finished = true; });
  EXPECT_TRUE(fonts.building());
  // A second request while one runs changes nothing.
  fonts.start_full_build();
  while (!finished) std::this_thread::yield();
  FontManager::AtlasPtr next = fonts.take_finished_build();
  ASSERT_NE(next, nullptr);
  EXPECT_FALSE(fonts.building());
  EXPECT_EQ(fonts.installed_set(), FontSet::Full);
  EXPECT_EQ(fonts.take_finished_build(), nullptr);
  // The harness's fonts are the shared ones again for the other tests.
  GuiHarness::manager().install(GuiHarness::atlas());
}

}  // namespace
}  // namespace app::testing
