#include "main/gui/pages.h"

#include "main/gui/frame_draw.h"
#include "main/gui/gui_emblem.h"
#include "main/gui/sign_in_screen.h"
#include "ui_style/imgui_ext.h"
#include "ui_v2/entity_pages_v2.h"
#include "ui_v2/settings_v2.h"

namespace app {

namespace {

// The settings page with the sign-in screen's theme row and the window's emblem.
void settings_page(QorvTaxPlannerApp& app, float page_width) {
  ui_v2::SettingsChrome chrome;
  chrome.theme_picker = [&app] {
    FrameDecision picked;
    render_theme_picker(app, picked);
    if (picked.repaint_now) ui_style::ext::request_relayout();
  };
  chrome.emblem = [](float size, float rounding) {
    // Outside a frame of the shell there is no texture: the plain square.
    static EmblemTexture untextured;
    GuiContext* gui = page_gui_context();
    draw_app_emblem(gui ? gui->emblem : untextured, size, rounding);
  };
  ui_v2::settings_v2(app, page_width, chrome);
}

}  // namespace

PageBody page_body(NavPage page) {
  switch (page) {
    case NavPage::Dashboard: return nullptr;
    case NavPage::DataAgent: return nullptr;
    case NavPage::ProjectBuilder: return nullptr;
    case NavPage::Results: return nullptr;
    case NavPage::Settings: return settings_page;
    // Drawn inside the results page; no navigation entry selects them.
    case NavPage::AllocationMatrix: return nullptr;
    case NavPage::TaxPenetration: return nullptr;
    case NavPage::AiAdvisorHub: return nullptr;
    case NavPage::EntityDirectory: return ui_v2::entities_v2;
    case NavPage::ExistingProjects: return ui_v2::projects_v2;
    case NavPage::SavedArchives: return ui_v2::archives_v2;
  }
  return nullptr;
}

}  // namespace app
