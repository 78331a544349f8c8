// [SECTION] Labels and figures
// [SECTION] Filters and selections
// [SECTION] Restoring and deleting saved plans
// [SECTION] Master-data reset and entity edits
#include "main/shell/master_data_actions.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/text.h"
#include "main/shell/snapshot_actions.h"

namespace app {

// [SECTION] Labels and figures

const char* role_label(domain::BusinessRole role) {
  // The switch has no default, so a role value outside the four enumerators falls through to the
  // empty label below.
  switch (role) {
    case domain::BusinessRole::A: return "A类 · 施工";
    case domain::BusinessRole::B: return "B类 · 建材";
    case domain::BusinessRole::C: return "C类 · 劳务";
    case domain::BusinessRole::D: return "D类 · 设备";
  }
  return "";
}

std::string role_class_text(domain::BusinessRole role) { return std::string(domain::business_role_name(role)) + "类"; }

double remaining_capacity(const InternalEntity& entity) {
  // An entity booked past its limit has nothing left rather than a negative amount: limit 100 and
  // revenue 120 give -20, which becomes 0.
  return std::max(entity.annual_capacity_limit - entity.current_recognized_revenue, 0.0);
}

double capacity_use(const InternalEntity& entity) {
  // Raising the divisor to at least 1.0 keeps a zero or negative limit from dividing by zero.
  // Limit 0 with revenue 0 gives 0, and limit 0 with revenue 500 gives 500, which is then cut to
  // 1.
  const double use = entity.current_recognized_revenue / std::max(entity.annual_capacity_limit, 1.0);
  if (use < 0.0) return 0.0;
  if (use > 1.0) return 1.0;
  return use;
}

std::string capacity_use_text(const InternalEntity& entity) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", capacity_use(entity) * 100.0);
  return text;
}

std::string vat_cit_text(const InternalEntity& entity) {
  // "%.0f" rounds the exact binary value, ties to even.
  char text[96];
  // The rates are stored as fractions, so 0.09 is shown as 9% and a rate of 0.125 as 12%, because
  // the tie 12.5 goes to the even digit.
  std::snprintf(text, sizeof text, "%.0f%% / 企%.0f%%", entity.primary_vat_rate * 100.0, entity.cit_rate * 100.0);
  return text;
}

ProjectTotals project_totals(const std::vector<ExistingProject>& projects) {
  // The sums start at zero, so an empty ledger gives four zeros.
  ProjectTotals t;
  for (const ExistingProject& p : projects) {
    t.contract += p.contract_total;
    t.revenue += p.recognized_revenue;
    t.internal_trade += p.internal_trade_volume;
    t.external_cost += p.external_real_cost;
  }
  return t;
}

double l2_remainder(const ExistingProject& project) {
  // The result is not floored, unlike remaining_capacity: revenue 100, cost 70 and tax 40 give
  // -10.
  return project.recognized_revenue - project.external_real_cost - project.tax_paid;
}

double snap_to_grid(double value, double lo, double hi, double step) {
  // std::clamp would pass a NaN through, so it is replaced first. Both infinities also land on lo,
  // so positive infinity does not end at hi.
  if (!std::isfinite(value)) value = lo;
  // std::clamp requires lo <= hi; callers must pass an ordered range.
  const double held = std::clamp(value, lo, hi);
  // Written as a negated comparison so that a NaN step is caught together with zero and negative
  // ones. Without a usable grid the value is only held to the range.
  if (!(step > 0.0)) return held;
  // std::round takes halves away from zero.
  const double snapped = lo + std::round((held - lo) / step) * step;
  // Rounding can step past hi when the range is not a whole number of steps: lo 0, hi 10, step 4
  // and value 10 give 2.5 steps, rounded to 3, hence 12, which is brought back to 10. The end of
  // the range can therefore be returned although it is off the grid.
  return std::clamp(snapped, lo, hi);
}

// [SECTION] Filters and selections

const std::array<SectorChoice, 5> kSectorChoices = {{
    {"全部 26 家", kAllSectors},
    {"A类·施工(11)", 0},
    {"B类·建材(10)", 1},
    {"C类·劳务(2)", 2},
    {"D类·设备(3)", 3},
}};

