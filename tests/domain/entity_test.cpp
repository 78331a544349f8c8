/*
 * Checks how entity and project records are read from JSON text and written back, with the exact
 * error messages, and then the rules the built-in seed records keep. The reading tests start from
 * a valid seed record, change its JSON tree or its text and parse the result, so one deliberate
 * fault accounts for each failure. The writing tests change a record in memory, look for fragments
 * of its text and read it back to compare. The seed tests address entities by position, which
 * relies on the code order that SeedTest fixes.
 */
#include "domain/entity.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>

#include "domain/seeds.h"
#include "support/result_matchers.h"

namespace {

using domain::BusinessRole;
using domain::ExistingProject;
using domain::InternalEntity;
using testing_support::FailsContaining;
using testing_support::IsOk;

// Returns a fresh copy of A01, so a test can change it freely. It is complete and valid, and its
// parent_code is absent.
InternalEntity sample_entity() { return domain::seed_26_entities().front(); }

// [SECTION] Reading entity texts

struct EntityCase {
  const char* label;
  // Changes the tree of a valid entity in place before it is dumped and parsed.
  std::function<void(nlohmann::ordered_json&)> edit;
  const char* failure;  // nullptr: reads; else the text before " at line"
};

class EntityTextTest : public testing::TestWithParam<EntityCase> {};

TEST_P(EntityTextTest, ReadsOrFails) {
  const EntityCase& c = GetParam();
  // The ordered tree keeps the members in the order they were written, so an edit does not
  // reshuffle the other keys.
  nlohmann::ordered_json value = sample_entity().to_ordered_json();
  c.edit(value);
  auto entity = InternalEntity::from_json_text(value.dump());
  if (c.failure == nullptr) {
    EXPECT_THAT(entity, IsOk());
  } else {
    // Adding the position text also pins the end of the message, so an expectation cut short would
    // not match. The column itself is left open because it depends on the length of the seed
    // texts.
    EXPECT_THAT(entity, FailsContaining(std::string(c.failure) + " at line 1 column "));
  }
}

// The labels become part of the test names, so they must be unique and hold nothing but ASCII
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, EntityTextTest,
    testing::Values(EntityCase{"without_optional_keys",
                               [](auto& v) {
                                 // For the two optionals a missing key is as good as null.
                                 v.erase("parent_code");
                                 v.erase("alt_vat_rate");
                               },
                               nullptr},
                    EntityCase{"missing_risk_score", [](auto& v) { v.erase("risk_score"); },
                               "missing field `risk_score`"},
                    EntityCase{"first_missing_in_declaration_order",
                               [](auto& v) {
                                 // With two keys missing, the message names the one declared
                                 // first, code, whatever the order in which they were erased.
                                 v.erase("risk_score");
                                 v.erase("code");
                               },
                               "missing field `code`"},
                    EntityCase{"role_lower_case", [](auto& v) { v["role"] = "a"; },
                               "unknown variant `a`, expected one of `A`, `B`, `C`, `D`"},
                    EntityCase{"role_as_single_key_map",
                               [](auto& v) {
                                 // The braces build the object {"B":null}, which is accepted as
                                 // another spelling of the string "B". The next case puts 1 in
                                 // place of the null and must fail.
                                 v["role"] = {{"B", nullptr}};
                               },
                               nullptr},
                    EntityCase{"role_map_with_value",
                               [](auto& v) {
                                 v["role"] = {{"B", 1}};
                               },
                               "invalid type: integer `1`, expected unit variant"},
                    EntityCase{"extra_key_skipped",
                               [](auto& v) { v["remark"] = nlohmann::ordered_json::parse(R"([1,{"x":2}])"); }, nullptr},
                    EntityCase{"limit_as_float", [](auto& v) { v["target_counterparty_limit"] = 2.0; },
                               "invalid type: floating point `2.0`, expected u32"},
                    EntityCase{"limit_negative", [](auto& v) { v["target_counterparty_limit"] = -1; },
                               "invalid value: integer `-1`, expected u32"},
                    EntityCase{"number_field_null", [](auto& v) { v["debt_balance"] = nullptr; },
                               "invalid type: null, expected f64"},
                    EntityCase{"flag_as_string", [](auto& v) { v["is_independent_legal_entity"] = "true"; },
                               "invalid type: string \"true\", expected a boolean"}),
    [](const testing::TestParamInfo<EntityCase>& info) { return std::string(info.param.label); });

