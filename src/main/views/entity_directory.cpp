// [SECTION] Toolbar and reset confirmation
// [SECTION] Table
#include "main/views/entity_directory.h"

#include <imgui.h>

#include <algorithm>

#include "main/shell/list_rows.h"
#include "main/views/view_widgets.h"
#include "ui_style/text_layout.h"
#include "ui_style/text_roles.h"
#include "ui_style/widgets.h"

namespace views {

namespace ext = ui_style::ext;
using app::InternalEntity;
using app::QorvTaxPlannerApp;
using ext::Family;
namespace role = ui_style::role;
using ui_style::shade;

namespace {

// [SECTION] Toolbar and reset confirmation

void toolbar(QorvTaxPlannerApp& app) {
  ui_style::row_left_right(
      [&] {
        ui_style::bold("按板块筛选：", shade(ui_style::TEXT_SECONDARY), 13.5f);
        for (const app::SectorChoice& choice : app::kSectorChoices) {
          // The choice is stored at once, and the page filters its rows after the toolbar, so a
          // click already narrows the table in the same frame. Exactly one value is held, so
          // choosing a sector replaces the previous one.
          if (ext::selectable(choice.label, app.sector_filter == choice.value)) app.sector_filter = choice.value;
        }
        ext::space(8.0f);
        ui_style::bold("搜索：", shade(ui_style::TEXT_SECONDARY), 13.5f);
        ext::InputStyle search;
        search.width = 140.0f;
        search.hint = "编码/公司名称...";
        // Edits the search text of the app in place; the part after ## serves as identifier and is
        // not displayed.
        ext::input_text("##directory_search", app.entity_search_text, search);
      },
      [&] {
        const ui_style::BoldText label =
            ui_style::bold_text("恢复 26 家默认初始基线", shade(ui_style::TEXT_MAIN), 12.5f);
        ext::ButtonStyle style;
        style.size = label.size;
        style.text = label.colour;
        // While a snapshot for the reset is pending the button is disabled, so a second reset
        // cannot be started from here. The push and the pop have to stay paired around the button.
        ext::push_disabled(app::snapshot_waiting(app, app::SnapshotPurpose::MasterDataReset));
        // Only asks for the confirmation row; the data is reset from that row, not from this
        // click.
        if (ext::button(label.text, style)) app::open_reset_confirmation(app);
        ext::pop_disabled();
      });
}

void reset_confirmation(QorvTaxPlannerApp& app) {
  ext::begin_region(ext::Flow::Wrap, 0.0f, 32.0f);
  ext::text("确认重置全部主数据？将先生成可恢复的 SQLite 备份。", shade(ui_style::WARNING), role::body);
  // Both buttons are drawn and the region is closed before either result is acted on, so the row
  // is complete in the frame of the click and the reset does not run in the middle of the layout.
  const bool confirmed = ext::button("确认备份并重置");
  const bool cancelled = ext::button("取消重置");
  ext::end_region();
  if (confirmed) {
    app::reset_master_data(app);
  } else if (cancelled) {
    app::cancel_reset(app);
  }
}

// [SECTION] Table

// A one-line label cut to the cell with an ellipsis; `hover` as its tooltip.
void cut_label(std::string_view s, ui_style::Color colour, Family family, float size, std::string_view hover) {
  std::string_view shown;
  {
    // The cut must be measured in the same family and size that the text is drawn in below,
    // otherwise the ellipsis would fall in the wrong place. The width is kept at 1 or more for a
    // cell with no room left.
    ext::FontScope font(family, size);
    shown = ext::cached_ellipsis(s, ImGui::GetFont(), ImGui::GetFontSize(), std::max(ext::available_width(), 1.0f));
  }
  ext::text(shown, colour, family, size);
  // Has to follow the text directly, since the tooltip attaches to the item drawn last.
  ext::tooltip_for_last_item(hover);
}

void entity_row(QorvTaxPlannerApp& app, const InternalEntity& e, const app::DirectoryRowText& text) {
  // The numeric value of the role is the index, so the colour table must follow the order of the
  // roles and hold an entry for each.
  const ui_style::Color role_colour = shade(ui_style::ROLE_COLOURS[static_cast<std::size_t>(e.role)]);
  ui_style::wide_table_cell([&] { ui_style::bold(e.code, role_colour, 13.0f); });
  ui_style::wide_table_cell([&] {
    const ui_style::BoldText name = ui_style::bold_text(e.name, shade(ui_style::TEXT_MAIN), 13.0f);
    // The tooltip carries the compliance notes, not the full name that was cut.
    cut_label(name.text, name.colour, Family::Bold, name.size, e.tax_compliance_notes);
  });
  ui_style::wide_table_cell([&] { ui_style::bold(text.class_text, role_colour, 12.5f); });
  ui_style::wide_table_cell([&] {
    ext::text_ellipsis(e.restructure_role, shade(ui_style::TEXT_MAIN), role::detail, ext::available_width());
  });
  ui_style::wide_table_cell([&] { ext::text(text.rates, shade(ui_style::TEXT_MAIN), role::detail); });
  // The loop supplies the three money columns (recognised revenue, capacity limit, carried-over
  // credit). With the five cells before it and the two after it the row comes to ten, so the
  // number of amounts must stay at three.
  for (const std::string& amount : text.amounts) {
    ui_style::wide_table_cell([&] { ui_style::money_right(ui_style::StatusKind::Info, amount); });
  }
  ui_style::wide_table_cell([&] {
    // Only a net position above zero takes the error colour; exactly zero counts with the negative
    // ones and takes the success colour.
    const ui_style::BoldText net =
        ui_style::bold_text(text.net, shade(e.net_position > 0.0 ? ui_style::ERROR : ui_style::SUCCESS), 12.5f);
    // The right-to-left row sets the figure against the right edge, in line with the money cells
    // beside it.
    ext::begin_region(ext::Flow::RowRtl);
    ui_style::draw(net);
    ext::end_region();
  });
  ui_style::wide_table_cell([&] {
    ext::ButtonStyle style;
    style.family = Family::Proportional;
    style.size = 12.0f;
    if (ext::button("调整水位", style)) app::open_entity_editor(app, e);
    // Takes the width the button has left over and is cut there, so a long segment does not make
    // the row higher.
    ext::text_ellipsis(e.segment, shade(ui_style::TEXT_MUTED), role::small, std::max(ext::available_width(), 1.0f));
  });
}

}  // namespace

std::vector<ui_style::TableColumn> entity_directory_columns() {
  // The order must match the cells of entity_row. The nine fractions add up to 0.88, so at a table
  // width of 1050 they take 924 and leave 126 for the last column, whose minimum is 100.
  return {
      {"编码", 0.05f, 42.0f},         {"公司全称", 0.20f, 130.0f},
      {"分类", 0.05f, 45.0f},         {"往来角色", 0.09f, 70.0f},
      {"增值税/企税", 0.09f, 72.0f},  {"已确认收入", 0.10f, 78.0f},
      {"年度容量上限", 0.10f, 78.0f}, {"存量留抵", 0.10f, 78.0f},
      {"往来净头寸", 0.10f, 78.0f},   {"操作 / 细分领域", 0.0f, 100.0f},
  };
}

void render_page_entity_directory(QorvTaxPlannerApp& app) {
  ui_style::begin_analysis_card();
  toolbar(app);
  // Read after the toolbar, so a request made there can show its row in the same frame.
  if (app.entity_reset_confirm_open) reset_confirmation(app);
  if (app::snapshot_waiting(app, app::SnapshotPurpose::MasterDataReset)) {
    ext::text_wrapped(app::snapshot_waiting_text(app::SnapshotPurpose::MasterDataReset), shade(ui_style::WARNING),
                      role::body);
  }
  ext::space(8.0f);
  separator_line(6.0f);
  ext::space(8.0f);

  app::DirectoryView& view = app.list_views.directory;
  // Runs after the toolbar and the confirmation row, so it sees this frame's filter, search text
  // and entities. The rows it yields are positions in app.entities and hold only for the list as
  // it stands now.
  app::follow_directory(view, app.entities, app.sector_filter, app.entity_search_text);
  const std::vector<std::size_t>& rows = view.shown;
  // The table is still drawn below the message, with its header and no rows.
  if (rows.empty()) {
    ui_style::empty_state("没有匹配的法人记录", "请调整分类筛选或搜索条件；如全量为空，请先检查数据库状态。");
  }
  const float w = ui_style::table_width(ext::available_width(), 80.0f);
  static const std::vector<ui_style::TableColumn> columns = entity_directory_columns();
  ui_style::scroll_table(
      "entity_directory",
      [&] {
        // When the table does not begin, the return also skips end_wide_table, which belongs only
        // to a table that was begun.
        if (!ui_style::begin_wide_table("##entity_directory_table", columns, w)) return;
        // Row buttons only open the edit window, so the list stays valid
        // while its rows are drawn; only the rows in sight are.
        ui_style::wide_table_rows(rows.size(), 36.0f, [&](std::size_t n) {
          // Here n counts the shown rows, and rows[n] is the position in the full list: if the
          // filter leaves entities 3 and 7, the second row has n = 1 and reads entities[7].
          const InternalEntity& e = app.entities[rows[n]];
          // The texts come from the view's row store, which is handed a function to build them
          // with rather than finished texts, so they need not be formatted anew for each drawn
          // row.
          entity_row(app, e, view.rows.get(n, e, [&] { return app::directory_row_text(e); }));
        });
        ui_style::end_wide_table();
      },
      1050.0f);
  ui_style::end_analysis_card();
}

}  // namespace views
