#include "main/gui/pages.h"

#include "ui_v2/entity_pages_v2.h"

namespace app {

PageBody page_body(NavPage page) {
  switch (page) {
    case NavPage::Dashboard: return nullptr;
    case NavPage::DataAgent: return nullptr;
    case NavPage::ProjectBuilder: return nullptr;
    case NavPage::Results: return nullptr;
    case NavPage::Settings: return nullptr;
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
