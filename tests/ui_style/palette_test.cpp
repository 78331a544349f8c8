/*
 * Checks the swap of dark palette colours for light ones, the scaling of colour channels and the
 * choice of theme. shade() depends on the global ACTIVE_LIGHT, so a test sets the flag before each
 * group of calls. The theme choice takes its inputs as arguments.
 */
#include "ui_style/palette.h"

#include <gtest/gtest.h>

#include <set>

namespace ui_style {
namespace {

// Restores the global flag so tests do not leak the palette into each other.
class PaletteTest : public ::testing::Test {
 protected:
  void TearDown() override { ACTIVE_LIGHT = false; }
};

TEST_F(PaletteTest, ShadeMapsEveryDarkValueOnlyWhileLight) {
  std::set<std::uint32_t> darks;
  for (const ColorPair& pair : PALETTE_PAIRS) {
    darks.insert((pair.dark.r << 16) | (pair.dark.g << 8) | pair.dark.b);
    ACTIVE_LIGHT = true;
    EXPECT_EQ(shade(pair.dark), pair.light);
    ACTIVE_LIGHT = false;
    EXPECT_EQ(shade(pair.dark), pair.dark);
  }
  // The key leaves out alpha. Adding a pair to the palette means raising this count.
  EXPECT_EQ(darks.size(), 21u) << "two roles share a dark value";
}

TEST_F(PaletteTest, ShadeLeavesOtherColoursAlone) {
  ACTIVE_LIGHT = true;
  EXPECT_EQ(shade(rgb(0x44B5AA)), rgb(0x146F6B));
  EXPECT_EQ(shade(rgba(0x44, 0xB5, 0xAA, 128)), rgba(0x44, 0xB5, 0xAA, 128));
  EXPECT_EQ(shade(rgb(0x146F6B)), rgb(0x146F6B));  // already a light value
  EXPECT_EQ(shade(WHITE), WHITE);
}

TEST_F(PaletteTest, ScaledChannelsMatchTheSelectionFills) {
  EXPECT_EQ(scale_channels(ACCENT, 0.65f), rgba(44, 118, 110, 166));
  // 20, 111, 107 and 255 times 0.65 give 13, 72.15, 69.55 and 165.75, so alpha is scaled and
  // rounded like the rest.
  EXPECT_EQ(scale_channels(rgb(0x146F6B), 0.65f), rgba(13, 72, 70, 166));
  EXPECT_EQ(scale_channels(WHITE, 2.0f), WHITE);  // capped
}

TEST_F(PaletteTest, ThemeResolution) {
  constexpr int h = 3600;
  struct Case {
    std::optional<bool> forced, system;
    int seconds;
    bool light;
  } cases[] = {
      {true, false, 3 * h, true},
      {false, true, 12 * h, false},
      {std::nullopt, true, 2 * h, true},
      {std::nullopt, false, 12 * h, false},
      {std::nullopt, std::nullopt, 7 * h - 60, false},  // 06:59
      {std::nullopt, std::nullopt, 7 * h, true},        // 07:00
      {std::nullopt, std::nullopt, 19 * h - 1, true},   // 18:59:59
      {std::nullopt, std::nullopt, 19 * h, false},      // 19:00
  };
  // A forced choice beats the system's, which beats the clock; 19:00 itself is already dark.
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_light(c.forced, c.system, c.seconds), c.light) << c.seconds;
  }
}

}  // namespace
}  // namespace ui_style
