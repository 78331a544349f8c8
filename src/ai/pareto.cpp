// [SECTION] One variant's metrics
// [SECTION] Variants and sensitivities
// [SECTION] Labels
// [SECTION] Steps of the search
// [SECTION] The search
#include "ai/pareto.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "ai/service_text.h"
#include "common/failure.h"
#include "common/threads.h"
#include "common/wan.h"
#include "planner/engine.h"
#include "planner/run_figures.h"
#include "planner/snapshot_version.h"

namespace ai {
namespace {

using domain::InternalEntity;
using domain::SubProjectCategory;
using planner::NewProjectPlanRequest;
using planner::NewProjectPlanResponse;
using planner::PlanningObjective;

// The position in this array is also the index into the figures that
// try_figures_for_every_objective returns, in plan_objectives, enumerate_variants and rerun.
// Reordering it alone would attach one objective's label to another objective's numbers.
constexpr PlanningObjective kObjectiveOrder[] = {
    PlanningObjective::Balanced,
    PlanningObjective::TaxMin,
    PlanningObjective::ProfitMax,
    PlanningObjective::RiskConcentration,
};
// High deduction comes first, so in the task numbering of enumerate_variants an even task is high
// deduction and an odd one is simplified.
constexpr bool kModeOrder[] = {true, false};
constexpr std::size_t kMaxSelected = 8;
// Added to the score of an undominated variant, in yuan. A dominated variant can still rank above
// it, but only when its base score is more than 500000 higher.
constexpr double kParetoBonus = 500000.0;
constexpr double kNearDuplicateYuan = 500.0;
constexpr const char kSwitchTargetCode[] = "A11";

// [SECTION] One variant's metrics

// The hub share of plan_hub_share from a run's placements.
double hub_share_of(const planner::RunFigures& figures, const std::vector<InternalEntity>& entities) {
  // entity_index points into the list the figures were planned with, so `entities` must be that
  // same list in the same order. With 3,000,000 yuan on hub entities out of 4,000,000 placed, the
  // share is 0.75.
  double hub = 0.0;
  for (const planner::PlacedGross& item : figures.placements)
    if (text::contains(entities[item.entity_index].restructure_role, "集中")) hub += item.gross;
  const double total = figures.total_internal_allocated_gross;
  return total > 0.0 ? hub / total : 0.0;
}

// Fills what one run can tell. is_pareto_optimal, rank and summary_label keep their defaults here,
// because they depend on the other variants and are set by the later steps.
ParetoCandidateSolution metrics_of(const InternalEntity& entity, PlanningObjective objective, bool high_mode,
                                   const planner::RunFigures& plan, const std::vector<InternalEntity>& entities,
                                   const NewProjectPlanResponse& current) {
  const planner::GroupMetrics& g = plan.metrics;
  ParetoCandidateSolution c;
  c.main_contractor_code = entity.code;
  c.main_contractor_name = entity.name;
  c.objective_label = pareto_objective_label(objective);
  c.deduction_chain_label = deduction_chain_label(high_mode);
  c.l2_total_group_tax_cash = g.l2_total_group_tax_cash;
  c.effective_group_tax_burden_rate = g.effective_group_tax_burden_rate;
  c.l2_projected_group_margin = g.l2_projected_group_margin;
  c.total_carryover_digested = g.total_carryover_digested;
  c.hub_share = hub_share_of(plan, entities);
  c.overall_score = g.overall_score;
  // Both differences are oriented so that a positive value is an improvement: a current tax of
  // 900,000 against 850,000 here gives a saving of +50,000, while the margin is subtracted the
  // other way round.
  if (current.is_feasible) {
    c.tax_saving_vs_current = current.l2_total_group_tax_cash - g.l2_total_group_tax_cash;
    c.margin_gain_vs_current = g.l2_projected_group_margin - current.l2_projected_group_margin;
  }
  c.prefer_high_deduction_mode = high_mode;
  c.objective = objective;
  return c;
}

// The four objectives of one (main contractor, mode) pair, each as
// try_execute_full_project_planning would plan its variant: the variants
// differ only in their objective, which that call plans anyway for its
// comparison, so one figures-only run per objective gives all four, and
// they succeed or fail together. Nothing when they fail.
using ObjectivePlans = std::optional<std::array<planner::RunFigures, 4>>;

// The variant is built with the first objective only because a request must carry one; the other
// three come back from the same call.
ObjectivePlans plan_objectives(const NewProjectPlanRequest& request, const planner::EntityListFacts& facts,
                               const std::string& code, bool high_mode) {
  // Guards the size of the array in ObjectivePlans against a change of kObjectiveOrder. It checks
  // the count, not the order.
  static_assert(std::size(kObjectiveOrder) == 4);
  const NewProjectPlanRequest variant = pareto_variant_request(request, code, kObjectiveOrder[0], high_mode);
  common::Result<std::array<planner::RunFigures, 4>> figures = planner::try_figures_for_every_objective(variant, facts);
  if (!figures.ok()) return std::nullopt;
  return std::move(figures).value();
}

// [SECTION] Variants and sensitivities

std::vector<ParetoCandidateSolution> enumerate_variants(const NewProjectPlanRequest& request,
                                                        const planner::EntityListFacts& facts,
                                                        const NewProjectPlanResponse& current) {
  const std::vector<InternalEntity>& entities = facts.entities();
  const std::vector<std::size_t> candidates = pareto_main_contractor_candidates(request, entities);
  // One task per (entity, mode); the engine calls are pure, so independent
  // tasks may run side by side on their own copies of the request.
  const std::size_t modes = std::size(kModeOrder);
  // One slot per task, allocated before any task starts. Each task writes only its own slot, so
  // the workers need no lock and the vector never grows under them.
  std::vector<ObjectivePlans> planned(candidates.size() * modes);
  // A single main contractor's two tasks are not worth a thread's start.
  const unsigned workers = planned.size() >= 4 ? std::min(common::usable_cores(), 8u) : 1u;
  common::run_tasks(planned.size(), workers, [&](std::size_t t) {
    // The task number encodes the pair: with three candidates there are six tasks, and t = 5 means
    // candidate 5 / 2 = 2 with mode 5 % 2 = 1, the simplified one. The collecting loop below
    // reverses this with c * modes + m.
    planned[t] = plan_objectives(request, facts, entities[candidates[t / modes]].code, kModeOrder[t % modes]);
  });

  // Enumeration order: entity, objective, then high-deduction before simplified.
  std::vector<ParetoCandidateSolution> variants;
  // Collecting after the tasks, in a fixed order, keeps the result independent of which task
  // finished first. sort_by_pareto_score breaks ties by this position, so the order reaches the
  // final ranking.
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    const InternalEntity& entity = entities[candidates[c]];
    for (std::size_t k = 0; k < std::size(kObjectiveOrder); ++k) {
      for (std::size_t m = 0; m < modes; ++m) {
        const ObjectivePlans& plans = planned[c * modes + m];
        // An empty slot drops all four objectives of that contractor and mode, while an infeasible
        // figure drops just the one objective.
        if (!plans || !(*plans)[k].is_feasible) continue;
        variants.push_back(metrics_of(entity, kObjectiveOrder[k], kModeOrder[m], (*plans)[k], entities, current));
      }
    }
  }
  return variants;
}

// Reads is_pareto_optimal for its prefix, so it must run after mark_pareto_optimal. Rates are
// fractions and are scaled here: 0.0312 is shown as 3.12%.
std::string summary_label(const ParetoCandidateSolution& c) {
  return std::string(c.is_pareto_optimal ? "[帕累托最优]" : "[次优候选]") + " 主包(" + c.main_contractor_code + ") + " +
         c.objective_label + std::string("，消化留抵 ") + common::format_wan(c.total_carryover_digested, 1) +
         std::string("万，L2税负率 ") + text::fixed(c.effective_group_tax_burden_rate * 100.0, 2) + "%，集中主体占比 " +
         text::fixed(c.hub_share * 100.0, 0) + "%";
}

// Positive when the rerun is higher. A rerun of 1,250,000 yuan against a current 1,200,000 gives 5
// 万.
double wan_delta(double rerun, double current) { return common::yuan_to_wan(rerun - current); }

// The figures of execute_full_project_planning(copy) that a rerun reads:
// nothing when that plan would be infeasible (a failing call included).
std::optional<planner::RunFigures> rerun(const NewProjectPlanRequest& copy, const planner::EntityListFacts& facts) {
  common::Result<std::array<planner::RunFigures, 4>> figures = planner::try_figures_for_every_objective(copy, facts);
  if (!figures.ok()) return std::nullopt;
  // The call returns the figures of all four objectives, so the one matching the copy's own
  // objective is picked by its position in kObjectiveOrder. An objective outside that list counts
  // as no plan, which also keeps the index in range.
  const auto own = std::find(std::begin(kObjectiveOrder), std::end(kObjectiveOrder), copy.objective);
  if (own == std::end(kObjectiveOrder)) return std::nullopt;
  planner::RunFigures& plan = (*figures)[static_cast<std::size_t>(own - std::begin(kObjectiveOrder))];
  if (!plan.is_feasible) return std::nullopt;
  return std::move(plan);
}

// Each block changes its own fresh clone, so the changes do not add up and the request stays as it
// was. A block whose rerun is infeasible adds nothing, so a position in the result does not
// identify the parameter; readers must look at the parameter text.
std::vector<ShadowPriceSensitivity> sensitivities(const NewProjectPlanRequest& request,
                                                  const planner::EntityListFacts& facts,
                                                  const NewProjectPlanResponse& current) {
  const std::vector<InternalEntity>& entities = facts.entities();
  std::vector<ShadowPriceSensitivity> out;

  {  // Internal ratio +5 %, material packages included.
    NewProjectPlanRequest copy = request.clone();
    // Adds five percentage points, not five percent of the ratio: 0.60 becomes 0.65. The cap turns
    // 0.98 into 1.0, so a package near the top moves by less.
    for (auto& p : copy.sub_projects) p.internal_ratio = std::min(p.internal_ratio + 0.05, 1.0);
    if (const std::optional<planner::RunFigures> plan = rerun(copy, facts)) {
      const planner::GroupMetrics& g = plan->metrics;
      ShadowPriceSensitivity s;
      // planning_review_adjustments recognises this entry by comparing the text with its
      // kRatioParameter. The two strings must stay identical, or the button that raises the
      // internal ratio disappears.
      s.parameter = "子项目系统内承接比例 +5% 参数差分边际效应";
      s.scope = "全部内部子项目工作包";
      s.tax_delta_wan = wan_delta(g.l2_total_group_tax_cash, current.l2_total_group_tax_cash);
      s.margin_delta_wan = wan_delta(g.l2_projected_group_margin, current.l2_projected_group_margin);
      const double carry_delta = wan_delta(g.total_carryover_digested, current.total_carryover_digested);
      s.explanation = std::string("将各子项目内部承接比例上调 5%，可额外消化留抵 ") + text::fixed(carry_delta, 2) +
                      " 万，集团 L2 穿透净余量变化 " + text::signed_fixed(s.margin_delta_wan, 2) + " 万";
      out.push_back(std::move(s));
    }
  }

  {  // Deduction mode flipped on the non-material packages.
    NewProjectPlanRequest copy = request.clone();
    // Each package is inverted on its own rather than set to a common mode, so a mix of true and
    // false becomes the opposite mix. pareto_variant_request, by contrast, writes one mode to them
    // all.
    for (auto& p : copy.sub_projects)
      if (p.category != SubProjectCategory::Material) p.prefer_high_deduction_mode = !p.prefer_high_deduction_mode;
    if (const std::optional<planner::RunFigures> plan = rerun(copy, facts)) {
      const planner::GroupMetrics& g = plan->metrics;
      ShadowPriceSensitivity s;
      s.parameter = "分包/劳务/租赁专票税率模式切换 (9%/13% vs 3%/9%)";
      s.scope = "主包销项抵扣税盾 vs 子项增值税差额";
      s.tax_delta_wan = wan_delta(g.l2_total_group_tax_cash, current.l2_total_group_tax_cash);
      s.margin_delta_wan = wan_delta(g.l2_projected_group_margin, current.l2_projected_group_margin);
      // A negative delta means the flip lowers the tax. The sign is removed for the sentence,
      // which already speaks of a reduction: -3.2 is printed as 3.20.
      if (s.tax_delta_wan < 0) {
        s.explanation = std::string("切换子项目计税模式可进一步降低集团 L2 合并税负 ") +
                        text::fixed(-s.tax_delta_wan, 2) + " 万，提升穿透净余量 " +
                        text::signed_fixed(s.margin_delta_wan, 2) + " 万";
      } else {
        s.explanation =
            "当前专票税率组合已处于较优区间（若反向切换将增加集团税负 +" + text::fixed(s.tax_delta_wan, 2) + " 万）";
      }
      out.push_back(std::move(s));
    }
  }

  // Main contractor switched to A11 (any class, no capacity test).
  if (request.main_contractor_code != kSwitchTargetCode && !entities.empty()) {
    const auto target = std::find_if(entities.begin(), entities.end(),
                                     [](const InternalEntity& e) { return e.code == kSwitchTargetCode; });
    if (target != entities.end()) {
      NewProjectPlanRequest copy = request.clone();
      // Only the contractor changes. The objective and each package's deduction mode stay those of
      // the request, so the deltas show the effect of the switch alone.
      copy.main_contractor_code = target->code;
      if (const std::optional<planner::RunFigures> plan = rerun(copy, facts)) {
        const planner::GroupMetrics& g = plan->metrics;
        const std::string carry = common::format_wan(target->vat_credit_carryover);
        ShadowPriceSensitivity s;
        s.tax_delta_wan = wan_delta(g.l2_total_group_tax_cash, current.l2_total_group_tax_cash);
        s.margin_delta_wan = wan_delta(g.l2_projected_group_margin, current.l2_projected_group_margin);
        s.parameter = "主承包商切换至 " + target->code + "（" + target->name + " · 存量留抵 " + carry + " 万元）";
        s.scope = "主包从 " + request.main_contractor_code + " 切换至 " + target->code;
        s.explanation = "从 " + target->code + "（" + target->name + "）当前留抵 " + carry +
                        " 万元进行模拟，主包切换后 L2 税负变化 " + text::signed_fixed(s.tax_delta_wan, 2) +
                        " 万，净余量变化 " + text::signed_fixed(s.margin_delta_wan, 2) +
                        " 万；数据来源=" + planner::entity_snapshot_version(entities) + "；仍须审核资格与凭证。";
        out.push_back(std::move(s));
      }
    }
  }
  return out;
}

}  // namespace

