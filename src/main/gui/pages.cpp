#include "main/gui/pages.h"

#include "main/gui/frame_draw.h"
#include "main/gui/gui_emblem.h"
#include "main/gui/sign_in_screen.h"
#include "main/views/allocation_matrix.h"
#include "main/views/tax_penetration.h"
#include "ui_style/imgui_ext.h"
#include "ui_v2/advisor_v2.h"
#include "ui_v2/builder_v2.h"
#include "ui_v2/dashboard_v2.h"
#include "ui_v2/data_agent_v2.h"
#include "ui_v2/entity_pages_v2.h"
#include "ui_v2/results_v2.h"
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
    case NavPage::Dashboard: return ui_v2::dashboard_v2;
    case NavPage::DataAgent: return ui_v2::data_agent_v2;
    case NavPage::ProjectBuilder: return ui_v2::builder_v2;
    case NavPage::Results: return ui_v2::results_v2;
    case NavPage::Settings: return settings_page;
    // Drawn inside the results page; no navigation entry selects them.
    case NavPage::AllocationMatrix: return views::render_page_allocation_matrix;
    case NavPage::TaxPenetration: return views::render_page_tax_penetration;
    case NavPage::AiAdvisorHub: return ui_v2::advisor_v2;
    case NavPage::EntityDirectory: return ui_v2::entities_v2;
    case NavPage::ExistingProjects: return ui_v2::projects_v2;
    case NavPage::SavedArchives: return ui_v2::archives_v2;
  }
  return nullptr;
}

}  // namespace app
