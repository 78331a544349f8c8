// The built-in master data that a new database receives and to which the
// master data can be reset. Pure; may be called from any thread.
#pragma once

#include <vector>

#include "domain/entity.h"

namespace domain {

// The 26 internal entities A01..A11, B01..B10, C01, C02, D01..D03, in that
// order; a new list on every call. Never fails.
std::vector<InternalEntity> seed_26_entities();

// The 5 existing projects PRJ-2026-001..005, in that order; a new list on
// every call. Never fails.
std::vector<ExistingProject> seed_existing_projects();

}  // namespace domain