// [SECTION] Labels

const char* pareto_objective_label(PlanningObjective objective) {
  switch (objective) {
    case PlanningObjective::Balanced: return "综合平衡";
    case PlanningObjective::TaxMin: return "税负现金最低";
    case PlanningObjective::ProfitMax: return "集团利润最大";
    case PlanningObjective::RiskConcentration: return "集中往来优先";
  }
  // Reached only by a value outside the four enumerators. An empty string, unlike a null pointer,
  // can still be assigned to the std::string label.
  return "";
}

const char* deduction_chain_label(bool prefer_high_deduction_mode) {
  return prefer_high_deduction_mode ? "高抵扣专票链 (建材13%/设备13%/分包9%)"
                                    : "简易计税降负链 (建材13%/劳务分包3%/湿租9%)";
}

// [SECTION] Steps of the search

std::vector<std::size_t> pareto_main_contractor_candidates(const NewProjectPlanRequest& request,
                                                           const std::vector<InternalEntity>& entities) {
  // The contract amount includes VAT, while the room is compared with the net amount: 10,900,000
  // at a rate of 0.09 is 10,000,000 net. The rate is a fraction, so 9 instead of 0.09 would divide
  // by ten.
  const double net = request.contract_gross_amount / (1.0 + request.main_vat_rate);
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < entities.size(); ++i) {
    const InternalEntity& e = entities[i];
    if (e.role != domain::BusinessRole::A || !e.is_independent_legal_entity) continue;
    // An entity already over its limit has room 0 instead of a negative figure. With a limit of
    // 30,000,000 and 20,000,000 recognised, the room is 10,000,000 and just admits that contract;
    // the extra 0.01 absorbs rounding in the division.
    const double room = std::max(e.annual_capacity_limit - e.current_recognized_revenue, 0.0);
    // Written as "not short" so that a NaN net amount admits no one.
    if (room + 0.01 >= net) out.push_back(i);
  }
  return out;
}

