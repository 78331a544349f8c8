// [SECTION] Shared pieces
// [SECTION] Entity page
// [SECTION] Project page
// [SECTION] Archive page
#include "ui_v2/entity_pages_v2.h"

#include <imgui.h>

#include <algorithm>
#include <optional>
#include <string_view>

#include "main/shell/list_rows.h"
#include "main/shell/master_data_actions.h"
#include "main/shell/master_data_figures.h"
#include "main/shell/wizard_actions.h"
#include "main/views/entity_directory.h"
#include "main/views/existing_projects.h"
#include "main/views/saved_archives.h"
#include "main/views/view_widgets.h"
#include "ui_style/areas.h"
#include "ui_style/text_roles.h"
#include "ui_style/widgets.h"
#include "ui_v2/kit.h"
#include "ui_v2/master_detail.h"

namespace ui_v2 {

namespace ext = ui_style::ext;
using app::ExistingProject;
using app::InternalEntity;
using app::QorvTaxPlannerApp;
using app::SavedPlanRecord;
namespace role = ui_style::role;
using ui_style::shade;

namespace {

// [SECTION] Shared pieces

// The colour of a row's secondary or amount text: white on a selected row.
ui_style::Color row_colour(bool selected, Color dark) { return selected ? ui_style::WHITE : shade(dark); }

// A plain label of the stacked detail card.
void detail_label(const std::string& text) { ext::text_wrapped(text, shade(kHeading), role::body); }

// The card below a page with one collapsing section holding `view`.
void advanced_view_card(const char* label, const std::function<void()>& view) {
  // The gap comes before the card, so it separates the card from whatever the page drew last, by
  // the distance the kit uses between stacked cards.
  ext::space(kStackGap);
  begin_v2_card();
  // The view runs only while its section is open. Whatever it changes in the app's lists therefore
  // happens at this point of the frame, and the caller must be done with its references by then.
  if (views::collapsing_section(label)) views::indented(view);
  end_v2_card();
}

// The height of a list row before the first one is drawn.
constexpr float kRowEstimate = 70.0f;

// The stacked list: one selectable label per item, without frames.
void stacked_list(ui_style::RowHeights& heights, std::size_t count,
                  const std::function<std::string_view(std::size_t)>& title, std::optional<std::size_t> selected,
                  const std::function<bool(std::size_t)>& is_selected, const std::function<void(std::size_t)>& select) {
  // No gap, and 32 as the assumed height of an undrawn row, where wide_rows passes 5 and
  // kRowEstimate. The highlight comes from is_selected and the position in `selected` goes to the
  // clipping, so both must speak of the same item.
  ext::clipped_rows(
      heights, count, 0.0f, 32.0f,
      [&](std::size_t n) {
        if (ext::selectable(title(n), is_selected(n))) select(n);
      },
      selected);
}

// The framed rows of a wide list in their scroll area, 5 points apart.
void wide_rows(const char* scroll_id, float max_height, ui_style::RowHeights& heights, std::size_t count,
               const std::function<ListRow(std::size_t, bool)>& row, std::optional<std::size_t> selected,
               const std::function<bool(std::size_t)>& is_selected, const std::function<void(std::size_t)>& select) {
  list_scroll_area(scroll_id, max_height, count, [&] {
    ext::clipped_rows(
        heights, count, 5.0f, kRowEstimate,
        [&](std::size_t n) {
          // Asked once per row, so the text colours chosen by `row` and the fill drawn by list_row
          // agree even if the click below changes the selection.
          const bool on = is_selected(n);
          // The click is handled after its row is drawn. With row 5 selected and row 2 clicked,
          // row 2 still appears unselected in this frame, and row 5, drawn later, already does
          // too.
          if (list_row(row(n, on), on)) select(n);
        },
        selected);
  });
}

using app::figures::list_title;

// [SECTION] Entity page

void entity_search_card(QorvTaxPlannerApp& app) {
  begin_v2_card();
  ext::begin_region(ext::Flow::Row, 0.0f, 32.0f);
  ui_style::bold("搜索法人:", shade(kHeading), 13.5f);
  ext::InputStyle search;
  // The field takes what the label leaves of the row, but at least 42 points, so it can still be
  // clicked in a very narrow column.
  search.width = std::max(ext::available_width(), 42.0f);
  search.hint = "输入公司编码或名称关键字过滤…";
  // The text is edited in place in the app state. The page draws this card before it asks for its
  // selection and rows, so they can already follow what was typed in this frame.
  ext::input_text("##entity_page_search", app.entity_search_text, search);
  ext::end_region();
  end_v2_card();
}

// The wide card mixes stored fields with the lines prepared by entity_detail_text. `e` refers into
// the app's entity list, so nothing called from here may add, remove or reorder entities.
void entity_detail_wide(QorvTaxPlannerApp& app, const InternalEntity& e) {
  const app::figures::EntityDetailText text = app::figures::entity_detail_text(e);
  v2_section(e.name, e.is_independent_legal_entity ? "独立法人" : "非独立分支");
  v2_metric_row(
      {"企业编码 / 板块", e.code, text.segment_line, shade(kAccent)},
      {"信用资质 / 业务分类", app::role_label(e.role),
       e.is_independent_legal_entity ? "具备对外独立签约资格" : "仅作为内部协作机构", shade(ui_style::IN_PROGRESS)});
  ext::space(10.0f);
  v2_metric_row(
      {"年度承接容量上限", ui_style::fmt_wan(e.annual_capacity_limit), text.revenue_line, shade(ui_style::WARNING)},
      {"剩余可承接容量", ui_style::fmt_wan(app::remaining_capacity(e)), text.carryover_line, shade(ui_style::SUCCESS)});
  ext::space(10.0f);
  ext::begin_region(ext::Flow::Row, 0.0f, 24.0f);
  ext::text("年度承接额度利用率:", shade(kSecondary), role::small);
  ui_style::bold(app::capacity_use_text(e), shade(kAccent), 12.5f);
  ext::end_region();
  ext::space(3.0f);
  ui_style::draw_progress_bar(shade(kAccent), app::capacity_use(e), 6.0f);
  ext::space(14.0f);
  // The button below takes its text, size and colour from this one result, so a change made here
  // reaches all three.
  const ui_style::BoldText edit = ui_style::bold_text("编辑该法人经营数据与容量基线", shade(kHeading), 13.0f);
  ext::ButtonStyle style;
  style.size = edit.size;
  style.text = edit.colour;
  style.width = -1.0f;
  style.height = 34.0f;
  // This opens the editor for the entity and changes no figure here; the metrics above were drawn
  // from the values as they stand.
  if (ext::button(edit.text, style)) app::open_entity_editor(app, e);
  ext::space(6.0f);
  ext::text_wrapped("注: 存量留抵税额需真实进项发票沉淀，不等于可无限制抵扣额度；拆分测算已严格遵从配比算法。",
                    shade(kSecondary), role::small);
}

// The narrow card offers no action, which is why it needs the entity alone and not the app. The
// capacity bar and the edit button exist only in the wide card.
void entity_detail_stacked(const InternalEntity& e) {
  v2_section(e.name, app::role_label(e.role));
  const app::figures::EntityDetailText text = app::figures::entity_detail_text(e);
  detail_label(text.limit_line);
  detail_label(text.remaining_line);
}

// [SECTION] Project page

void project_detail_wide(QorvTaxPlannerApp& app, const ExistingProject& p) {
  v2_section(p.name, p.code);
  const app::figures::ProjectDetailText text = app::figures::project_detail_text(p);
  v2_metric_row({"签约主包主体", p.main_entity_name, text.entity_code_line, shade(kAccent)},
                {"合同总投资额", ui_style::fmt_wan(p.contract_total), "工程总造价含税", shade(ui_style::WARNING)});
  ext::space(10.0f);
  v2_metric_row(
      {"已确认施工收入", ui_style::fmt_wan(p.recognized_revenue), "已占用的主体承接额度", shade(ui_style::IN_PROGRESS)},
      {"内部关联交易总额", ui_style::fmt_wan(p.internal_trade_volume), "系统内专业分包流转额",
       shade(ui_style::SUCCESS)});
  ext::space(14.0f);
  // The ledger opens inside the detail card, not in a card of its own below the page, so it is
  // reached only in the wide layout. It is drawn last because `p` refers into the list that the
  // ledger view is given through `app`.
  if (views::collapsing_section(kProjectLedgerView)) {
    views::indented([&] { views::render_page_existing_projects(app); });
  }
}

// [SECTION] Archive page

void archive_detail_wide(QorvTaxPlannerApp& app, const SavedPlanRecord& r) {
  // The prepared texts are built once per draw and serve both the section title and the storage
  // time; the amounts are formatted straight from the record.
  const app::figures::ArchiveText text = app::figures::archive_text(r);
  v2_section(text.card_title, "快照参数");
  v2_metric_row({"合同总金额", ui_style::fmt_wan(r.contract_gross_amount), text.stored_at, shade(kAccent)},
                {"内部拆分总额", ui_style::fmt_wan(r.total_internal_allocated_gross), "系统内协同流转规模",
                 shade(ui_style::IN_PROGRESS)});
  ext::space(10.0f);
  v2_metric_row(
      {"集团模拟税费", ui_style::fmt_wan(r.l2_total_group_tax_cash), "L2穿透税费现金流出", shade(ui_style::WARNING)},
      {"模型净余留存", ui_style::fmt_wan(r.l2_projected_group_margin), "沙盘测算综合净效益", shade(ui_style::SUCCESS)});
  ext::space(14.0f);
  const ui_style::BoldText restore = ui_style::bold_text("⚡ 恢复此方案参数至工作台并复核", ui_style::WHITE, 13.0f);
  ext::ButtonStyle style;
  style.size = restore.size;
  style.text = restore.colour;
  style.fill = shade(kSelectedTab);
  style.rounding = 7.0f;
  style.width = -1.0f;
  style.height = 36.0f;
  const bool clicked = ext::button(restore.text, style);
  ext::space(8.0f);
  ext::text_wrapped("永久删除仅在下方「方案归档完整管理列表」中进行，确认后先生成 SQLite 备份再删除。",
                    shade(kSecondary), role::small);
  // Last, so the card is drawn from the record as it was.
  if (clicked) app::restore_archive_to_wizard(app, r);
}

}  // namespace

// The order matters: search field, selection, list, detail, advanced view. Each step reads what
// the one before may have changed, and the advanced view comes when no row or reference is needed
// any more.
void entities_v2(QorvTaxPlannerApp& app, float page_width) {
  entity_search_card(app);
  ext::space(12.0f);
  app::EntityPageView& view = app.list_views.entity_page;
  const std::optional<std::size_t> selected = app::entity_page_selection(app);
  // Holds positions in app.entities, one per visible row. With {4, 9}, row 1 is app.entities[9].
  // The lambdas below take row numbers, never entity positions. Being a reference, it shows the
  // list as entity_page_selection left it.
  const std::vector<std::size_t>& shown = view.shown;
  const auto entity = [&](std::size_t n) -> const InternalEntity& { return app.entities[shown[n]]; };
  // The builder is passed as a function, so view.rows decides when a text must be made from the
  // entity. The result is a reference because stacked_list receives a string_view into its title,
  // which would dangle if a copy were returned.
  const auto text = [&](std::size_t n) -> const app::EntityRowText& {
    return view.rows.get(n, entity(n), [&] { return app::entity_row_text(entity(n)); });
  };
  // Compares codes, not positions, so the selection stays with its entity when a search shifts the
  // rows. The optional is tested first: with nothing selected, every row answers false.
  const auto is_selected = [&](std::size_t n) {
    return app.selected_entity_code && entity(n).code == *app.selected_entity_code;
  };
  const auto select = [&](std::size_t n) { app::select_entity(app, entity(n).code); };

  // Every action drawn here leaves the entity list as it is, so the shown
  // positions stay valid until the advanced view below.
  MasterDetailCards cards;
  // These lambdas capture locals of this function by reference, so `cards` must not be used after
  // it returns. The flag picks framed rows with role and amount, or plain title labels.
  cards.list = [&](bool wide) {
    const std::string title = list_title("法人列表", shown.size());
    if (!wide) {
      v2_section(title);
      stacked_list(
          view.stacked_heights, shown.size(), [&](std::size_t n) -> std::string_view { return text(n).title; },
          selected, is_selected, select);
      return;
    }
    v2_section(title, "选择查看详情");
    wide_rows(
        "entity_rows", 500.0f, view.list_heights, shown.size(),
        [&](std::size_t n, bool on) {
          const app::EntityRowText& t = text(n);
          return ListRow{t.title,
                         app::role_label(entity(n).role),
                         row_colour(on, ui_style::IN_PROGRESS),
                         11.5f,
                         t.amount,
                         row_colour(on, kMuted),
                         11.5f};
        },
        selected, is_selected, select);
  };
  // Asked after the list: a click there may have selected another row.
  const auto shown_selection = [&] { return app::shown_position(view, app.entities, app.selected_entity_code); };
  // Looks the code up again instead of using `selected`, which dates from before the list was
  // drawn.
  cards.has_detail = [&] { return shown_selection().has_value(); };
  cards.detail = [&](bool wide) {
    // Dereferenced without a test, so this may run only after has_detail has answered true with no
    // change of selection in between. The position counts shown rows, as entity() expects.
    const InternalEntity& e = entity(*shown_selection());
    if (wide) {
      entity_detail_wide(app, e);
    } else {
      entity_detail_stacked(e);
    }
  };
  master_detail(page_width, cards);

  // From here on `shown` and the row texts may be out of date, so anything that needs them belongs
  // above this line.
  advanced_view_card(kEntityAdvancedView, [&] { views::render_page_entity_directory(app); });
}

// Unlike the other two pages, this one keeps its selection as a position in the list, so
// project_selected must be asked before the index is used.
void projects_v2(QorvTaxPlannerApp& app, float page_width) {
  if (app.existing_projects.empty()) {
    ui_style::empty_state("暂无存量工程项目", "请检查独立数据库副本。");
    return;
  }
  const std::vector<ExistingProject>& projects = app.existing_projects;
  app::ProjectView& view = app.list_views.projects;
  // Runs before the first row text or row height is taken from the view, so that these belong to
  // the list as it is now.
  app::follow_projects(view, projects);
  const auto text = [&](std::size_t n) -> const app::ProjectRowText& {
    return view.rows.get(n, projects[n], [&] { return app::project_row_text(projects[n]); });
  };
  // The index is a plain number that holds some value even when no project is selected. Turning it
  // into an optional keeps such a value from reaching the list as a row.
  const std::optional<std::size_t> selected =
      app::project_selected(app) ? std::optional<std::size_t>(app.selected_project_index) : std::nullopt;
  const auto is_selected = [&](std::size_t n) { return n == app.selected_project_index; };
  const auto select = [&](std::size_t n) { app::select_project(app, n); };

  MasterDetailCards cards;
  cards.list = [&](bool wide) {
    const std::string title = list_title("存量项目清单", projects.size());
    if (!wide) {
      v2_section(title);
      stacked_list(
          view.stacked_heights, projects.size(), [&](std::size_t n) -> std::string_view { return text(n).title; },
          selected, is_selected, select);
      return;
    }
    v2_section(title, "点击查看");
    wide_rows(
        "project_rows", 500.0f, view.list_heights, projects.size(),
        [&](std::size_t n, bool on) {
          const app::ProjectRowText& t = text(n);
          return ListRow{t.title, t.secondary, row_colour(on, ui_style::IN_PROGRESS),
                         11.5f,   t.amount,    row_colour(on, kMuted),
                         11.5f};
        },
        selected, is_selected, select);
  };
  // Evaluated when called, so a click in the list of the same frame already counts.
  cards.has_detail = [&] { return app::project_selected(app); };
  cards.detail = [&](bool wide) {
    // The index is used unchecked and relies on has_detail having just answered true.
    const ExistingProject& p = projects[app.selected_project_index];
    if (wide) {
      project_detail_wide(app, p);
      return;
    }
    v2_section(p.name, p.code);
    detail_label(app::figures::project_detail_text(p).stacked_line);
  };
  master_detail(page_width, cards);
}

void archives_v2(QorvTaxPlannerApp& app, float page_width) {
  // With no plans the page ends here, so neither the cards nor the advanced view is drawn and the
  // code below may assume at least one record.
  if (app.saved_plans.empty()) {
    ui_style::empty_state("暂无已归档历史筹划方案", "在「方案结果」页面点击「保存当前方案」后将在此归档。");
    return;
  }
  app::ArchiveView& view = app.list_views.archives;
  const std::optional<std::size_t> selected = app::archive_page_selection(app);
  const std::vector<SavedPlanRecord>& plans = app.saved_plans;
  const auto text = [&](std::size_t n) -> const app::ArchiveRowText& {
    return view.rows.get(n, plans[n], [&] { return app::archive_row_text(plans[n]); });
  };
  // Matches by record id, so the selection stays with its plan when others are added or removed
  // and the rows move.
  const auto is_selected = [&](std::size_t n) { return app.selected_archive_id == plans[n].id; };
  const auto select = [&](std::size_t n) { app::select_archive(app, plans[n].id); };

  // The restore leaves the list as it is; deletions happen only in the
  // advanced view, after these cards.
  MasterDetailCards cards;
  // Only this page sets a minimum height. Its rows may also take 540 points, where the other two
  // pages allow 500.
  cards.min_height = 572.0f;
  cards.list = [&](bool wide) {
    const std::string title = list_title("已归档方案", plans.size());
    if (!wide) {
      v2_section(title);
      stacked_list(
          view.stacked_heights, plans.size(), [&](std::size_t n) -> std::string_view { return text(n).title; },
          selected, is_selected, select);
      return;
    }
    v2_section(title, "历史快照");
    wide_rows(
        "archive_rows", 540.0f, view.list_heights, plans.size(),
        [&](std::size_t n, bool on) {
          const app::ArchiveRowText& t = text(n);
          // White on the selected fill, as the other pages' rows: the muted and
          // heading colours are unreadable on it in the light palette.
          return ListRow{
              t.title, plans[n].created_at, row_colour(on, kMuted), 11.0f, t.amount, row_colour(on, kHeading), 11.5f};
        },
        selected, is_selected, select);
  };
  // Gives a pointer to the listed record or null, looked up anew at each call, so the detail
  // follows a click made in the list just before.
  const auto shown_record = [&] { return app::listed_plan(view, plans, app.selected_archive_id); };
  cards.has_detail = [&] { return shown_record() != nullptr; };
  cards.detail = [&](bool wide) {
    // Not tested for null here; has_detail must have answered true first. The reference stays good
    // through the restore, which leaves the list alone.
    const SavedPlanRecord& r = *shown_record();
    if (wide) {
      archive_detail_wide(app, r);
      return;
    }
    const app::figures::ArchiveText text = app::figures::archive_text(r);
    v2_section(r.project_name, text.id_badge);
    detail_label(text.contract_line);
    detail_label(text.stored_at);
  };
  master_detail(page_width, cards);

  // Permanent deletion can happen inside this view, so it comes after the last use of `plans`, the
  // row texts and the shown record.
  advanced_view_card(kArchiveAdvancedView, [&] { views::render_page_saved_archives(app); });
}

}  // namespace ui_v2
