/*
 * Draws the pool's header buttons, notices and endpoint cards, and turns clicks into calls on the
 * app. Drawing and acting are kept apart: the header row and each card only set flags, which
 * draw_endpoint_pool reads once that part of the layout is closed. A reset takes two steps,
 * because the header button only opens the confirmation row through
 * app.endpoint_reset_confirm_open, and the reset is requested from there.
 */
#include "ai_view/endpoint_pool.h"

#include <string>
#include <vector>

#include "ai_view/ai_widgets.h"
#include "main/shell/ai_actions.h"
#include "main/shell/ai_figures.h"
#include "ui_style/text_roles.h"
#include "ui_style/widgets.h"

namespace ai_view {

namespace ext = ui_style::ext;
using ext::Family;
namespace role = ui_style::role;
using ui_style::shade;

namespace {

ext::ButtonStyle small_plain_button() {
  ext::ButtonStyle style;
  style.family = Family::Proportional;
  style.size = 12.0f;
  return style;
}

void confirmation_row(app::QorvTaxPlannerApp& app) {
  bool confirm = false, cancel = false;
  ext::begin_region(ext::Flow::Wrap, 0.0f, 32.0f);
  ext::text("确认备份并重置端点池？自定义配置将被替换。", shade(ui_style::WARNING), role::body);
  confirm = ext::button("确认备份并重置端点");
  cancel = ext::button("取消");
  ext::end_region();
  // Acts after the region is closed. Cancelling clears the open flag here, while confirming leaves
  // that flag to confirm_endpoint_reset.
  if (confirm) {
    app::confirm_endpoint_reset(app);
  } else if (cancel) {
    app.endpoint_reset_confirm_open = false;
  }
}

struct CardClicks {
  bool edit = false;
  bool test = false;
};

// Takes the app as const and returns the clicks, so a card cannot change the pool while it is
// being drawn.
CardClicks endpoint_card(const app::QorvTaxPlannerApp& app, const app::AiModelEndpoint& endpoint) {
  CardClicks clicks;
  ext::begin_frame(
      ext::frame_style(shade(ui_style::INSET_FILL), shade(ui_style::FRAME_STROKE), 8.0f, 13.0f, 11.0f, 1.0f, -1.0f));
  const std::string title = app::endpoint_card_title(endpoint);
  ui_style::row_left_right(
      [&] { bold_wrapped(title, endpoint.enabled ? shade(ui_style::TEXT_MAIN) : shade(ui_style::TEXT_MUTED), 13.0f); },
      [&] {
        // Right to left: the first button stands at the right edge.
        clicks.edit = ext::button("配置/Key", small_plain_button());
        clicks.test = ext::button("测试", small_plain_button());
      });
  plain_wrapped(app::endpoint_address_text(endpoint), shade(ui_style::TEXT_SECONDARY), 12.0f);
  // Results are looked up by endpoint id and hold a reachable flag with its message. An endpoint
  // without an entry shows no result line.
  if (const auto entry = app.probe_results.find(endpoint.id); entry != app.probe_results.end()) {
    const bool reachable = entry->second.first;
    ext::begin_region(ext::Flow::Row, 0.0f, 24.0f);
    ui_style::badge(reachable ? ui_style::StatusKind::Completed : ui_style::StatusKind::Failure);
    plain_wrapped(entry->second.second, reachable ? shade(ui_style::SUCCESS) : shade(ui_style::ERROR), 12.0f);
    ext::end_region();
  }
  const ext::Rect r = ext::end_frame();
  ext::record(ext::WidgetKind::Card, "endpoint_card", r.Min, r.Max);
  return clicks;
}

}  // namespace

void draw_endpoint_pool(app::QorvTaxPlannerApp& app) {
  ext::begin_region(ext::Flow::Column, ext::available_width());
  bool probe_all = false, reset = false;
  ui_style::row_left_right(
      [&] { ui_style::draw_section_title("E. 本地 Tarnel 网关 (3425) 与端点池", shade(ui_style::WARNING)); },
      [&] {
        ext::ButtonStyle probe;
        probe.family = Family::Bold;
        probe.size = 12.0f;
        probe.text = shade(ui_style::TEXT_MAIN);
        probe_all = ext::button("探测全部", probe);
        // Blocks a second reset request while the snapshot for an earlier one is pending. The push
        // needs its matching pop, or the widgets drawn afterwards would be disabled too.
        ext::push_disabled(app::snapshot_waiting(app, app::SnapshotPurpose::EndpointReset));
        reset = ext::button("重置默认", small_plain_button());
        ext::pop_disabled();
      });
  // Set before the check below, so the confirmation row appears in the same frame as the click.
  if (reset) {
    app.endpoint_reset_confirm_open = true;
  } else if (probe_all) {
    app.probe_all_endpoints();
  }
  if (app.endpoint_reset_confirm_open) confirmation_row(app);
  for (const app::SnapshotPurpose waiting :
       {app::SnapshotPurpose::EndpointReset, app::SnapshotPurpose::EndpointMigration}) {
    if (app::snapshot_waiting(app, waiting))
      plain_wrapped(app::snapshot_waiting_text(waiting), shade(ui_style::WARNING), 12.0f);
  }
  // The migration button depends on this wording in the fault message; if the message text changes
  // without this search, the button no longer appears.
  if (app.db_fault_message && app.db_fault_message->find("明文密钥") != std::string::npos) {
    ext::push_disabled(app::snapshot_waiting(app, app::SnapshotPurpose::EndpointMigration));
    if (ext::button("备份并逐条迁移旧端点至 macOS Keychain")) app::migrate_endpoints_from_pool(app);
    ext::pop_disabled();
  }
  plain_wrapped("按优先级自动故障转移：优先调用本机 Tarnel 统一模型网关，亦可一键配置 DeepSeek 云端接口",
                shade(ui_style::TEXT_SECONDARY), 12.0f);
  ext::space(8.0f);

  // A copy, because the edit and test calls below receive the app while the loop is still running.
  // The loop's size and its pool[i] references then hold even if app.ai_endpoints changes.
  const std::vector<app::AiModelEndpoint> pool = app.ai_endpoints;
  if (pool.empty()) {
    ui_style::empty_state("暂无可用 AI 端点",
                          "检查数据库只读提示或配置 HTTPS / 127.0.0.1 回环端点；未授权不外发合同。");
  }
  for (std::size_t i = 0; i < pool.size(); ++i) {
    // Every card uses the same button captions, so the index keeps their ImGui ids apart. PopID
    // must be reached on each pass.
    ImGui::PushID(static_cast<int>(i));
    const CardClicks clicks = endpoint_card(app, pool[i]);
    if (clicks.edit) app::edit_endpoint(app, pool[i]);
    if (clicks.test) app.probe_single_endpoint(pool[i].id);
    ext::space(4.0f);
    ImGui::PopID();
  }
  ext::end_region();
}

}  // namespace ai_view