TEST(EntityTextTest, DuplicateKeyFailsAndAbsentOptionalsReadAbsent) {
  const std::string text = sample_entity().to_json_text();
  // Dropping the first character removes the opening brace, so the new start joins on to give
  // {"code":"X","code":"A01",... with the key twice. This is done on the text because assigning to
  // an existing key in the tree would replace its value.
  EXPECT_THAT(InternalEntity::from_json_text("{\"code\":\"X\"," + text.substr(1)),
              FailsContaining("duplicate field `code` at line 1 column "));

  nlohmann::ordered_json value = sample_entity().to_ordered_json();
  value.erase("parent_code");
  value.erase("alt_vat_rate");
  // A whole number without a fraction is accepted for a double field. The opposite does not hold:
  // limit_as_float above shows 2.0 refused for an integer field.
  value["registered_capital_wan"] = 2000;
  auto entity = InternalEntity::from_json_text(value.dump());
  ASSERT_THAT(entity, IsOk());
  EXPECT_EQ(entity->parent_code, std::nullopt);
  EXPECT_EQ(entity->alt_vat_rate, std::nullopt);
  EXPECT_EQ(entity->registered_capital_wan, 2000.0);
}

TEST(EntityTextTest, ArrayFormNeedsEveryValue) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  const nlohmann::ordered_json object = sample_entity().to_ordered_json();
  // An array carries no keys, so its values are matched by position. Iterating over the ordered
  // object yields them in the order they are written, which is the order the reader expects.
  for (const auto& member : object) array.push_back(member);
  auto entity = InternalEntity::from_json_text(array.dump());
  ASSERT_THAT(entity, IsOk());
  EXPECT_EQ(*entity, sample_entity());

  // Without its last value the array has 29 of the 30 elements. Even an array that is short by one
  // value is refused.
  array.erase(array.size() - 1);
  EXPECT_THAT(InternalEntity::from_json_text(array.dump()),
              FailsContaining("invalid length 29, expected struct InternalEntity with 30 elements"));
  EXPECT_THAT(InternalEntity::from_json_text("7"),
              FailsContaining("invalid type: integer `7`, expected struct InternalEntity"));
  // The first object is complete and valid, so the failure comes from the second value that
  // follows it.
  EXPECT_THAT(InternalEntity::from_json_text(sample_entity().to_json_text() + " {}"),
              FailsContaining("trailing characters"));
}

// [SECTION] Writing

TEST(EntityWriteTest, CompactTextInDeclarationOrder) {
  InternalEntity e = sample_entity();
  e.name = "甲\n\"乙\"\x01";
  e.parent_code = std::nullopt;
  // One optional and one required number are made non-finite. Both are written as null, but they
  // differ when read: the optional becomes absent, while the required one makes the read fail.
  e.alt_vat_rate = std::nan("");
  e.debt_balance = std::numeric_limits<double>::infinity();
  const std::string text = e.to_json_text();
  EXPECT_THAT(text,
              testing::StartsWith("{\"code\":\"A01\",\"name\":\"甲\\n\\\"乙\\\"\\u0001\",\"role\":\"A\",\"segment\":"));
  EXPECT_THAT(text, testing::HasSubstr(",\"registered_capital_wan\":2000.0,"));
  EXPECT_THAT(text, testing::HasSubstr(",\"parent_code\":null,\"restructure_role\":"));
  EXPECT_THAT(text, testing::HasSubstr(",\"target_counterparty_limit\":2,\"debt_balance\":null,"));
  EXPECT_THAT(text, testing::HasSubstr(",\"alt_vat_rate\":null,"));
  // Shows that no space follows a colon or comma. It works because none of the texts in this
  // record contains an ASCII space.
  EXPECT_EQ(text.find(' '), std::string::npos);
  EXPECT_THAT(text, testing::EndsWith("\"}"));

  // A non-finite optional reads back absent; a non-finite required number cannot be read back.
  EXPECT_THAT(InternalEntity::from_json_text(text), FailsContaining("invalid type: null, expected f64"));
  // Repairs the required number alone. alt_vat_rate is still NaN in e but comes back absent, so
  // the two records differ and the optional is compared by itself.
  e.debt_balance = 1.0;
  auto back = InternalEntity::from_json_text(e.to_json_text());
  ASSERT_THAT(back, IsOk());
  EXPECT_EQ(back->alt_vat_rate, std::nullopt);
}

