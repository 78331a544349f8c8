#include "ui_v2/dashboard_v2.h"

#include <gtest/gtest.h>

#include "page_test_support.h"

namespace app::testing {
namespace {

class DashboardTest : public PageTest {
 protected:
  static void page(QorvTaxPlannerApp& a, float w) { ui_v2::dashboard_v2(a, w); }
};

TEST_F(DashboardTest, Debug) {
  use_feasible_plan(app());
  for (int i = 0; i < 6; ++i) {
    bool r = draw(page, 1078.0f);
    for (const auto& w : gui.widgets) {
      if (w.max.x > 533.5f && w.min.x < 540)
        printf("%d %s %s %.1f %.1f %.1f %.1f\n", i, ui_style::ext::widget_kind_name(w.kind), w.text.c_str(), w.min.x, w.min.y, w.max.x, w.max.y);
    }
    printf("relayout %d\n", r);
  }
}

}  // namespace
}  // namespace app::testing
