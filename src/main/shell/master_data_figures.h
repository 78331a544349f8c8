// The texts the entity, project and archive pages and their detailed views
// build from one record: the "label: value" lines of the detail cards, the
// secondary lines of the list rows and the card headers. GUI-free and pure;
// amounts in 万 as ui_style::fmt_wan writes them.
//
// [SECTION] Entity page
// [SECTION] Project page
// [SECTION] Archive page
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "main/shell/shell_types.h"

namespace app::figures {

// [SECTION] Entity page

struct EntityDetailText {
  std::string segment_line;    // "所属业务: {segment} · 区域: {region}"
  std::string revenue_line;    // "已确认收入: {fmt_wan(revenue)}"
  std::string carryover_line;  // "存量留抵余额: {fmt_wan(carry-over)}"
  std::string limit_line;      // "承接容量上限: {fmt_wan(limit)}"
  std::string remaining_line;  // "剩余可承接: {fmt_wan(remaining)}"
};
EntityDetailText entity_detail_text(const InternalEntity& entity);
// "容量: {fmt_wan(remaining capacity)}", the secondary text of a list row.
std::string entity_row_capacity(const InternalEntity& entity);
// The edit window: "调整公司税务与容量水位 · {code} {name}" and
// "涉税合规要求：{notes}".
std::string entity_editor_title(const InternalEntity& entity);
std::string compliance_notes_text(const InternalEntity& entity);

// "{head} ({n})", the title of a list card.
std::string list_title(std::string_view head, std::size_t n);

// [SECTION] Project page

// "{code} · {name}".
std::string project_option_text(const ExistingProject& project);
struct ProjectDetailText {
  std::string entity_code_line;  // "主体编码: {main entity code}"
  std::string row_entity_line;   // "主包: {main entity code}"
  std::string stacked_line;      // "主包: {main entity name} · 合同: {fmt_wan(contract)}"
  // The header of the detailed view's card:
  // "[{status}] · 主承包单位：{main entity code} {main entity name}".
  std::string status_line;
};
ProjectDetailText project_detail_text(const ExistingProject& project);
// "{fmt_wan(tax paid)} / {fmt_wan(L2 remainder)}".
std::string project_tax_and_remainder(const ExistingProject& project);
// "共 {n} 个重点在建工程项目".
std::string project_count_text(std::size_t n);

// [SECTION] Archive page

struct ArchiveText {
  std::string id_badge;       // "#{id}"
  std::string row_title;      // "#{id} · {project name}"
  std::string card_title;     // "归档记录 #{id} · {project name}"
  std::string stored_at;      // "归档时间: {created at}"
  std::string contract_line;  // "合同金额: {fmt_wan(contract)}"
  // The detailed view's card header: "归档 #{id}  ·  {name} ({code})" and
  // "评分 {score:.1}  |  保存时间：{created at}".
  std::string view_title;
  std::string view_score_line;
};
ArchiveText archive_text(const SavedPlanRecord& record);

// The detailed view's four figures of an archive, in order; the last two
// are simulated values.
struct ArchiveFigure {
  std::string text;
  bool simulated = false;
};
std::array<ArchiveFigure, 4> archive_figures(const SavedPlanRecord& record);

}  // namespace app::figures
