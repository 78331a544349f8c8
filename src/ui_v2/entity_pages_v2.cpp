// [SECTION] Shared pieces
// [SECTION] Entity page
// [SECTION] Project page
// [SECTION] Archive page
#include "ui_v2/entity_pages_v2.h"

#include <imgui.h>

#include <algorithm>

#include "main/shell/master_data_actions.h"
#include "main/shell/master_data_figures.h"
#include "main/shell/wizard_actions.h"
#include "main/views/entity_directory.h"
#include "main/views/existing_projects.h"
#include "main/views/saved_archives.h"
#include "main/views/view_widgets.h"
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
void detail_label(const std::string& text) {
  ext::text_wrapped(text, shade(kHeading), role::body);
}

// The card below a page with one collapsing section holding `view`.
void advanced_view_card(const char* label, const std::function<void()>& view) {
  ext::space(kStackGap);
  begin_v2_card();
  if (views::collapsing_section(label)) views::indented(view);
  end_v2_card();
}

// The stacked list: one selectable label per item, without frames.
template <class Title>
void stacked_list(std::size_t count, const Title& title, const std::function<bool(std::size_t)>& is_selected,
                  const std::function<void(std::size_t)>& select) {
  for (std::size_t n = 0; n < count; ++n) {
    ImGui::PushID(static_cast<int>(n));
    if (ext::selectable(title(n), is_selected(n))) select(n);
    ImGui::PopID();
  }
}

// The framed rows of a wide list in their scroll area.
void wide_rows(const char* scroll_id, float max_height, std::size_t count,
               const std::function<ListRow(std::size_t, bool)>& row, const std::function<bool(std::size_t)>& is_selected,
               const std::function<void(std::size_t)>& select) {
  list_scroll_area(scroll_id, max_height, [&] {
    for (std::size_t n = 0; n < count; ++n) {
      if (n > 0) ext::space(5.0f);
      ImGui::PushID(static_cast<int>(n));
      const bool selected = is_selected(n);
      if (list_row(row(n, selected), selected)) select(n);
      ImGui::PopID();
    }
  });
}

using app::figures::list_title;

// [SECTION] Entity page

void entity_search_card(QorvTaxPlannerApp& app) {
  begin_v2_card();
  ext::begin_region(ext::Flow::Row, 0.0f, 32.0f);
  ui_style::bold("搜索法人:", shade(kHeading), 13.5f);
  ext::InputStyle search;
  search.width = std::max(ext::available_width(), 42.0f);
  search.hint = "输入公司编码或名称关键字过滤…";
  ext::input_text("##entity_page_search", app.entity_search_text, search);
  ext::end_region();
  end_v2_card();
}

const InternalEntity* selected_entity(const QorvTaxPlannerApp& app, const std::vector<std::size_t>& shown) {
  if (!app.selected_entity_code) return nullptr;
  for (std::size_t i : shown) {
    if (app.entities[i].code == *app.selected_entity_code) return &app.entities[i];
  }
  return nullptr;
}

