// The entity directory: the full ledger of the group's entities in one wide
// table with a class filter, a free-text search, the reset of all master
// data to the built-in baseline behind a confirmation row, and on every row
// the button that opens the entity edit window. Drawn by the entity page in
// its advanced view. UI thread, inside a frame.
#pragma once

#include <vector>

#include "main/shell/master_data_actions.h"
#include "ui_style/wide_table.h"

namespace views {

// The ten columns in display order: titles, fractions of the table width,
// minimum widths.
std::vector<ui_style::TableColumn> entity_directory_columns();

// The whole directory in an analysis card as wide as the current region.
void render_page_entity_directory(app::QorvTaxPlannerApp& app);

}  // namespace views
