// Every wide table of the analysis views, scrolled to its end and then
// given more width: the columns in sight stay whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/views/allocation_matrix.h"
#include "main/views/entity_directory.h"
#include "main/views/tax_penetration.h"
#include "support/page_drawing.h"
#include "support/sideways_areas.h"

namespace app::testing {
namespace {

class SidewaysScrollTest : public PageTest {};

// The toolkit's clamp left each scroll inside the first column in sight,
// whose text was scrolled away while the column showed empty.
TEST_F(SidewaysScrollTest, ScrolledToTheEndThenWidenedTheColumnsInSightStayWhole) {
  struct Case {
    const char* view;
    Body page;
    std::size_t areas;  // that scroll at the narrow width
    float from, to;
  } cases[] = {
      // The impact table, the evidence ledger and the comparison, all stacked.
      {"tax penetration", [](QorvTaxPlannerApp& a, float w) { views::render_page_tax_penetration(a, w); }, 3, 700.0f,
       890.0f},
      {"allocation matrix", [](QorvTaxPlannerApp& a, float w) { views::render_page_allocation_matrix(a, w); }, 1,
       700.0f, 1000.0f},
      {"entity directory", [](QorvTaxPlannerApp& a, float) { views::render_page_entity_directory(a); }, 1, 700.0f,
       1000.0f},
  };
  use_feasible_plan(app());
  for (const Case& c : cases) {
    settle(c.page, c.from);
    ASSERT_EQ(scroll_areas_to_end(), c.areas) << c.view;
    settle(c.page, c.from);
    settle(c.page, c.to);
    for (const std::string& text : labels_cut_at_left_edges(gui)) ADD_FAILURE() << c.view << ": " << text << " is cut";
    for (const ImGuiWindow* area : sideways_areas()) EXPECT_LE(area->Scroll.x, area->ScrollMax.x) << c.view;
  }
}

}  // namespace
}  // namespace app::testing
