// The two palettes of the workbench. Drawing code names a colour by its dark
// value and passes it through shade(), which gives the light counterpart
// while the light palette is active. GUI-free: colours are plain RGBA bytes
// that the drawing layer converts for the toolkit.
#pragma once

#include <cstdint>
#include <optional>

namespace ui_style {

// One opaque-or-not 8-bit RGBA colour, unmultiplied.
struct Color {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 255;

  constexpr bool operator==(const Color&) const = default;
};

// An opaque colour from 0xRRGGBB.
constexpr Color rgb(std::uint32_t hex) {
  return Color{static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8),
               static_cast<std::uint8_t>(hex), 255};
}
constexpr Color rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) { return Color{r, g, b, a}; }

// The dark values of the 21 palette roles.
inline constexpr Color PAGE_BG = rgb(0x0D1318);
inline constexpr Color CARD_FILL = rgb(0x19242B);
inline constexpr Color FAINT_BG = rgb(0x141F26);
inline constexpr Color DEEP_BG = rgb(0x0B1218);
inline constexpr Color FRAME_STROKE = rgb(0x33454B);
inline constexpr Color INSET_FILL = rgb(0x212F37);
inline constexpr Color HOVER_FILL = rgb(0x2A4045);
inline constexpr Color NAV_FILL = rgb(0x111C21);
inline constexpr Color PROGRESS_TRACK = rgb(0x132127);
inline constexpr Color SELECTED_TAB = rgb(0x175B56);
inline constexpr Color ACCENT = rgb(0x44B5AA);
inline constexpr Color TEXT_MAIN = rgb(0xEEF5F3);
inline constexpr Color TEXT_SECONDARY = rgb(0xB6CAC9);
inline constexpr Color TEXT_MUTED = rgb(0x89A0A1);
inline constexpr Color WARNING = rgb(0xE5B15E);
inline constexpr Color ERROR = rgb(0xE7898B);
inline constexpr Color SUCCESS = rgb(0x43B38B);
inline constexpr Color IN_PROGRESS = rgb(0x6AB2BF);
inline constexpr Color SIMULATED = rgb(0xA4A7E1);
inline constexpr Color CLASS_D = rgb(0x96A7D3);
inline constexpr Color SPARE_GREEN = rgb(0x17735B);
// The same in both palettes.
inline constexpr Color WHITE = rgb(0xFFFFFF);

// Accent colours of the business classes A–D, indexed by BusinessRole and by
// the position of a SubProjectCategory (dark values; pass through shade).
inline constexpr Color ROLE_COLOURS[4] = {rgb(0x44B5AA), rgb(0x43B38B), rgb(0xE5B15E), rgb(0x96A7D3)};

struct ColorPair {
  Color dark;
  Color light;
};

// The complete dark → light mapping, in palette-role order.
inline constexpr ColorPair PALETTE_PAIRS[21] = {
    {PAGE_BG, rgb(0xF7F9F7)},        {CARD_FILL, rgb(0xFFFFFF)},    {FAINT_BG, rgb(0xF1F6F4)},
    {DEEP_BG, rgb(0xE1EAE8)},        {FRAME_STROKE, rgb(0xD6E1DC)}, {INSET_FILL, rgb(0xF1F6F3)},
    {HOVER_FILL, rgb(0xD9EBE5)},     {NAV_FILL, rgb(0xEDF4F1)},     {PROGRESS_TRACK, rgb(0xDEE9E4)},
    {SELECTED_TAB, rgb(0x157068)},   {ACCENT, rgb(0x146F6B)},       {TEXT_MAIN, rgb(0x1F3134)},
    {TEXT_SECONDARY, rgb(0x4E6769)}, {TEXT_MUTED, rgb(0x5C7577)},   {WARNING, rgb(0x9F641E)},
    {ERROR, rgb(0xAC404F)},          {SUCCESS, rgb(0x117D62)},      {IN_PROGRESS, rgb(0x206D88)},
    {SIMULATED, rgb(0x5B5D9B)},      {CLASS_D, rgb(0x5E609C)},      {SPARE_GREEN, rgb(0x18795C)},
};

// The process-wide light-palette flag: false (dark) until start-up resolves
// the theme. Written only by the theme resolution on the UI thread; read by
// every styling function. Not for job threads.
extern bool ACTIVE_LIGHT;

// The light counterpart of one of the 21 opaque dark palette colours while
// ACTIVE_LIGHT is set; every other colour, and every colour while the flag
// is clear, unchanged (all 32 bits compared). Never allocates. UI thread.
Color shade(Color dark);

// The light or dark value of a pair by the given flag (pure; any thread).
Color pick(const ColorPair& pair, bool light);

// Every channel, alpha included, times `factor` in single precision, plus
// 0.5, truncated and capped at 255: the tinted fills and strokes of badges,
// the KPI hint and the text selection. Pure; any thread.
Color scale_channels(Color c, float factor);

// Theme resolution: a forced choice (`forced_light`, from Light or Dark)
// wins; under Auto the system theme when one is reported; otherwise light
// exactly when the local hour, seconds of the day / 3600, is 7 to 18.
// Pure; any thread.
bool resolve_light(std::optional<bool> forced_light, std::optional<bool> system_light, int local_seconds_of_day);

}  // namespace ui_style