namespace {

// ICU lower-cases by Unicode rules rather than byte by byte, and the root locale makes the result
// independent of the language set on the machine. Text and search words must both pass through
// here to be comparable.
std::string lower(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

}  // namespace

std::vector<std::size_t> entity_page_matches(const std::vector<InternalEntity>& entities, std::string_view search) {
  // Trimming comes before the empty test, so a search of blanks alone lists every entity.
  const std::string q = common::trim(search);
  std::vector<std::size_t> out;
  out.reserve(entities.size());
  for (std::size_t i = 0; i < entities.size(); ++i) {
    const InternalEntity& e = entities[i];
    // Positions are collected, not copies, so they hold only while the list keeps its order. A
    // reset or a saved edit replaces app.entities, after which the matches have to be computed
    // again.
    if (q.empty() || contains(e.code, q) || contains(e.name, q)) out.push_back(i);
  }
  return out;
}

std::vector<std::size_t> directory_matches(const std::vector<InternalEntity>& entities, std::uint8_t sector_filter,
                                           std::string_view search) {
  const std::string q = lower(common::trim(search));
  std::vector<std::size_t> out;
  out.reserve(entities.size());
  for (std::size_t i = 0; i < entities.size(); ++i) {
    const InternalEntity& e = entities[i];
    // The class test comes first because it is cheap; the text test below converts up to four
    // fields per entity. A filter that is neither kAllSectors nor the number of a role matches
    // nothing.
    if (sector_filter != kAllSectors && static_cast<std::uint8_t>(e.role) != sector_filter) continue;
    if (!q.empty() && !contains(lower(e.code), q) && !contains(lower(e.name), q) && !contains(lower(e.legal_rep), q) &&
        !contains(lower(e.segment), q)) {
      continue;
    }
    out.push_back(i);
  }
  return out;
}

void repair_entity_selection(QorvTaxPlannerApp& app, const std::vector<std::size_t>& shown) {
  if (shown.empty()) {
    app.selected_entity_code.reset();
    return;
  }
  if (app.selected_entity_code) {
    for (std::size_t i : shown) {
      // The positions index app.entities without a bounds check, so `shown` must have been
      // computed from the current list. The selection is kept as a code, not a position, and so
      // survives a list that was read again in another order.
      if (app.entities[i].code == *app.selected_entity_code) return;
    }
  }
  app.selected_entity_code = app.entities[shown.front()].code;
}

const SavedPlanRecord* find_saved_plan(const std::vector<SavedPlanRecord>& plans, std::int64_t id) {
  // The page repairs its selection every frame: no walk of a large archive.
  const auto at = std::lower_bound(plans.begin(), plans.end(), id,
                                   [](const SavedPlanRecord& r, std::int64_t wanted) { return r.id > wanted; });
  // The search stops at the first id not greater than the wanted one. With ids 9, 7, 4, looking
  // for 7 stops at 7 and returns it, while looking for 5 stops at 4 and goes on to the full walk.
  // The pointer returned leads into `plans` and is valid only until that list changes.
  if (at != plans.end() && at->id == id) return &*at;
  // Not found by halves: absent, or a list in another order.
  for (const SavedPlanRecord& r : plans) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

void repair_archive_selection(QorvTaxPlannerApp& app) {
  if (app.saved_plans.empty()) {
    app.selected_archive_id.reset();
    return;
  }
  if (app.selected_archive_id && find_saved_plan(app.saved_plans, *app.selected_archive_id)) return;
  app.selected_archive_id = app.saved_plans.front().id;
}

bool project_selected(const QorvTaxPlannerApp& app) {
  // An index at or past the end means no selection, which also covers an empty list. Test this
  // before indexing existing_projects with the selection.
  return app.selected_project_index < app.existing_projects.size();
}

void select_entity(QorvTaxPlannerApp& app, const std::string& code) { app.selected_entity_code = code; }
void select_project(QorvTaxPlannerApp& app, std::size_t position) { app.selected_project_index = position; }
void select_archive(QorvTaxPlannerApp& app, std::int64_t id) { app.selected_archive_id = id; }
void open_entity_editor(QorvTaxPlannerApp& app, const InternalEntity& entity) { app.entity_edit_draft = entity; }

// [SECTION] Restoring and deleting saved plans

namespace {

// The restore shared by the page and the view: the request of the record,
// applied to the sandbox whatever its validation says. Failure: the
// reading's text (nothing changed). Success: the validation's outcome.
common::Result<common::Status> restore_request(QorvTaxPlannerApp& app, const SavedPlanRecord& record) {
  // The macro returns the failure from here, before anything in app has been touched; this is what
  // lets the callers say that the parameters were not overwritten.
  QORV_ASSIGN_OR_RETURN(auto request, db::AppDatabase::restore_request_from_record(record));
  // The check runs against the entities now in memory, not those of the time the plan was saved.
  // Its outcome is only carried back to the caller and does not hold up the next line.
  common::Status valid = request.validate(app.entities);
  app.apply_saved_request(request);
  app.page = NavPage::ProjectBuilder;
  return valid;
}

}  // namespace

void restore_archive_to_wizard(QorvTaxPlannerApp& app, const SavedPlanRecord& record) {
  auto restored = restore_request(app, record);
  if (!restored.ok()) {
    app.status_message = "恢复失败，原参数未覆盖: " + restored.error();
    return;
  }
  app.wizard_step = 0;
  // Two results are nested: the outer one, tested above, says whether the record could be read,
  // and the inner one whether the request passed validation. The inner one may be read only once
  // the outer is known to be ok.
  app.status_message = restored->ok() ? "归档方案参数已恢复至工作台；请人工复核证据"
                                      : "参数已恢复，但当前基线未通过校验: " + restored->error();
}

void restore_archive_keep_step(QorvTaxPlannerApp& app, const SavedPlanRecord& record) {
  auto restored = restore_request(app, record);
  const std::string id = std::to_string(record.id);
  if (!restored.ok()) {
    app.status_message = "恢复失败、现有参数未覆盖：" + restored.error();
    return;
  }
  app.status_message = restored->ok() ? "已恢复归档 #" + id + " 的全部立项参数并重算；请重新审核后使用"
                                      : "已恢复归档 #" + id + " 参数，但按当前主体基线校验未通过：" + restored->error();
}

// There is one pending id, so asking for a second card withdraws the question on the first.
void ask_archive_delete(QorvTaxPlannerApp& app, std::int64_t id) { app.archive_delete_pending = id; }
void cancel_archive_delete(QorvTaxPlannerApp& app) { app.archive_delete_pending.reset(); }

namespace {

// The deletion's outcome `deleted` (false: no such plan) with the list read back.
void finish_archive_delete(QorvTaxPlannerApp& app, std::int64_t id, const common::Result<bool>& deleted) {
  const std::string n = std::to_string(id);
  if (!deleted.ok()) {
    app.status_message = "删除失败：" + deleted.error();
    return;
  }
  // app.db is used without a test here, because delete_saved_archive returns early when there is
  // no database.
  auto listed = app.db->query_saved_scenarios(true);
  if (!listed.ok()) {
    if (!*deleted) {
      app.status_message = "删除失败：" + listed.error();
      return;
    }
    // The plan is gone from the database: never show it again.
    std::erase_if(app.saved_plans, [id](const SavedPlanRecord& r) { return r.id == id; });
    // The index is refreshed after each change of saved_plans, here and after the full replacement
    // below.
    app.refresh_saved_plan_index();
    app.status_message = "已备份并删除归档 #" + n + "，但刷新列表失败：" + listed.error();
    return;
  }
  if (!*deleted) {
    app.status_message = "归档 #" + n + " 不存在，未删除";
    return;
  }
  app.saved_plans = std::move(*listed);
  app.refresh_saved_plan_index();
  app.status_message = "已备份并删除归档 #" + n;
}

}  // namespace

void delete_saved_archive(QorvTaxPlannerApp& app, std::int64_t id) {
  // Cleared before the checks, so the confirmation closes even when the deletion is refused.
  app.archive_delete_pending.reset();
  if (app.db_fault_message) {
    app.status_message = "数据库只读，禁止删除：" + *app.db_fault_message;
    return;
  }
  if (!app.db) {
    app.status_message = "数据库不可用，归档未删除";
    return;
  }
  // An unknown plan is reported without a snapshot.
  auto exists = app.db->saved_scenario_exists(id);
  // A failed lookup and an absent plan both go to finish_archive_delete, which words the message:
  // the first as an error, the second as a result of false.
  if (!exists.ok() || !*exists) {
    finish_archive_delete(app, id, exists.ok() ? common::Result<bool>(false) : common::Result<bool>(exists.failure()));
    return;
  }
  change_after_snapshot<common::Result<bool>>(
      app, {SnapshotPurpose::PlanDelete, "before_plan_delete", "归档 #" + std::to_string(id) + " 未删除"},
      [id](BusinessStore& store, const std::filesystem::path& snapshot) {
        // The store receives the snapshot's path along with the id. It can still answer false,
        // which finish_archive_delete reports as a plan that does not exist.
        return store.delete_saved_scenario(id, snapshot);
      },
      [id](QorvTaxPlannerApp& app, const common::Result<bool>& deleted) { finish_archive_delete(app, id, deleted); });
}

// [SECTION] Master-data reset and entity edits

void open_reset_confirmation(QorvTaxPlannerApp& app) { app.entity_reset_confirm_open = true; }
void cancel_reset(QorvTaxPlannerApp& app) { app.entity_reset_confirm_open = false; }

namespace {

void finish_master_data_reset(QorvTaxPlannerApp& app, const common::Status& reset) {
  if (!reset.ok()) {
    app.status_message = "重置或读取失败：" + reset.error();
    return;
  }
  auto listed = app.db->list_entities();
  if (!listed.ok()) {
    // At this point the database already holds the seeds while app.entities still holds the former
    // rows, and the plan is not recalculated.
    app.status_message = "主数据已备份并重置，但重新读取失败：" + listed.error();
    return;
  }
  app.entities = std::move(*listed);
  app.recalculate_plan();
  app.status_message = "主数据已备份并重置，原件备份位于数据库同目录";
}

}  // namespace

void reset_master_data(QorvTaxPlannerApp& app) {
  app.entity_reset_confirm_open = false;
  if (app.db_fault_message) {
    app.status_message = "数据库处于故障/只读状态，禁止重置";
    return;
  }
  // finish_master_data_reset dereferences app.db, so this return has to come before the change is
  // started.
  if (!app.db) return;
  change_after_snapshot<common::Status>(
      app, {SnapshotPurpose::MasterDataReset, "before_master_data_reset", "主数据未重置"},
      [](BusinessStore& store, const std::filesystem::path& snapshot) { return store.reset_seed_data(snapshot); },
      finish_master_data_reset);
}

bool save_entity_edit(QorvTaxPlannerApp& app, const InternalEntity& edited) {
  if (app.db_fault_message) {
    app.status_message = "数据库故障/只读；主数据未保存";
    return false;
  }
  if (!app.db) {
    app.status_message = "数据库打开失败；数据未保存";
    return false;
  }
  // The row is written directly, without the snapshot that deletion and reset take. On failure the
  // draft is left alone, so the input is still there for another try.
  if (const common::Status stored = app.db->update_entity(edited); !stored.ok()) {
    app.status_message = "保存公司资料失败：" + stored.error();
    return false;
  }
  auto listed = app.db->list_entities();
  if (!listed.ok()) {
    app.status_message = "已保存 " + edited.code + " " + edited.name + "，但重新读取失败：" + listed.error();
    // The row is stored, yet false keeps the window open, because the list in memory does not show
    // the edit.
    return false;
  }
  app.entities = std::move(*listed);
  app.recalculate_plan();
  app.status_message = "已保存 " + edited.code + " " + edited.name + " 并重算沙盘";
  // Dropped last: `edited` may refer to the draft itself, and the status text above still reads
  // its code and name.
  app.entity_edit_draft.reset();
  return true;
}

}  // namespace app
