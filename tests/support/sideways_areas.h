// The sideways-scrolling areas of the wide tables in the last frame drawn
// headless, scrolled to their ends, and what they show at their left edges.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/gui_harness.h"

namespace app::testing {

// The areas of the last frame.
inline std::vector<ImGuiWindow*> sideways_areas() {
  std::vector<ImGuiWindow*> out;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    if (w->Active && std::string_view(w->Name).find("##scroll_table") != std::string_view::npos) out.push_back(w);
  }
  return out;
}

// Scrolls every area that can scroll to its end (from the next frame);
// returns how many could.
inline std::size_t scroll_areas_to_end() {
  std::size_t n = 0;
  for (ImGuiWindow* w : sideways_areas()) {
    if (w->ScrollMax.x <= 0.0f) continue;
    ImGui::SetScrollX(w, w->ScrollMax.x);
    ++n;
  }
  return n;
}

// The labels of the last frame that an area cuts at its left edge: they
// start left of it and reach into it.
inline std::vector<std::string> labels_cut_at_left_edges(const GuiHarness& gui) {
  std::vector<std::string> out;
  for (const ImGuiWindow* area : sideways_areas()) {
    const ImRect r = area->InnerRect;
    for (const RecordedWidget& w : gui.widgets) {
      if (w.kind != WidgetKind::Label || w.min.y < r.Min.y || w.max.y > r.Max.y) continue;
      if (w.min.x < r.Min.x - 0.5f && w.max.x > r.Min.x + 0.5f) out.push_back(w.text);
    }
  }
  return out;
}

}  // namespace app::testing
