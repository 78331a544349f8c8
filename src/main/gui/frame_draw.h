// The drawing half of a frame: after the shell's logic prefix it draws the
// sign-in screen, or the five panels around the current page and the
// floating windows. Page bodies come from the page dispatch (gui/pages.h);
// a page without one shows its header and an empty state.
// UI thread, between the toolkit's NewFrame and Render.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>

#include "main/gui/gui_emblem.h"
#include "main/gui/page_stillness.h"
#include "main/shell/app_state.h"

namespace app {

class FontManager;

// What the drawing code keeps between frames besides the toolkit's memory.
struct GuiContext {
  EmblemTexture emblem;
  // Heights of the panels as drawn last frame (the toolkit lays out panels
  // top-down, so a panel's height is known only after drawing it).
  std::map<std::string, float> panel_heights;
  float nav_width = 224.0f;
  // The heights held while the pointer is on the page, and the presses
  // dropped just after the page moved.
  PageStillness stillness;
};

struct PageEntry {
  NavPage page;
  const char* icon;  // null: no navigation entry
  const char* label;
  const char* section;
  const char* title;  // header title; null: no header of its own
  const char* subtitle;
};

// The eleven pages in NavPage order with their navigation entries and
// headers; which function draws each body is in gui/pages.h.
const std::array<PageEntry, 11>& page_table();

// The drawing context of the frame in progress, for a page body that draws
// the window's own artwork (the settings page's emblem); null outside
// draw_shell.
GuiContext* page_gui_context();

// The navigation sections in their order.
inline constexpr std::array<const char*, 3> kNavSections = {"工作台", "数据管理", "系统"};

// One frame: the logic prefix (`begin_frame`), then the drawing. Re-applies
// the design system when the palette flipped and returns what the window
// loop must do about repaints.
FrameDecision draw_app_frame(QorvTaxPlannerApp& app, GuiContext& gui, const FrameInput& input);

// The panels of a signed-in frame and its windows (used by draw_app_frame).
void draw_shell(QorvTaxPlannerApp& app, GuiContext& gui, FrameDecision& decision);

}  // namespace app
