// Work packages of a planning request for tests.
#pragma once

#include <string>

#include "domain/entity.h"
#include "planner/request.h"

namespace testing_support {

// A work package "<id> 工作包" of `amount` yuan (gross) with no preferred
// entities; by default wholly internal, without a share cap, ordinary mode.
inline planner::SubProjectInput package(const std::string& id, domain::SubProjectCategory category, double amount,
                                        double internal_ratio = 1.0, double max_share = 1.0, bool high_mode = false) {
  planner::SubProjectInput p;
  p.id = id;
  p.name = id + " 工作包";
  p.category = category;
  p.total_amount_gross = amount;
  p.internal_ratio = internal_ratio;
  p.prefer_high_deduction_mode = high_mode;
  p.max_single_entity_share = max_share;
  return p;
}

}  // namespace testing_support
