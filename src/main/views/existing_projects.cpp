/*
 * Draws four sums over the project list, then a card for each project in sight. The texts come
 * from the view state in `app.list_views.projects`, which hands out the ledger texts and looks up
 * card texts by list index, with a callback to build one from its project. Drawing reads the
 * projects and changes none of them.
 */
#include "main/views/existing_projects.h"

#include <imgui.h>

#include "main/shell/list_rows.h"
#include "main/shell/master_data_actions.h"
#include "main/shell/master_data_figures.h"
#include "main/views/view_widgets.h"
#include "ui_style/areas.h"
#include "ui_style/text_roles.h"
#include "ui_style/wide_table.h"
#include "ui_style/widgets.h"

namespace views {

namespace ext = ui_style::ext;
using app::ExistingProject;
namespace role = ui_style::role;
using ui_style::shade;

namespace {

struct Column {
  const char* caption;
  ui_style::Color colour;  // dark value
};

void project_card(const ExistingProject& p, const app::ProjectCardText& text) {
  ui_style::begin_analysis_card();
  ui_style::row_left_right(
      [&] {
        ui_style::bold(p.code, shade(ui_style::ACCENT), 14.0f);
        ui_style::bold(p.name, shade(ui_style::TEXT_MAIN), 16.5f);
      },
      [&] { ui_style::bold(text.status, shade(ui_style::SUCCESS), 13.0f); });
  ext::space(8.0f);
  // Matched by position with `text.values`: caption i stands above value i, so reordering or
  // adding a column means changing the values in the same way. The colours are stored as dark
  // values and pass through `shade` only when drawn, which lets the table be constexpr.
  static constexpr Column columns[5] = {
      {"业主合同总额", ui_style::TEXT_MAIN},        {"已确认产值收入", ui_style::ACCENT},
      {"内部关联交易(抵销)", ui_style::CLASS_D},    {"L2系统外真实成本", ui_style::WARNING},
      {"已缴税款 / L2穿透余量", ui_style::SUCCESS},
  };
  equal_columns(5, [&](std::size_t i) {
    ext::text_wrapped(columns[i].caption, shade(ui_style::TEXT_MUTED), role::small);
    ui_style::bold_wrapped(text.values[i], shade(columns[i].colour), 15.5f);
  });
  ui_style::end_analysis_card();
}

}  // namespace

void render_page_existing_projects(app::QorvTaxPlannerApp& app) {
  const std::vector<ExistingProject>& projects = app.existing_projects;
  app::ProjectView& view = app.list_views.projects;
  const app::ProjectLedgerText& ledger = app::ledger_text(view, projects);
  // The sums are picked by index, so their order in the ledger text has to match these captions.
  ui_style::draw_kpi_grid({{
      {"存量在建重点项目合同总额", ledger.sums[0], ledger.count_hint, shade(ui_style::IN_PROGRESS)},
      {"存量项目已确认产值收入", ledger.sums[1], "当前台账已确认产值收入", shade(ui_style::ACCENT)},
      {"L1 内部关联交易流转规模", ledger.sums[2], "系统内交易，集团层面需抵销", shade(ui_style::CLASS_D)},
      {"L2 穿透后的台账外部成本", ledger.sums[3], "来源于存量项目台账", shade(ui_style::SUCCESS)},
  }});
  ext::space(16.0f);
  // Only the cards in sight are drawn.
  ext::clipped_rows(view.card_heights, projects.size(), 16.0f, 130.0f, [&](std::size_t n) {
    project_card(projects[n], view.cards.get(n, projects[n], [&] { return app::project_card_text(projects[n]); }));
  });
  // An empty list adds no trailing gap below the one that follows the headline figures.
  if (!projects.empty()) ext::space(16.0f);
}

}  // namespace views
