// Entity records for tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "common/json_reader.h"
#include "domain/entity.h"

namespace testing_support {

// An entity known by its code, name and class, independent unless told
// otherwise; every other member keeps the record's default (figures 0).
inline domain::InternalEntity entity(std::string code, std::string name = {},
                                     domain::BusinessRole role = domain::BusinessRole::A, bool independent = true) {
  domain::InternalEntity e;
  e.code = std::move(code);
  e.name = std::move(name);
  e.role = role;
  e.is_independent_legal_entity = independent;
  return e;
}

// The straightforward texts the fast entity writer must equal byte for byte:
// the compact dump of the ordered value tree, of one entity or of a list.
inline std::string entity_tree_text(const domain::InternalEntity& e) { return common::json::dump(e.to_ordered_json()); }
inline std::string entities_tree_text(const std::vector<domain::InternalEntity>& entities) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const auto& e : entities) array.push_back(e.to_ordered_json());
  return common::json::dump(array);
}

}  // namespace testing_support
