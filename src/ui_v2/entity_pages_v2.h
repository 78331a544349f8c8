// The three master-data pages of the navigation section "数据管理": the
// entity page, the existing-project page and the archive page, each a list
// and the selected item's details (master-detail) with the detailed view of
// the same data in a collapsing advanced view. They read the lists, select,
// search, open the entity edit window and restore saved plans; they never
// write to the database themselves. UI thread, inside a frame.
#pragma once

#include "main/shell/app_state.h"

namespace ui_v2 {

// The collapsing sections that hold the detailed views.
inline constexpr const char kEntityAdvancedView[] = "打开 26 家法人完整财务底账表格（高级视图）";
inline constexpr const char kProjectLedgerView[] = "展开该工程完整财务台账明细";
inline constexpr const char kArchiveAdvancedView[] = "打开方案归档完整管理列表（包含审计恢复与永久删除）";

// Each draws its page `page_width` wide in the current column.
void entities_v2(app::QorvTaxPlannerApp& app, float page_width);
void projects_v2(app::QorvTaxPlannerApp& app, float page_width);
void archives_v2(app::QorvTaxPlannerApp& app, float page_width);

}  // namespace ui_v2
