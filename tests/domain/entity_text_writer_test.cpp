// The entity texts are written straight into a string for speed; they must
// keep the exact bytes of the ordered value tree's compact dump, since the
// snapshot fingerprint of every stored plan hashes them (its own test is the
// planner's snapshot_fingerprint_test).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "domain/entity.h"
#include "domain/seeds.h"
#include "support/entities.h"

namespace {

using testing_support::entities_tree_text;
using testing_support::entity_tree_text;

// Compares the JSON text an entity writes for itself with the text the test support builds from
// the value tree, byte for byte. The tests take a seed entity or a default one, overwrite some
// fields with awkward numbers, strings or absent values, and ask both sides for their text. The
// tree text is the reference, so hardly any expected JSON is spelled out here. Lists of entities
// are compared the same way, to cover the brackets and separators around the objects.
TEST(EntityTextWriter, SeedsMatchTheTreeDump) {
  const std::vector<domain::InternalEntity> seeds = domain::seed_26_entities();
  ASSERT_FALSE(seeds.empty());
  for (const auto& e : seeds) EXPECT_EQ(e.to_json_text(), entity_tree_text(e)) << e.code;
  EXPECT_EQ(domain::entities_to_json_array_text(seeds), entities_tree_text(seeds));
  EXPECT_EQ(domain::entities_to_json_array_text({}), "[]");
}

TEST(EntityTextWriter, EdgeNumbersMatchTheTreeDump) {
  const double inf = std::numeric_limits<double>::infinity();
  // clang-format off
  const double numbers[] = {0.0,    -0.0,   1e15,    1e16,    -1e15,  123456789012345.6,
                            1e-4,   1e-5,   0.1,     0.09,    1.0 / 3, 2.675,
                            5e-324, 1e308,  -1.7e308, 56000000.0, 36000000.0 * 0.6, 1e21,
                            inf,    -inf,   std::numeric_limits<double>::quiet_NaN()};
  // clang-format on
  for (const double v : numbers) {
    domain::InternalEntity e = domain::seed_26_entities().front();
    e.registered_capital_wan = v;
    // Negating also turns 0.0 into -0.0 and swaps the infinities, so both signs of a value meet in
    // one entity.
    e.debt_balance = -v;
    e.alt_vat_rate = v;
    e.risk_score = v * 0.5;
    // The neighbouring double towards zero usually needs the full run of digits, where a formatter
    // that rounds too early would differ. For infinity it is the largest finite double, and for
    // 5e-324 it is zero.
    e.stamp_duty_rate = std::nextafter(v, 0.0);
    EXPECT_EQ(e.to_json_text(), entity_tree_text(e)) << v;
  }
}

// Whole numbers take a shorter path than the shortest-digits formatter.
TEST(EntityTextWriter, WholeNumbersMatchTheTreeDump) {
  std::mt19937_64 random(20261215);
  std::vector<double> values = {1.0,        9.0,        10.0, 999999999999999.0, 1e15 - 1,
                                1e15 + 1,   1e15 + 2,   5e14, std::pow(2.0, 49), std::pow(2.0, 50),
                                12345678.0, 120000000.0};
  for (int digits = 1; digits <= 15; ++digits) {
    // For digits = 3, top is 1000 and the remainders run from 0 to 999. Even 10^15 lies below
    // 2^53, so the casts to double are exact.
    const auto top = static_cast<std::uint64_t>(std::pow(10.0, digits));
    for (int i = 0; i < 300; ++i) values.push_back(static_cast<double>(random() % top));
  }
  for (int i = 0; i < 300; ++i) values.push_back(static_cast<double>(random() % 1000) * std::pow(10.0, i % 18));
  domain::InternalEntity e = domain::seed_26_entities().front();
  for (const double v : values) {
    for (const double signed_value : {v, -v}) {
      e.debt_balance = signed_value;
      // Below 2^52 the added half survives and gives a fraction; for much larger values it is lost
      // in rounding and the number stays whole.
      e.risk_score = signed_value + 0.5;
      ASSERT_EQ(e.to_json_text(), entity_tree_text(e)) << signed_value;
    }
  }
}

TEST(EntityTextWriter, EdgeTextsMatchTheTreeDump) {
  // The string with the embedded NUL needs its explicit length of 13, or it would end at the NUL.
  // Several entries put a bad byte or a multi-byte character right after 8, 12 or 16 ASCII bytes.
  const std::string texts[] = {
      "",
      "plain",
      "quote \" backslash \\ slash /",
      "\b\t\n\f\r",
      std::string("nul \0 and \x01\x1f\x7f", 13),
      "中文名称（有限公司）",
      "\xef\xbf\xbd literal replacement",
      "bad \xff byte",
      "cut \xe4\xb8",
      "surrogate \xed\xa0\x80",
      "overlong \xc0\xaf",
      "four \xf0\x9f\x98\x80 bytes",
      "beyond \xf4\x90\x80\x80 range",
      "overlong three \xe0\x80\xaf",
      "\xc3",
      "twelve ascii\xff",
      "sixteen ascii ok\xe4\xb8\xad",
      "eight ab\x80",
      "a long line before a tab\there, a \x01 later, then \"quoted\" and a back\\slash at the end\\",
      "中文名称中文名称\n中文名称中文名称\x1f中文\"名称",
  };
  for (const std::string& t : texts) {
    domain::InternalEntity e = domain::seed_26_entities().back();
    e.code = t;
    e.name = t;
    e.parent_code = t;
    e.tax_compliance_notes = t;
    EXPECT_EQ(e.to_json_text(), entity_tree_text(e)) << t;
  }
}

TEST(EntityTextWriter, AbsentValuesAndFlagsMatchTheTreeDump) {
  domain::InternalEntity e;
  EXPECT_EQ(e.to_json_text(), entity_tree_text(e));
  e.parent_code.reset();
  e.alt_vat_rate.reset();
  e.is_independent_legal_entity = false;
  e.role = domain::BusinessRole::D;
  // 4294967295 would come out as -1 if the writer passed it through a signed 32-bit integer.
  e.target_counterparty_limit = std::numeric_limits<std::uint32_t>::max();
  EXPECT_EQ(e.to_json_text(), entity_tree_text(e));
  EXPECT_EQ(domain::entities_to_json_array_text({e, e}), entities_tree_text({e, e}));
}

}  // namespace
