// Which entities may take a share of a work package, how strongly each one
// attracts work under an objective, and the order in which they are served.
// Pure; any thread.
#pragma once

#include <cstddef>
#include <vector>

#include "domain/entity.h"
#include "planner/decimal.h"
#include "planner/request.h"

namespace planner {

// The figures of the run's working entity list that allocations change
// (revenue up, carry-over down); every other field is read from the caller's
// list, which never changes.
struct WorkingFigures {
  double current_recognized_revenue = 0;
  double vat_credit_carryover = 0;
};

struct EntityWeight {
  Decimal weight;      // drives the proportional shares; at least 0.01 above the capacity floor
  double match_score;  // shown with every allocation item, one decimal place
};

// The entities the hub bonus favours: "集中" in the restructure role.
bool is_hub_entity(const domain::InternalEntity& entity);

// Weight and match score of one entity for one package. The entity is the
// working copy of the run, so earlier allocations of the run count.
EntityWeight evaluate_entity_weight(const domain::InternalEntity& entity, const SubProjectInput& package,
                                    PlanningObjective objective, bool prioritize_hub_entities);

// Positions, in `entities`, of the entities admitted for the package, in list order.
std::vector<std::size_t> select_candidates(const std::vector<domain::InternalEntity>& entities,
                                           const NewProjectPlanRequest& request, const SubProjectInput& package);

struct RankedCandidate {
  std::size_t entity_index;
  Decimal weight;
  double match_score;
};

// The candidates weighed under `objective` (the run's, not necessarily the
// request's) with the working figures of `working` (aligned with `entities`)
// and sorted by weight, largest first; ties keep list order.
std::vector<RankedCandidate> rank_candidates(const std::vector<domain::InternalEntity>& entities,
                                             const std::vector<WorkingFigures>& working,
                                             const std::vector<std::size_t>& candidates, const SubProjectInput& package,
                                             PlanningObjective objective, const NewProjectPlanRequest& request);

// A ranked candidate with its weight as the double it is computed in: the
// decimal weight is that double's exact value, or exactly 0.0001 at the
// capacity floor. A weight is 0 (a square beyond the decimal range) or lies
// in [0.0001, 2^96); there the decimal of a double keeps at least 17
// significant digits, which tell any two doubles apart, so the order of the
// doubles is the order of their decimals, ties included. Everyday weights
// lie in [0.0001, 2).
struct WeighedCandidate {
  std::size_t entity_index;
  double weight;
  bool at_floor;
  double match_score;

  Decimal decimal_weight() const;
};

// rank_candidates for the package loop, weights kept as doubles:
// `hub_bonus` (aligned with `entities`) is non-zero where the request's hub
// bonus applies; the ranking replaces the contents of `ranked`, whose
// storage the loop reuses.
void rank_candidates_into(const std::vector<domain::InternalEntity>& entities,
                          const std::vector<WorkingFigures>& working, const std::vector<std::size_t>& candidates,
                          const std::vector<char>& hub_bonus, const SubProjectInput& package,
                          PlanningObjective objective, std::vector<WeighedCandidate>& ranked);

}  // namespace planner
