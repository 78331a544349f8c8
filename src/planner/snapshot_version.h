// The fingerprint of an entity list that every computed plan carries.
#pragma once

#include <string>
#include <vector>

#include "domain/entity.h"

namespace planner {

// "InternalEntitySnapshot/fnv1a64:{:016x}/n={}": 64-bit FNV-1a over the
// list's compact JSON array text, and the number of entities. Never fails;
// may be called from a job thread.
std::string entity_snapshot_version(const std::vector<domain::InternalEntity>& entities);

}  // namespace planner
