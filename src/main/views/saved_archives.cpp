#include "main/views/saved_archives.h"

#include <imgui.h>

#include <array>
#include <optional>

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
using app::QorvTaxPlannerApp;
using app::SavedPlanRecord;
namespace role = ui_style::role;
using ui_style::shade;

namespace {

// What the cards asked for this frame; carried out after the last card.
struct Requests {
  std::optional<SavedPlanRecord> restore;
  std::optional<std::int64_t> remove;
};

void figures(const app::ArchiveCardText& text) {
  // By the width that holds whether or not the page needs its scroll bar.
  const std::size_t columns = ext::layout_width() < 900.0f ? 2 : 4;
  for (std::size_t first = 0; first < 4; first += columns) {
    ImGui::PushID(static_cast<int>(first));
    equal_columns(columns, [&](std::size_t i) {
      const bool sim = text.simulated[first + i];
      ext::text_wrapped(text.figures[first + i], shade(sim ? ui_style::SIMULATED : ui_style::TEXT_SECONDARY),
                        role::body);
      if (sim) ui_style::badge(ui_style::StatusKind::Simulated);
    });
    ImGui::PopID();
    ext::space(4.0f);
  }
}

// `deleting`: this plan's deletion waits for its snapshot.
void archive_card(QorvTaxPlannerApp& app, const SavedPlanRecord& r, const app::ArchiveCardText& text, bool deleting,
                  Requests& requests) {
  ui_style::begin_analysis_card();
  ui_style::row_left_right([&] { ui_style::bold(text.heading, shade(ui_style::TEXT_MAIN), 16.0f); },
                           [&] { ui_style::bold(text.score, shade(ui_style::SUCCESS), 13.0f); });
  ext::space(8.0f);

  ext::begin_region(ext::Flow::Wrap, 0.0f, 32.0f);
  if (ext::button("恢复此方案参数")) requests.restore = r;
  // No second deletion starts while one waits for its snapshot.
  ext::push_disabled(app::snapshot_waiting(app, app::SnapshotPurpose::PlanDelete));
  if (ext::button("删除此归档…")) app::ask_archive_delete(app, r.id);
  if (deleting) {
    // Where the confirmation stood: the line moves no card.
    ext::text(app::snapshot_waiting_text(app::SnapshotPurpose::PlanDelete), shade(ui_style::WARNING), role::body);
  } else if (app.archive_delete_pending == r.id) {
    ext::text("确认删除？操作前生成 SQLite 备份。", shade(ui_style::WARNING), role::body);
    if (ext::button("确认删除")) requests.remove = r.id;
    if (ext::button("取消")) app::cancel_archive_delete(app);
  }
  ext::pop_disabled();
  ext::end_region();

  figures(text);
  ui_style::end_analysis_card();
}

}  // namespace

void render_page_saved_archives(QorvTaxPlannerApp& app) {
  ext::text_wrapped("仅显示最近 50 条归档（按保存时间倒序）；历史旧格式缺原始请求参数时不可无损恢复。",
                    shade(ui_style::TEXT_SECONDARY), role::small);
  Requests requests;
  // The cards only collect requests (and open or close a confirmation), so
  // the list stays as it is while they are drawn. Only the cards in sight
  // are drawn; a card is as high as its texts make it at this width.
  app::ArchiveView& view = app.list_views.archives;
  app::follow_archives(view, app.saved_plans);
  if (!app::snapshot_waiting(app, app::SnapshotPurpose::PlanDelete)) view.deleting.reset();
  const std::vector<SavedPlanRecord>& plans = app.saved_plans;
  ext::clipped_rows(view.card_heights, plans.size(), 16.0f, 150.0f, [&](std::size_t n) {
    const app::ArchiveCardText& text = view.cards.get(n, plans[n], [&] { return app::archive_card_text(plans[n]); });
    archive_card(app, plans[n], text, view.deleting == plans[n].id, requests);
  });
  if (!plans.empty()) ext::space(16.0f);
  if (requests.restore) app::restore_archive_keep_step(app, *requests.restore);
  if (requests.remove) {
    app::delete_saved_archive(app, *requests.remove);
    if (app::snapshot_waiting(app, app::SnapshotPurpose::PlanDelete)) view.deleting = *requests.remove;
  }
}

}  // namespace views