// Works on a clone, so parallel tasks can build variants from one shared request. Material
// packages keep whatever mode the request gave them.
NewProjectPlanRequest pareto_variant_request(const NewProjectPlanRequest& request,
                                             const std::string& main_contractor_code, PlanningObjective objective,
                                             bool prefer_high_deduction_mode) {
  NewProjectPlanRequest copy = request.clone();
  copy.main_contractor_code = main_contractor_code;
  copy.objective = objective;
  for (auto& p : copy.sub_projects)
    if (p.category != SubProjectCategory::Material) p.prefer_high_deduction_mode = prefer_high_deduction_mode;
  return copy;
}

// The counterpart of hub_share_of for a full response: the allocations here carry their
// restructure role themselves, so no entity list is needed.
double plan_hub_share(const NewProjectPlanResponse& plan) {
  double hub = 0.0;
  for (const auto& summary : plan.sub_project_summaries)
    for (const auto& item : summary.allocations)
      if (text::contains(item.restructure_role, "集中")) hub += item.allocated_gross;
  return plan.total_internal_allocated_gross > 0.0 ? hub / plan.total_internal_allocated_gross : 0.0;
}

// Two variants can never dominate each other, since a lead large enough for `better` breaks the
// other side's `no_worse`. Example with the rest equal: a tax of 1,000,000 dominates 1,000,150,
// because 1,000,000 < 1,000,050, but not 1,000,080, where the limit is 999,980.
bool pareto_dominates(const ParetoCandidateSolution& j, const ParetoCandidateSolution& i) {
  const double tj = j.l2_total_group_tax_cash, ti = i.l2_total_group_tax_cash;
  const double mj = j.l2_projected_group_margin, mi = i.l2_projected_group_margin;
  const double cj = j.total_carryover_digested, ci = i.total_carryover_digested;
  const double hj = j.hub_share, hi = i.hub_share;
  const bool no_worse = tj <= ti + 1.0 && mj >= mi - 1.0 && cj >= ci - 1.0 && hj >= hi - 0.001;
  const bool better = tj < ti - 100.0 || mj > mi + 100.0 || cj > ci + 100.0 || hj > hi + 0.01;
  return no_worse && better;
}

