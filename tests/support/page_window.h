// The scroll area a page is drawn in, found among the toolkit's windows.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <string_view>

#include "main/shell/app_state.h"

namespace app::testing {

// The page's own scroll area, not the areas inside it (whose names extend
// its own); nullptr while the page is not drawn.
inline ImGuiWindow* page_scroll_window(NavPage page) {
  const std::string key = std::string("page_scroll_") + nav_page_name(page);
  ImGuiWindow* found = nullptr;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    const std::string_view name(w->Name);
    if (w->Active && name.find(key) != std::string_view::npos &&
        (!found || name.size() < std::string_view(found->Name).size())) {
      found = w;
    }
  }
  return found;
}

}  // namespace app::testing