void entity_detail_wide(QorvTaxPlannerApp& app, const InternalEntity& e) {
  const app::figures::EntityDetailText text = app::figures::entity_detail_text(e);
  v2_section(e.name, e.is_independent_legal_entity ? "独立法人" : "非独立分支");
  v2_metric_row({"企业编码 / 板块", e.code, text.segment_line, shade(kAccent)},
                {"信用资质 / 业务分类", app::role_label(e.role),
                 e.is_independent_legal_entity ? "具备对外独立签约资格" : "仅作为内部协作机构",
                 shade(ui_style::IN_PROGRESS)});
  ext::space(10.0f);
  v2_metric_row({"年度承接容量上限", ui_style::fmt_wan(e.annual_capacity_limit),
                 text.revenue_line, shade(ui_style::WARNING)},
                {"剩余可承接容量", ui_style::fmt_wan(app::remaining_capacity(e)),
                 text.carryover_line, shade(ui_style::SUCCESS)});
  ext::space(10.0f);
  ext::begin_region(ext::Flow::Row, 0.0f, 24.0f);
  ext::text("年度承接额度利用率:", shade(kSecondary), role::small);
  ui_style::bold(app::capacity_use_text(e), shade(kAccent), 12.5f);
  ext::end_region();
  ext::space(3.0f);
  ui_style::draw_progress_bar(shade(kAccent), app::capacity_use(e), 6.0f);
  ext::space(14.0f);
  const ui_style::BoldText edit = ui_style::bold_text("编辑该法人经营数据与容量基线", shade(kHeading), 13.0f);
  ext::ButtonStyle style;
  style.size = edit.size;
  style.text = edit.colour;
  style.width = -1.0f;
  style.height = 34.0f;
  if (ext::button(edit.text, style)) app::open_entity_editor(app, e);
  ext::space(6.0f);
  ext::text_wrapped("注: 存量留抵税额需真实进项发票沉淀，不等于可无限制抵扣额度；拆分测算已严格遵从配比算法。",
                    shade(kSecondary), role::small);
}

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
  v2_metric_row({"已确认施工收入", ui_style::fmt_wan(p.recognized_revenue), "已占用的主体承接额度",
                 shade(ui_style::IN_PROGRESS)},
                {"内部关联交易总额", ui_style::fmt_wan(p.internal_trade_volume), "系统内专业分包流转额",
                 shade(ui_style::SUCCESS)});
  ext::space(14.0f);
  if (views::collapsing_section(kProjectLedgerView)) {
    views::indented([&] { views::render_page_existing_projects(app); });
  }
}

// [SECTION] Archive page

void archive_detail_wide(QorvTaxPlannerApp& app, const SavedPlanRecord& r) {
  const app::figures::ArchiveText text = app::figures::archive_text(r);
  v2_section(text.card_title, "快照参数");
  v2_metric_row({"合同总金额", ui_style::fmt_wan(r.contract_gross_amount), text.stored_at, shade(kAccent)},
                {"内部拆分总额", ui_style::fmt_wan(r.total_internal_allocated_gross), "系统内协同流转规模",
                 shade(ui_style::IN_PROGRESS)});
  ext::space(10.0f);
  v2_metric_row({"集团模拟税费", ui_style::fmt_wan(r.l2_total_group_tax_cash), "L2穿透税费现金流出",
                 shade(ui_style::WARNING)},
                {"模型净余留存", ui_style::fmt_wan(r.l2_projected_group_margin), "沙盘测算综合净效益",
                 shade(ui_style::SUCCESS)});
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

const SavedPlanRecord* selected_archive(const QorvTaxPlannerApp& app) {
  if (!app.selected_archive_id) return nullptr;
  for (const SavedPlanRecord& r : app.saved_plans) {
    if (r.id == *app.selected_archive_id) return &r;
  }
  return nullptr;
}

}  // namespace

void entities_v2(QorvTaxPlannerApp& app, float page_width) {
  entity_search_card(app);
  ext::space(12.0f);
  const std::vector<std::size_t> shown = app::entity_page_matches(app.entities, app.entity_search_text);
  app::repair_entity_selection(app, shown);
  const auto is_selected = [&](std::size_t n) {
    return app.selected_entity_code && app.entities[shown[n]].code == *app.selected_entity_code;
  };
  const auto select = [&](std::size_t n) { app::select_entity(app, app.entities[shown[n]].code); };

  // Every action drawn here leaves the entity list as it is, so the shown
  // positions stay valid until the advanced view below.
  MasterDetailCards cards;
  cards.list = [&](bool wide) {
    const std::string title = list_title("法人列表", shown.size());
    if (!wide) {
      v2_section(title);
      stacked_list(
          shown.size(), [&](std::size_t n) { return app::entity_option_text(app.entities[shown[n]]); },
          is_selected, select);
      return;
    }
    v2_section(title, "选择查看详情");
    wide_rows(
        "entity_rows", 500.0f, shown.size(),
        [&](std::size_t n, bool selected) {
          const InternalEntity& e = app.entities[shown[n]];
          return ListRow{app::entity_option_text(e),
                         app::role_label(e.role),
                         row_colour(selected, ui_style::IN_PROGRESS),
                         11.5f,
                         app::figures::entity_row_capacity(e),
                         row_colour(selected, kMuted),
                         11.5f};
        },
        is_selected, select);
  };
  cards.has_detail = [&] { return selected_entity(app, shown) != nullptr; };
  cards.detail = [&](bool wide) {
    const InternalEntity& e = *selected_entity(app, shown);
    if (wide) {
      entity_detail_wide(app, e);
    } else {
      entity_detail_stacked(e);
    }
  };
  master_detail(page_width, cards);

  advanced_view_card(kEntityAdvancedView, [&] { views::render_page_entity_directory(app); });
}