// The entity writer printed 0.523951 as 0.5239509999999999, which also
// changed the entity-list fingerprint.
TEST(EntityWriteTest, NumbersInShortestForm) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0.523951, "0.523951"}, {12348875.53, "12348875.53"}, {0.06, "0.06"}, {2000.0, "2000.0"}, {-0.0, "-0.0"},
      {1e15, "1e+15"},        {2.5e-7, "2.5e-07"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    InternalEntity e = sample_entity();
    // The same value goes into a required and an optional field, so both must be written in the
    // same number form.
    e.risk_score = c.value;
    e.alt_vat_rate = c.value;
    const std::string text = e.to_json_text();
    // The comma after the number makes the match exact: a longer text such as 0.5239510000000001
    // would not pass for 0.523951.
    EXPECT_THAT(text, testing::HasSubstr(",\"risk_score\":" + std::string(c.text) + ","));
    EXPECT_THAT(text, testing::HasSubstr(",\"alt_vat_rate\":" + std::string(c.text) + ","));
    EXPECT_EQ(domain::entities_to_json_array_text({e}), "[" + text + "]");
    auto back = InternalEntity::from_json_text(text);
    ASSERT_THAT(back, IsOk());
    EXPECT_EQ(*back, e);

    ExistingProject p = domain::seed_existing_projects().front();
    p.tax_paid = c.value;
    EXPECT_THAT(p.to_json_text(), testing::HasSubstr(",\"tax_paid\":" + std::string(c.text) + ","));
  }
}

TEST(EntityWriteTest, InvalidUtf8IsReplacedNotThrown) {
  InternalEntity e = sample_entity();
  e.name = "bad\xff";
  std::string text;
  // nlohmann's dump throws on invalid UTF-8 unless told otherwise, so this guards the choice to
  // replace bad bytes instead.
  EXPECT_NO_THROW(text = e.to_json_text());
  auto back = InternalEntity::from_json_text(text);
  ASSERT_THAT(back, IsOk());
  // The round trip is not exact here: the single byte ff comes back as the three bytes of U+FFFD.
  EXPECT_EQ(back->name, "bad\xEF\xBF\xBD");
}

TEST(EntityWriteTest, EveryBuiltInRecordRoundTrips) {
  for (const InternalEntity& e : domain::seed_26_entities()) {
    auto back = InternalEntity::from_json_text(e.to_json_text());
    // Stops the test at the first failure, because the next line dereferences the result.
    ASSERT_THAT(back, IsOk()) << e.code;
    EXPECT_EQ(*back, e);
  }
  for (const ExistingProject& p : domain::seed_existing_projects()) {
    auto back = ExistingProject::from_json_text(p.to_json_text());
    ASSERT_THAT(back, IsOk()) << p.id;
    EXPECT_EQ(*back, p);
  }
}

TEST(EntityWriteTest, EntityListArray) {
  EXPECT_EQ(domain::entities_to_json_array_text({}), "[]");
  const auto seeds = domain::seed_26_entities();
  EXPECT_EQ(domain::entities_to_json_array_text({seeds[0], seeds[1]}),
            "[" + seeds[0].to_json_text() + "," + seeds[1].to_json_text() + "]");
}

// [SECTION] Existing projects

TEST(ProjectTextTest, ReadsAndFails) {
  ExistingProject p = domain::seed_existing_projects().front();
  // This tree is reused and changed through the whole test, so the steps below depend on their
  // order.
  nlohmann::ordered_json value = p.to_ordered_json();
  value.erase("fiscal_year");
  auto read = ExistingProject::from_json_text(value.dump());
  ASSERT_THAT(read, IsOk());
  EXPECT_EQ(read->fiscal_year, std::nullopt);

  struct Case {
    nlohmann::ordered_json fiscal_year;
    const char* failure;
  };
  // In the second case the first nullptr is a JSON null for the year, which reads as absent, and
  // the second means that no failure is expected. 65535 and 65536 lie on either side of the 16-bit
  // limit, and 2026.0 is refused although it is a whole number.
  for (const Case& c : {Case{65535, nullptr}, Case{nullptr, nullptr}, Case{65536, "invalid value: integer `65536`"},
                        Case{-1, "invalid value: integer `-1`"}, Case{2026.0, "invalid type: floating point `2026.0`"},
                        Case{"2026", "invalid type: string \"2026\""}}) {
    SCOPED_TRACE(c.fiscal_year.dump());
    value["fiscal_year"] = c.fiscal_year;
    auto r = ExistingProject::from_json_text(value.dump());
    if (c.failure == nullptr) {
      EXPECT_THAT(r, IsOk());
    } else {
      EXPECT_THAT(r, FailsContaining(c.failure));
    }
  }
  // The loop left the string "2026" in the tree. A valid year is put back so that the missing
  // status is the one thing wrong.
  value["fiscal_year"] = 2026;
  value.erase("status");
  EXPECT_THAT(ExistingProject::from_json_text(value.dump()), FailsContaining("missing field `status` at line 1"));
  EXPECT_THAT(ExistingProject::from_json_text("[\"x\"]"),
              FailsContaining("invalid length 1, expected struct ExistingProject with 12 elements"));
}

