#include "main/views/existing_projects.h"

#include <imgui.h>

#include "main/shell/master_data_actions.h"
#include "main/shell/master_data_figures.h"
#include "main/views/view_widgets.h"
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
  std::string value;
  ui_style::Color colour;  // dark value
};

void project_card(const ExistingProject& p) {
  ui_style::begin_analysis_card();
  ui_style::row_left_right(
      [&] {
        ui_style::bold(p.code, shade(ui_style::ACCENT), 14.0f);
        ui_style::bold(p.name, shade(ui_style::TEXT_MAIN), 16.5f);
      },
      [&] {
        ui_style::bold(app::figures::project_detail_text(p).status_line, shade(ui_style::SUCCESS), 13.0f);
      });
  ext::space(8.0f);
  const Column columns[5] = {
      {"业主合同总额", ui_style::fmt_wan(p.contract_total), ui_style::TEXT_MAIN},
      {"已确认产值收入", ui_style::fmt_wan(p.recognized_revenue), ui_style::ACCENT},
      {"内部关联交易(抵销)", ui_style::fmt_wan(p.internal_trade_volume), ui_style::CLASS_D},
      {"L2系统外真实成本", ui_style::fmt_wan(p.external_real_cost), ui_style::WARNING},
      {"已缴税款 / L2穿透余量",
       app::figures::project_tax_and_remainder(p), ui_style::SUCCESS},
  };
  equal_columns(5, [&](std::size_t i) {
    ext::text_wrapped(columns[i].caption, shade(ui_style::TEXT_MUTED), role::small);
    ui_style::bold_wrapped(columns[i].value, shade(columns[i].colour), 15.5f);
  });
  ui_style::end_analysis_card();
}

}  // namespace

void render_page_existing_projects(const app::QorvTaxPlannerApp& app) {
  const app::ProjectTotals totals = app::project_totals(app.existing_projects);
  ui_style::draw_kpi_grid({{
      {"存量在建重点项目合同总额", ui_style::fmt_wan(totals.contract),
       app::figures::project_count_text(app.existing_projects.size()), shade(ui_style::IN_PROGRESS)},
      {"存量项目已确认产值收入", ui_style::fmt_wan(totals.revenue), "当前台账已确认产值收入",
       shade(ui_style::ACCENT)},
      {"L1 内部关联交易流转规模", ui_style::fmt_wan(totals.internal_trade), "系统内交易，集团层面需抵销",
       shade(ui_style::CLASS_D)},
      {"L2 穿透后的台账外部成本", ui_style::fmt_wan(totals.external_cost), "来源于存量项目台账",
       shade(ui_style::SUCCESS)},
  }});
  ext::space(16.0f);
  for (std::size_t n = 0; n < app.existing_projects.size(); ++n) {
    ImGui::PushID(static_cast<int>(n));
    project_card(app.existing_projects[n]);
    ImGui::PopID();
    ext::space(16.0f);
  }
}

}  // namespace views
