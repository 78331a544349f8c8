#include "main/gui/pages.h"

#include "main/views/allocation_matrix.h"
#include "main/views/tax_penetration.h"
#include "ui_v2/dashboard_v2.h"
#include "ui_v2/results_v2.h"

namespace app {

PageBody page_body(NavPage page) {
  switch (page) {
    case NavPage::Dashboard: return ui_v2::dashboard_v2;
    case NavPage::DataAgent: return nullptr;
    case NavPage::ProjectBuilder: return nullptr;
    case NavPage::Results: return ui_v2::results_v2;
    case NavPage::Settings: return nullptr;
    // Drawn inside the results page; no navigation entry selects them.
    case NavPage::AllocationMatrix: return views::render_page_allocation_matrix;
    case NavPage::TaxPenetration: return views::render_page_tax_penetration;
    case NavPage::AiAdvisorHub: return nullptr;
    case NavPage::EntityDirectory: return nullptr;
    case NavPage::ExistingProjects: return nullptr;
    case NavPage::SavedArchives: return nullptr;
  }
  return nullptr;
}

}  // namespace app