TEST(ResolvedYearTest, Rules) {
  struct Case {
    const char* label;
    std::optional<std::uint16_t> fiscal_year;
    const char* code;
    const char* id;
    const char* name;
    std::optional<std::uint16_t> expected;
  };
  // A stored year counts from 2000 to 2100, both included. Otherwise code, id and name are
  // searched in that order for four ASCII digits that form an acceptable year, and the first match
  // wins. The digits may sit inside a longer number: in 120250 the scan passes over 1202 and takes
  // 2025. A rejected match such as 2014 does not end the search, and 2100 counts when stored but
  // not when found in text.
  const Case cases[] = {
      {"stored_upper_bound", 2100, "", "", "", 2100},
      {"stored_lower_bound", 2000, "QORV-2026-001", "", "", 2000},
      {"stored_out_of_range_falls_back_to_code", 1999, "QORV-2026-001", "", "", 2026},
      {"code_below_2015_does_not_stop_search", std::nullopt, "X-2014-07", "P2031", "", 2031},
      {"short_code_then_id_inside_longer_number", std::nullopt, "200", "20999", "", 2099},
      {"inside_longer_number", std::nullopt, "120250", "", "", 2025},
      {"first_match_in_code_wins_over_id", std::nullopt, "A2016B2030", "2040", "", 2016},
      {"name_searched_last", std::nullopt, "X", "Y", "项目2019", 2019},
      {"full_width_digits_ignored", std::nullopt, "２０２６", "", "", std::nullopt},
      {"year_2100_in_text_ignored", std::nullopt, "2100", "", "", std::nullopt},
      {"nothing", std::nullopt, "abc", "def", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ExistingProject p;
    p.fiscal_year = c.fiscal_year;
    p.code = c.code;
    p.id = c.id;
    p.name = c.name;
    EXPECT_EQ(p.resolved_year(), c.expected);
  }
}

// [SECTION] Enumerations

TEST(EnumerationTest, NamesAndTreeForms) {
  EXPECT_STREQ(domain::business_role_name(BusinessRole::C), "C");
  EXPECT_STREQ(domain::sub_project_category_name(domain::SubProjectCategory::Labor), "labor");
  EXPECT_EQ(domain::to_json(domain::SubProjectCategory::Equipment), nlohmann::json("equipment"));
  auto node = common::json::from_value(nlohmann::json(5));
  ASSERT_THAT(node, IsOk());
  BusinessRole role{};
  // The whole message is compared: an error from a tree node carries no line or column, unlike the
  // errors from from_json_text.
  EXPECT_EQ(domain::read_value(*node, role).error(), "invalid type: integer `5`, expected string or map");
}

// [SECTION] Built-in seeds

TEST(SeedTest, EntityCodesCountsAndUniqueness) {
  const auto entities = domain::seed_26_entities();
  ASSERT_EQ(entities.size(), 26u);
  std::vector<std::string> codes;
  std::set<std::string> names, credit_codes, reps;
  // Gathers the values that are checked for order and uniqueness after the loop. The balance check
  // works in whole cents, so that binary rounding cannot upset it; for A01 it compares 861644108
  // with 1234887553 - 373243445.
  for (const InternalEntity& e : entities) {
    codes.push_back(e.code);
    names.insert(e.name);
    credit_codes.insert(e.credit_code);
    reps.insert(e.legal_rep);
    // The code starts with the letter of the role, so changing the role of a seed means changing
    // its code as well.
    EXPECT_EQ(std::string(domain::business_role_name(e.role)), e.code.substr(0, 1)) << e.code;
    EXPECT_EQ(e.credit_code.size(), 18u) << e.code;
    // Equal to the cent: the figures are decimal amounts held as doubles.
    EXPECT_EQ(std::llround(e.net_position * 100),
              std::llround(e.debt_balance * 100) - std::llround(e.credit_balance * 100))
        << e.code;
    EXPECT_GT(e.annual_capacity_limit, e.current_recognized_revenue) << e.code;
  }
  EXPECT_THAT(codes, testing::ElementsAre("A01", "A02", "A03", "A04", "A05", "A06", "A07", "A08", "A09", "A10", "A11",
                                          "B01", "B02", "B03", "B04", "B05", "B06", "B07", "B08", "B09", "B10", "C01",
                                          "C02", "D01", "D02", "D03"));
  EXPECT_EQ(names.size(), 26u);
  EXPECT_EQ(credit_codes.size(), 26u);
  // One fewer than the number of entities, because the branch A04 has the same representative as
  // its parent A03.
  EXPECT_EQ(reps.size(), 25u);
}

TEST(SeedTest, BranchAndHubs) {
  const auto entities = domain::seed_26_entities();
  std::vector<std::string> hubs;
  for (const InternalEntity& e : entities) {
    const bool is_branch = e.code == "A04";
    EXPECT_EQ(e.is_independent_legal_entity, !is_branch) << e.code;
    // Being a branch and having a parent go together: A04 alone has a parent_code and is not
    // independent.
    EXPECT_EQ(e.parent_code.has_value(), is_branch) << e.code;
    if (e.restructure_role == "集中往来主体") {
      hubs.push_back(e.code);
      // Hubs may have more than one counterparty, while the other entities are held to exactly one
      // in the branch below.
      EXPECT_GT(e.target_counterparty_limit, 1u) << e.code;
    } else {
      EXPECT_EQ(e.restructure_role, "单一往来") << e.code;
      EXPECT_EQ(e.target_counterparty_limit, 1u) << e.code;
    }
  }
  EXPECT_THAT(hubs, testing::ElementsAre("A01", "A03", "A06", "A11", "B01", "B07", "B09", "B10", "C01"));
  // The positions follow from the code order checked in the test above. The references stay valid
  // because the vector is not changed after this.
  const InternalEntity& a03 = entities[2];
  const InternalEntity& a04 = entities[3];
  EXPECT_EQ(a04.parent_code, "A03");
  EXPECT_EQ(a04.registered_capital_wan, 0.0);
  EXPECT_EQ(a04.name, a03.name + "重庆分公司");
  EXPECT_EQ(a04.legal_rep, a03.legal_rep);
}

TEST(SeedTest, SampledFiguresAsTabled) {
  const auto entities = domain::seed_26_entities();
  const InternalEntity& b06 = entities[16];
  // Guards the position: eleven A codes fill 0 to 10, so B01 is at 11 and B06 at 16. If the seeds
  // moved, the figures below would be compared with the wrong entity.
  ASSERT_EQ(b06.code, "B06");
  // Comparing an optional with a plain number also requires that a value is present.
  EXPECT_EQ(b06.alt_vat_rate, 0.06);
  EXPECT_EQ(b06.cit_rate, 0.05);
  EXPECT_EQ(b06.current_output_vat, 280000.0);
  EXPECT_EQ(entities[0].debt_balance, 12348875.53);
  EXPECT_EQ(entities[11].alt_vat_rate, std::nullopt);  // B01
  EXPECT_EQ(entities[25].stamp_duty_rate, 0.001);      // D03
  EXPECT_EQ(entities[21].primary_vat_rate, 0.03);      // C01
}

TEST(SeedTest, ProjectsReferToEntities) {
  const auto entities = domain::seed_26_entities();
  const auto projects = domain::seed_existing_projects();
  ASSERT_EQ(projects.size(), 5u);
  std::vector<std::string> mains;
  for (const ExistingProject& p : projects) {
    mains.push_back(p.main_entity_code);
    EXPECT_EQ(p.resolved_year(), 2026) << p.id;
    auto main = std::find_if(entities.begin(), entities.end(),
                             [&](const InternalEntity& e) { return e.code == p.main_entity_code; });
    // The lookup must succeed before main is dereferenced, so a project that names an unknown
    // entity ends the test here.
    ASSERT_NE(main, entities.end()) << p.id;
    EXPECT_EQ(p.main_entity_name, main->name) << p.id;
    // The name and revenue are stored in both records, so a change to one of these entities must
    // be repeated in its project.
    EXPECT_EQ(p.recognized_revenue, main->current_recognized_revenue) << p.id;
  }
  EXPECT_THAT(mains, testing::ElementsAre("A06", "A11", "A08", "A01", "A03"));
  EXPECT_EQ(projects[0].id, "PRJ-2026-001");
  EXPECT_EQ(projects[4].code, "QORV-2026-005");
}

}  // namespace
