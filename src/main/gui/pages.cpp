#include "main/gui/pages.h"

#include "ui_v2/advisor_v2.h"
#include "ui_v2/data_agent_v2.h"

namespace app {

PageBody page_body(NavPage page) {
  switch (page) {
    case NavPage::Dashboard: return nullptr;
    case NavPage::DataAgent: return ui_v2::data_agent_v2;
    case NavPage::ProjectBuilder: return nullptr;
    case NavPage::Results: return nullptr;
    case NavPage::Settings: return nullptr;
    // Drawn inside the results page; no navigation entry selects them.
    case NavPage::AllocationMatrix: return nullptr;
    case NavPage::TaxPenetration: return nullptr;
    case NavPage::AiAdvisorHub: return ui_v2::advisor_v2;
    case NavPage::EntityDirectory: return nullptr;
    case NavPage::ExistingProjects: return nullptr;
    case NavPage::SavedArchives: return nullptr;
  }
  return nullptr;
}

}  // namespace app
