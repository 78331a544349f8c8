// The snapshot fingerprint hashes the entity text while writing it instead of
// building the text first; the hash must be that of the written text, byte for
// byte, whatever the entities hold, and so that of the value tree's dump.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "common/fnv1a.h"
#include "domain/entity.h"
#include "domain/seeds.h"
#include "planner/snapshot_version.h"
#include "support/entities.h"

namespace {

// The fingerprint as the text would give it.
std::string version_from_text(const std::vector<domain::InternalEntity>& entities) {
  const std::uint64_t hash = common::fnv1a64(domain::entities_to_json_array_text(entities));
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "InternalEntitySnapshot/fnv1a64:%016" PRIx64 "/n=%zu", hash, entities.size());
  return buffer;
}

TEST(SnapshotFingerprint, EqualsTheHashOfTheText) {
  const std::vector<domain::InternalEntity> seeds = domain::seed_26_entities();
  ASSERT_FALSE(seeds.empty());

  // Texts that take every writer path: escapes, control bytes, invalid UTF-8
  // (sanitised), long ASCII runs, empty strings; absent optionals; numbers
  // that are whole, fractional, huge or not finite.
  const std::string texts[] = {"",
                               "plain ascii text longer than eight bytes",
                               "quote \" backslash \\ slash /",
                               std::string("ctl \x01\x1f\b\t\n\f\r end"),
                               "中文名称（集中结算）",
                               std::string("bad \xff\xfe utf8 \xe4\xb8"),
                               std::string("nul \0 inside", 12)};
  // clang-format off
  const double numbers[] = {0.0, -0.0, 1.0, 0.09, 1.0 / 3, 1e15, 1e16, -2.5e-7, 123456789.125,
                            std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
  // clang-format on

  std::vector<std::vector<domain::InternalEntity>> lists = {{}, seeds, {seeds.front()}};
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    std::vector<domain::InternalEntity> list = seeds;
    for (std::size_t k = 0; k < list.size(); ++k) {
      domain::InternalEntity& e = list[k];
      const std::string& text = texts[(i + k) % std::size(texts)];
      const double v = numbers[(i + k) % std::size(numbers)];
      e.name = text;
      e.tax_compliance_notes = text + e.tax_compliance_notes;
      e.restructure_role = texts[(i + k + 1) % std::size(texts)];
      e.parent_code = (k % 2 == 0) ? std::optional<std::string>(text) : std::nullopt;
      e.alt_vat_rate = (k % 3 == 0) ? std::optional<double>(v) : std::nullopt;
      e.registered_capital_wan = v;
      e.risk_score = -v;
      e.target_counterparty_limit = static_cast<std::uint32_t>(i * 1000 + k);
      e.is_independent_legal_entity = (i + k) % 2 == 0;
    }
    lists.push_back(list);
  }

  for (std::size_t n = 0; n < lists.size(); ++n) {
    EXPECT_EQ(planner::entity_snapshot_version(lists[n]), version_from_text(lists[n])) << "list " << n;
  }
  // The known value of an empty list.
  EXPECT_EQ(planner::entity_snapshot_version({}), "InternalEntitySnapshot/fnv1a64:09612b07b5ecb5a5/n=0");
}

TEST(SnapshotFingerprint, HashesTheTreeText) {
  const std::vector<domain::InternalEntity> seeds = domain::seed_26_entities();
  char expected[96];
  std::snprintf(expected, sizeof expected, "InternalEntitySnapshot/fnv1a64:%016llx/n=%zu",
                static_cast<unsigned long long>(common::fnv1a64(testing_support::entities_tree_text(seeds))),
                seeds.size());
  EXPECT_EQ(planner::entity_snapshot_version(seeds), expected);
}

}  // namespace