// Compares every pair, leaving the inner loop at the first dominator. Equal variants do not
// dominate each other, so both are marked; select_pareto_candidates thins them out later. A
// variant with a NaN measure neither dominates nor is dominated, and is marked as well.
std::uint64_t mark_pareto_optimal(std::vector<ParetoCandidateSolution>& variants) {
  // Decide every flag first: dominated variants still dominate others.
  std::vector<bool> dominated(variants.size(), false);
  for (std::size_t i = 0; i < variants.size(); ++i) {
    for (std::size_t j = 0; j < variants.size() && !dominated[i]; ++j)
      if (j != i && pareto_dominates(variants[j], variants[i])) dominated[i] = true;
  }
  std::uint64_t count = 0;
  for (std::size_t i = 0; i < variants.size(); ++i) {
    variants[i].is_pareto_optimal = !dominated[i];
    if (!dominated[i]) ++count;
  }
  return count;
}

// Call it after mark_pareto_optimal, since the flag decides the bonus. A margin of 2,000,000, tax
// of 1,000,000 and carry-over of 400,000 give 2,000,000 - 350,000 + 260,000 = 1,910,000, or
// 2,410,000 when optimal.
double pareto_score(const ParetoCandidateSolution& v) {
  const double base =
      (v.l2_projected_group_margin - 0.35 * v.l2_total_group_tax_cash) + 0.65 * v.total_carryover_digested;
  return v.is_pareto_optimal ? base + kParetoBonus : base;
}

