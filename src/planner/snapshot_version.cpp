/*
 * Builds a text tag from an entity list's hash and length, so that a changed list can be noticed
 * by comparing tags.
 */
#include "planner/snapshot_version.h"

#include <cinttypes>
#include <cstdio>

#include "domain/entity.h"

namespace planner {

std::string entity_snapshot_version(const std::vector<domain::InternalEntity>& entities) {
  const std::uint64_t hash = domain::entities_json_array_fnv1a64(entities);
  // The longest text needs 71 bytes: 50 fixed and hash characters, a 20-digit count and the
  // terminator.
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "InternalEntitySnapshot/fnv1a64:%016" PRIx64 "/n=%zu", hash, entities.size());
  return buffer;
}

}  // namespace planner