void projects_v2(QorvTaxPlannerApp& app, float page_width) {
  if (app.existing_projects.empty()) {
    ui_style::empty_state("暂无存量工程项目", "请检查独立数据库副本。");
    return;
  }
  const std::vector<ExistingProject>& projects = app.existing_projects;
  const auto is_selected = [&](std::size_t n) { return n == app.selected_project_index; };
  const auto select = [&](std::size_t n) { app::select_project(app, n); };

  MasterDetailCards cards;
  cards.list = [&](bool wide) {
    const std::string title = list_title("存量项目清单", projects.size());
    if (!wide) {
      v2_section(title);
      stacked_list(
          projects.size(), [&](std::size_t n) { return app::figures::project_option_text(projects[n]); }, is_selected,
          select);
      return;
    }
    v2_section(title, "点击查看");
    wide_rows(
        "project_rows", 500.0f, projects.size(),
        [&](std::size_t n, bool selected) {
          const ExistingProject& p = projects[n];
          return ListRow{app::figures::project_option_text(p),
                         app::figures::project_detail_text(p).row_entity_line,
                         row_colour(selected, ui_style::IN_PROGRESS),
                         11.5f,
                         ui_style::fmt_wan(p.contract_total),
                         row_colour(selected, kMuted),
                         11.5f};
        },
        is_selected, select);
  };
  cards.has_detail = [&] { return app::project_selected(app); };
  cards.detail = [&](bool wide) {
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
  if (app.saved_plans.empty()) {
    ui_style::empty_state("暂无已归档历史筹划方案", "在「方案结果」页面点击「保存当前方案」后将在此归档。");
    return;
  }
  app::repair_archive_selection(app);
  const std::vector<SavedPlanRecord>& plans = app.saved_plans;
  const auto is_selected = [&](std::size_t n) { return app.selected_archive_id == plans[n].id; };
  const auto select = [&](std::size_t n) { app::select_archive(app, plans[n].id); };

  // The restore leaves the list as it is; deletions happen only in the
  // advanced view, after these cards.
  MasterDetailCards cards;
  cards.min_height = 572.0f;
  cards.list = [&](bool wide) {
    const std::string title = list_title("已归档方案", plans.size());
    const auto row_title = [&](std::size_t n) { return app::figures::archive_text(plans[n]).row_title; };
    if (!wide) {
      v2_section(title);
      stacked_list(plans.size(), row_title, is_selected, select);
      return;
    }
    v2_section(title, "历史快照");
    wide_rows(
        "archive_rows", 540.0f, plans.size(),
        [&](std::size_t n, bool selected) {
          const SavedPlanRecord& r = plans[n];
          // White on the selected fill, as the other pages' rows: the muted and
          // heading colours are unreadable on it in the light palette.
          return ListRow{row_title(n),
                         r.created_at,
                         row_colour(selected, kMuted),
                         11.0f,
                         ui_style::fmt_wan(r.contract_gross_amount),
                         row_colour(selected, kHeading),
                         11.5f};
        },
        is_selected, select);
  };
  cards.has_detail = [&] { return selected_archive(app) != nullptr; };
  cards.detail = [&](bool wide) {
    const SavedPlanRecord& r = *selected_archive(app);
    if (wide) {
      archive_detail_wide(app, r);
      return;
    }
    v2_section(r.project_name, app::figures::archive_text(r).id_badge);
    const app::figures::ArchiveText text = app::figures::archive_text(r);
    detail_label(text.contract_line);
    detail_label(text.stored_at);
  };
  master_detail(page_width, cards);

  advanced_view_card(kArchiveAdvancedView, [&] { views::render_page_saved_archives(app); });
}

}  // namespace ui_v2