void sort_by_pareto_score(std::vector<ParetoCandidateSolution>& variants) {
  std::vector<std::pair<double, std::size_t>> keyed;
  keyed.reserve(variants.size());
  for (std::size_t i = 0; i < variants.size(); ++i) keyed.emplace_back(pareto_score(variants[i]), i);
  // A total order: numbers highest first, every NaN after them; ties by position.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    const bool a_nan = std::isnan(a.first), b_nan = std::isnan(b.first);
    // Two NaN scores compare as equal, and a number comes before a NaN. A plain `>` would make a
    // NaN equal to every number, which breaks the ordering that std::stable_sort requires.
    if (a_nan || b_nan) return !a_nan && b_nan;
    return a.first > b.first;
  });
  std::vector<ParetoCandidateSolution> sorted;
  sorted.reserve(variants.size());
  // Each index occurs once in `keyed`, so no variant is moved from twice.
  for (const auto& [score, index] : keyed) sorted.push_back(std::move(variants[index]));
  variants = std::move(sorted);
}

std::vector<ParetoCandidateSolution> select_pareto_candidates(const std::vector<ParetoCandidateSolution>& sorted) {
  std::vector<ParetoCandidateSolution> selected;
  for (const ParetoCandidateSolution& v : sorted) {
    if (selected.size() >= kMaxSelected) break;
    // Compared with the kept variants only, not with skipped ones. The objective and mode are
    // ignored, so two objectives that lead to nearly the same plan collapse into the higher-scored
    // one. Tax differing by 400 and margin by 499 is a duplicate; a margin difference of exactly
    // 500 is not.
    const bool near_duplicate = std::any_of(selected.begin(), selected.end(), [&](const ParetoCandidateSolution& s) {
      return s.main_contractor_code == v.main_contractor_code &&
             std::abs(s.l2_total_group_tax_cash - v.l2_total_group_tax_cash) < kNearDuplicateYuan &&
             std::abs(s.l2_projected_group_margin - v.l2_projected_group_margin) < kNearDuplicateYuan;
    });
    if (near_duplicate) continue;
    ParetoCandidateSolution kept = v;
    // Counted from the kept list before the insertion, so ranks run 1, 2, 3 without gaps even when
    // variants are skipped.
    kept.rank = selected.size() + 1;
    kept.summary_label = summary_label(kept);
    selected.push_back(std::move(kept));
  }
  return selected;
}

// [SECTION] The search

AlgorithmicOptimizationReport run_pareto_joint_optimization(const NewProjectPlanRequest& request,
                                                            const std::vector<InternalEntity>& entities,
                                                            const NewProjectPlanResponse& current_plan) {
  AlgorithmicOptimizationReport report;
  // Built once for every run of this search and dropped with it.
  const planner::EntityListFacts facts(entities);
  std::vector<ParetoCandidateSolution> variants = enumerate_variants(request, facts, current_plan);
  // Both counts cover all feasible variants, so they can exceed the number of candidates returned.
  report.enumerated_count = variants.size();
  // Marking has to come before sorting, because the score includes the bonus, and sorting before
  // selection, because selection keeps the first of near-duplicates and stops at the limit.
  report.pareto_count = mark_pareto_optimal(variants);
  sort_by_pareto_score(variants);
  report.candidates = select_pareto_candidates(variants);
  // The sensitivities are differences from the current plan's figures, so they are computed only
  // when that plan is feasible. The candidates do not depend on this.
  if (current_plan.is_feasible) report.shadow_prices = sensitivities(request, facts, current_plan);
  return report;
}

}  // namespace ai
