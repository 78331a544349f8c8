/*
 * Filters the entity list down to those admitted for a work package, then turns each into a weight
 * and a match score, heaviest first. Both ranking functions and the single-entity evaluation share
 * one weighing step, so a change to the formula reaches them all. They differ in where the
 * revenue, carry-over and hub bonus come from, and in whether weights are compared as decimals or
 * as doubles. Candidates travel as positions in the entity list, and the same position indexes the
 * working figures and hub flags, so these must stay aligned.
 */
#include "planner/candidacy.h"

#include <algorithm>
#include <cmath>

#include "common/wan.h"

namespace planner {

namespace {

// fmax/fmin rather than std::clamp: a NaN input lands on the lower bound
// instead of poisoning the weight.
double clamp(double value, double lo, double hi) { return std::fmin(std::fmax(value, lo), hi); }

// The least double that Decimal::from_double cannot hold (2^96).
constexpr double kBeyondDecimals = 0x1p96;

// Compares the enumerators by number, so the two enums must keep their values in step: renumbering
// one alone changes who is admitted.
bool role_matches(domain::BusinessRole role, domain::SubProjectCategory category) {
  return static_cast<int>(role) == static_cast<int>(category);
}

// `hub_bonus`: the request favours hub entities and this is one.
WeighedCandidate weigh(std::size_t index, const domain::InternalEntity& entity, const WorkingFigures& figures,
                       const SubProjectInput& package, PlanningObjective objective, bool hub_bonus) {
  // Revenue past the limit counts as no room left, and so does a NaN difference, since fmax
  // returns its other operand.
  const double rem = std::fmax(entity.annual_capacity_limit - figures.current_recognized_revenue, 0.0);
  // An entity with at most 10,000 yuan of room stays in the list with a token weight instead of
  // being dropped.
  if (rem <= common::wan_to_yuan(1.0)) return WeighedCandidate{index, 0.0001, true, 10.0};

  const double total = package.total_amount_gross;
  // Totals below 1,000,000 are measured as 1,000,000: room of 300,000 for a package of 500,000
  // gives 0.3, not 0.6.
  const double capacity = clamp(rem / std::fmax(total, 1000000.0), 0.1, 1.0);
  // Capped only from above, so a negative carry-over pulls the base down. The added 1.0 keeps a
  // zero total from dividing by zero.
  const double carry = std::fmin(figures.vat_credit_carryover / (0.1 * total + 1.0), 1.0);
  const double penetration = clamp(1.15 - entity.external_cost_penetration_ratio, 0.05, 1.0);
  const double compliance = clamp(entity.evidence_quality * (1.0 - 0.5 * entity.risk_score), 0.1, 1.0);
  // The factor 4 stretches the clamped range to 0.2..1.0: a rate of 0.15 gives 0.6, and 0.25 or
  // more gives 0.2.
  const double tax = 4.0 * clamp(0.3 - entity.cit_rate, 0.05, 0.25);

  // Summed in this exact order: the order fixes the last bit of the double.
  double base = 0.0;
  // The coefficients of each case add up to 1, which keeps bases comparable across objectives;
  // keep that sum when retuning one.
  switch (objective) {
    case PlanningObjective::Balanced:
      base = 0.25 * carry + 0.25 * penetration;
      base = base + 0.2 * capacity;
      base = base + 0.2 * compliance;
      base = base + 0.1 * tax;
      break;
    case PlanningObjective::TaxMin:
      base = 0.45 * carry + 0.25 * tax;
      base = base + 0.15 * compliance;
      base = base + 0.15 * capacity;
      break;
    case PlanningObjective::ProfitMax:
      base = 0.2 * carry + 0.5 * penetration;
      base = base + 0.15 * tax;
      base = base + 0.15 * capacity;
      break;
    case PlanningObjective::RiskConcentration:
      base = 0.3 * capacity + 0.45 * compliance;
      base = base + 0.15 * carry;
      base = base + 0.1 * penetration;
      break;
  }

  const double d = (hub_bonus ? 1.35 : 1.0) * base;
  // A base of 0.6 with the hub bonus gives d = 0.81 and a score of 85.8; without it, 77.8.
  const double score = std::round(clamp(38.0 * d + 55.0, 50.0, 99.5) * 10.0) / 10.0;
  // Squaring widens the gaps: d of 0.8 against 0.4 weighs 0.64 against 0.16, four to one instead
  // of two to one.
  const double weight = std::fmax(d * d, 0.01);
  // The decimal of a square beyond the decimal range (a hugely negative
  // carry-over) is 0, and so is the weight that ranks and spreads.
  return WeighedCandidate{index, weight < kBeyondDecimals ? weight : 0.0, false, score};
}

}  // namespace

Decimal WeighedCandidate::decimal_weight() const {
  // Built from parts because no double is exactly 0.0001; converting the stored weight would bring
  // in its binary error.
  return at_floor ? Decimal::from_parts(1, 4) : Decimal::from_double(weight);
}

bool is_hub_entity(const domain::InternalEntity& entity) {
  return entity.restructure_role.find("集中") != std::string::npos;
}

EntityWeight evaluate_entity_weight(const domain::InternalEntity& entity, const SubProjectInput& package,
                                    PlanningObjective objective, bool prioritize_hub_entities) {
  // The index 0 is a filler that the result drops.
  const WeighedCandidate w =
      weigh(0, entity, WorkingFigures{entity.current_recognized_revenue, entity.vat_credit_carryover}, package,
            objective, prioritize_hub_entities && is_hub_entity(entity));
  return EntityWeight{w.decimal_weight(), w.match_score};
}

std::vector<std::size_t> select_candidates(const std::vector<domain::InternalEntity>& entities,
                                           const NewProjectPlanRequest& request, const SubProjectInput& package) {
  std::vector<std::size_t> candidates;
  const bool subcontract = package.category == domain::SubProjectCategory::Subcontract;
  const auto& preferred = package.preferred_entity_codes;
  for (std::size_t i = 0; i < entities.size(); ++i) {
    const domain::InternalEntity& entity = entities[i];
    if (!role_matches(entity.role, package.category)) continue;
    if (entity.code == request.main_contractor_code) continue;
    // Subcontract packages require an independent legal entity whatever the request flag says.
    if ((subcontract || request.exclude_non_independent_branch) && !entity.is_independent_legal_entity) continue;
    // A non-empty preference list is a strict filter: if none of its codes passes the other
    // checks, the result is empty.
    if (!preferred.empty() && std::find(preferred.begin(), preferred.end(), entity.code) == preferred.end()) {
      continue;
    }
    candidates.push_back(i);
  }
  return candidates;
}

std::vector<RankedCandidate> rank_candidates(const std::vector<domain::InternalEntity>& entities,
                                             const std::vector<WorkingFigures>& working,
                                             const std::vector<std::size_t>& candidates, const SubProjectInput& package,
                                             PlanningObjective objective, const NewProjectPlanRequest& request) {
  std::vector<RankedCandidate> ranked;
  ranked.reserve(candidates.size());
  for (std::size_t index : candidates) {
    const WeighedCandidate w = weigh(index, entities[index], working[index], package, objective,
                                     request.prioritize_hub_entities && is_hub_entity(entities[index]));
    ranked.push_back(RankedCandidate{index, w.decimal_weight(), w.match_score});
  }
  // Equal weights compare false both ways, which is what lets the stable sort keep their list
  // order.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const RankedCandidate& a, const RankedCandidate& b) { return b.weight < a.weight; });
  return ranked;
}

void rank_candidates_into(const std::vector<domain::InternalEntity>& entities,
                          const std::vector<WorkingFigures>& working, const std::vector<std::size_t>& candidates,
                          const std::vector<char>& hub_bonus, const SubProjectInput& package,
                          PlanningObjective objective, std::vector<WeighedCandidate>& ranked) {
  ranked.clear();
  for (std::size_t index : candidates) {
    const WeighedCandidate w = weigh(index, entities[index], working[index], package, objective, hub_bonus[index] != 0);
    // Insertion after every heavier or equal one: the stable order by weight
    // (a handful of candidates, so no buffer for a merge sort).
    std::size_t at = ranked.size();
    ranked.push_back(w);
    // With 0.36 and 0.16 ranked, a new 0.25 shifts 0.16 down one place and lands between them. The
    // strict comparison stops at an equal weight, so the earlier candidate stays ahead.
    while (at > 0 && ranked[at - 1].weight < w.weight) {
      ranked[at] = ranked[at - 1];
      --at;
    }
    ranked[at] = w;
  }
}

}  // namespace planner
