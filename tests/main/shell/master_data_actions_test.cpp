// The master-data actions: figures, filters and selection repairs as pure
// rules; restore, delete, reset and entity save against a real provisioned
// database (the read-only protection state included), and against the fake
// store where a write, snapshot or re-read has to fail.
#include "main/shell/master_data_actions.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "domain/seeds.h"
#include "main/shell/adapters.h"
#include "support/entities.h"
#include "support/memory_credential_store.h"
#include "support/page_fixture.h"
#include "support/shell_fakes.h"
#include "ui_style/widgets_logic.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using domain::BusinessRole;
using testing::Harness;
using testing::PageFixture;
using testing_support::entity;

// Turns filter results, which are positions, into codes a failure message can show. The order is
// kept, so the comparisons also check the order. Positions must belong to this very list, as they
// are not range-checked.
std::vector<std::string> codes_of(const std::vector<InternalEntity>& entities, const std::vector<std::size_t>& at) {
  std::vector<std::string> out;
  for (std::size_t i : at) out.push_back(entities[i].code);
  return out;
}

// Returns a reference into the given list, so it lasts no longer than that list: a result from a
// temporary list must be used within the same expression or copied. On an unknown code it records
// a failure and returns an empty entity, so the test runs on instead of crashing.
const InternalEntity& by_code(const std::vector<InternalEntity>& entities, const std::string& code) {
  for (const InternalEntity& e : entities) {
    if (e.code == code) return e;
  }
  ADD_FAILURE() << "no entity " << code;
  static const InternalEntity none;
  return none;
}

// [SECTION] Figures

TEST(MasterDataFigures, CapacityUseAndRemainingCapacity) {
  // Worked through for the first case: 65,000,000 - 34,500,000 = 30,500,000 remain, and 34.5 / 65
  // = 0.5308 reads 53.1%. The two figures treat a negative revenue differently: it adds to the
  // remaining capacity (1000 + 5 = 1005), while the share stops at 0.
  struct Case {
    double capacity;
    double revenue;
    double remaining;
    const char* use;
  } cases[] = {
      {65000000.0, 34500000.0, 30500000.0, "53.1%"},
      {1000.0, 2000.0, 0.0, "100.0%"},  // held to 1
      {0.0, 1.0, 0.0, "100.0%"},        // divided by 1 when the capacity is 0
      {0.0, 0.5, 0.0, "50.0%"},
      {1000.0, -5.0, 1005.0, "0.0%"},  // a negative revenue shows 0
  };
  for (const Case& c : cases) {
    InternalEntity e;
    e.annual_capacity_limit = c.capacity;
    e.current_recognized_revenue = c.revenue;
    EXPECT_EQ(remaining_capacity(e), c.remaining) << c.capacity << " " << c.revenue;
    EXPECT_EQ(capacity_use_text(e), c.use) << c.capacity << " " << c.revenue;
  }
}

// The rate is multiplied by 100 before it is rounded, so the binary product decides. 0.125 gives
// an exact 12.5 and falls to 12, while 0.135 gives slightly more than 13.5 and rises to 14.
TEST(MasterDataFigures, RateTextRoundsTheExactValueTiesToEven) {
  struct Case {
    double vat;
    double cit;
    const char* text;
  } cases[] = {
      {0.09, 0.25, "9% / 企25%"},  {0.13, 0.15, "13% / 企15%"},
      {0.125, 0.0, "12% / 企0%"},   // 12.5 exactly: the even digit
      {0.135, 0.0, "14% / 企0%"},   // 13.500000000000002
      {0.005, 0.025, "0% / 企2%"},  // 0.5 and 2.5 exactly
  };
  for (const Case& c : cases) {
    InternalEntity e;
    e.primary_vat_rate = c.vat;
    e.cit_rate = c.cit;
    EXPECT_EQ(vat_cit_text(e), c.text) << c.vat;
  }
}

TEST(MasterDataFigures, RoleLabels) {
  // role_label is compared as a C string: EXPECT_EQ on two char pointers would compare addresses,
  // not characters.
  EXPECT_STREQ(role_label(BusinessRole::A), "A类 · 施工");
  EXPECT_STREQ(role_label(BusinessRole::B), "B类 · 建材");
  EXPECT_STREQ(role_label(BusinessRole::C), "C类 · 劳务");
  EXPECT_STREQ(role_label(BusinessRole::D), "D类 · 设备");
  EXPECT_EQ(role_class_text(BusinessRole::D), "D类");
}

TEST(MasterDataFigures, ProjectSumsAndANegativeRemainder) {
  ExistingProject p;
  p.recognized_revenue = 1000000.0;
  p.external_real_cost = 915000.0;
  p.tax_paid = 120000.0;
  // 1,000,000 - 915,000 - 120,000 = -35,000. The remainder keeps its sign, unlike the remaining
  // capacity, which stops at 0 when revenue exceeds it.
  EXPECT_EQ(ui_style::fmt_wan(l2_remainder(p)), "-3.50 万");
  EXPECT_EQ(ui_style::fmt_wan(p.recognized_revenue), "100.00 万");

  // Sums are kept in yuan and turned into 万 when formatted: a contract total of 424,000,000 reads
  // 42,400.00 万.
  const ProjectTotals seeds = project_totals(domain::seed_existing_projects());
  EXPECT_EQ(ui_style::fmt_wan(seeds.contract), "42,400.00 万");
  EXPECT_EQ(ui_style::fmt_wan(seeds.revenue), "21,980.00 万");
  EXPECT_EQ(ui_style::fmt_wan(seeds.internal_trade), "13,790.00 万");
  EXPECT_EQ(ui_style::fmt_wan(seeds.external_cost), "16,480.00 万");
  // An empty project list has to give zero sums.
  const ProjectTotals none = project_totals({});
  EXPECT_EQ(none.contract, 0.0);
}

TEST(MasterDataFigures, SliderGrid) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double value, lo, hi, step, snapped;
  } cases[] = {
      {1234.0, 0.0, 15000.0, 50.0, 1250.0},
      {1224.0, 0.0, 15000.0, 50.0, 1200.0},
      {1225.0, 0.0, 15000.0, 50.0, 1250.0},  // a half step away from zero
      {20000.0, 0.0, 15000.0, 50.0, 15000.0},
      {-3.0, 0.0, 15000.0, 50.0, 0.0},
      {450.0, 500.0, 20000.0, 100.0, 500.0},
      {549.0, 500.0, 20000.0, 100.0, 500.0},
      {0.35, 0.40, 0.98, 0.01, 0.40},
      {0.4149, 0.40, 0.98, 0.01, 0.40 + 1 * 0.01},
      {0.71, 0.40, 0.98, 0.01, 0.40 + 31 * 0.01},
      {0.99, 0.40, 0.98, 0.01, 0.98},
      {nan, 0.0, 1000.0, 5.0, 0.0},
  };
  // Compared exactly, with no tolerance. That is why the expected values are written as 0.40 + 31
  // * 0.01: the literal 0.71 could differ from that sum in its last bit.
  for (const Case& c : cases) EXPECT_EQ(snap_to_grid(c.value, c.lo, c.hi, c.step), c.snapped) << c.value;
}

// [SECTION] Filters

TEST(EntityFilters, EntityPageMatchesCodeOrNameCaseSensitively) {
  // The order of the seeds is part of the expectation, as the codes are compared as a list. The
  // second case also trims U+3000, the full-width space that Chinese input methods produce.
  const std::vector<InternalEntity> seeds = domain::seed_26_entities();
  struct Case {
    const char* search;
    std::vector<std::string> codes;
  } cases[] = {
      {"A06", {"A06"}},
      {"  A06\u3000", {"A06"}},
      {"a06", {}},                 // case-sensitive here
      {"宋立诚", {}},              // the legal representative is not searched here
      {"房屋建筑与基础设施", {}},  // nor the business line
      {"钢构", {"A11"}},
      {"劳务", {"C01", "C02"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(codes_of(seeds, entity_page_matches(seeds, c.search)), c.codes) << c.search;
  }
  // Blanks alone are trimmed to an empty search, which matches all 26 entities rather than none.
  EXPECT_EQ(entity_page_matches(seeds, "   ").size(), 26u);
}

TEST(EntityFilters, DirectoryMatchesClassAndLowerCasedFields) {
  std::vector<InternalEntity> entities = domain::seed_26_entities();
  // An added name with capitals outside ASCII. Lower-casing that handled just A to Z would leave Ä
  // and Ω alone and miss the search for "ärzte ω".
  entities.push_back(entity("E01", "ÄRZTE Ω 公司", BusinessRole::D));
  struct Case {
    std::uint8_t sector;
    const char* search;
    std::vector<std::string> codes;
  } cases[] = {
      {kAllSectors, " a01 ", {"A01"}},
      {kAllSectors, "宋立诚", {"A06"}},              // legal representative
      {kAllSectors, "钢结构工程与装配式", {"A11"}},  // business line
      {2, "", {"C01", "C02"}},
      {2, "德阳", {"C02"}},
      {2, "a0", {}},            // the class filter holds too
      {3, "ärzte ω", {"E01"}},  // full Unicode lower-casing
      {kAllSectors, "没有这家", {}},
  };
  for (const Case& c : cases) {
    // The class is printed as an int because a std::uint8_t would be streamed as a character.
    EXPECT_EQ(codes_of(entities, directory_matches(entities, c.sector, c.search)), c.codes)
        << int(c.sector) << " " << c.search;
  }
  // 26 seeds and the added E01 make 27. Classes 0, 1 and 2 hold 11, 10 and 2 of them, which leaves
  // 4 others, E01 among them.
  EXPECT_EQ(directory_matches(entities, kAllSectors, "").size(), 27u);
  EXPECT_EQ(directory_matches(entities, 0, "").size(), 11u);
  EXPECT_EQ(directory_matches(entities, 1, "").size(), 10u);
}

// [SECTION] Selections

TEST(Selections, EntityRepairFollowsTheShownList) {
  Harness h;
  QorvTaxPlannerApp& app = h.app();
  app.entities = domain::seed_26_entities();
  // Does in one step what follows a typed search: sets the text, filters, and repairs the
  // selection against the filtered list. The selection carries over from call to call, so the
  // order of the checks below matters.
  const auto show = [&](const char* search) {
    app.entity_search_text = search;
    repair_entity_selection(app, entity_page_matches(app.entities, app.entity_search_text));
    return app.selected_entity_code.value_or("none");
  };
  EXPECT_EQ(show(""), "A01");
  // Picks an entity other than the first, so that keeping a selection can be told from falling
  // back to the first one shown.
  select_entity(app, "A06");
  EXPECT_EQ(show("岚序建工"), "A06");
  // Filtered out: the first shown entity, kept after the search is cleared.
  EXPECT_EQ(show("钢构"), "A11");
  EXPECT_EQ(show(""), "A11");
  // No hits clears it; clearing the search then starts from the first.
  EXPECT_EQ(show("没有这家"), "none");
  EXPECT_EQ(show(""), "A01");
  // Set from outside (a citation jump): kept when listed, else repaired.
  app.selected_entity_code = "B07";
  EXPECT_EQ(show(""), "B07");
  app.selected_entity_code = "Z99";
  EXPECT_EQ(show(""), "A01");
}

TEST(Selections, ArchiveRepairAndProjectPosition) {
  Harness h;
  QorvTaxPlannerApp& app = h.app();
  // With no plans listed there is nothing to select, and the repair must not invent an id.
  repair_archive_selection(app);
  EXPECT_FALSE(app.selected_archive_id.has_value());
  for (std::int64_t id : {9, 7, 4}) {
    SavedPlanRecord r;
    r.id = id;
    app.saved_plans.push_back(r);
  }
  // Nothing was selected, so the repair takes the first listed plan, 9.
  repair_archive_selection(app);
  EXPECT_EQ(app.selected_archive_id, 9);
  select_archive(app, 7);
  repair_archive_selection(app);
  EXPECT_EQ(app.selected_archive_id, 7);
  // The selected plan goes away. The repair falls back to the first of the list, 9, and not to the
  // neighbour 4.
  app.saved_plans.erase(app.saved_plans.begin() + 1);  // #7 deleted
  repair_archive_selection(app);
  EXPECT_EQ(app.selected_archive_id, 9);

  app.existing_projects = domain::seed_existing_projects();
  // Projects are selected by index, not by code. Index 4 is the last of five.
  select_project(app, 4);
  EXPECT_TRUE(project_selected(app));
  // Index 4 now lies past the end and stays as it is, so code that reads the selected project has
  // to ask project_selected first.
  app.existing_projects.resize(3);  // reloaded with fewer projects: no repair
  EXPECT_FALSE(project_selected(app));
  EXPECT_EQ(app.selected_project_index, 4u);
}

// The page looks its selection up every frame, by halves where the list is
// newest first; a list in any other order must still find every plan.
TEST(Selections, SavedPlanLookupFindsEveryListedIdInAnyOrder) {
  // Builds records that differ in nothing but their ids, in the order given.
  auto list = [](std::initializer_list<std::int64_t> ids) {
    std::vector<SavedPlanRecord> plans;
    for (std::int64_t id : ids) {
      SavedPlanRecord r;
      r.id = id;
      plans.push_back(r);
    }
    return plans;
  };
  // The extreme ids are included because a look-up that compared ids by subtracting them would
  // overflow here.
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // In order: empty, a single plan, newest first with both extremes, unsorted, oldest first, and
  // newest first with a repeated id. Halving a list such as {4, 9, 7} can step past a listed id,
  // so a miss there must not be taken as final.
  const std::vector<SavedPlanRecord> lists[] = {
      list({}),        list({5}), list({kMax, 9, 7, 4, 0, -3, kMin}), list({4, 9, 7}), list({1, 2, 3, 4, 5, 6}),
      list({7, 7, 3}),
  };
  for (const std::vector<SavedPlanRecord>& plans : lists) {
    // The probes include ids that some of the lists lack; 8 is in none of them, so misses are
    // checked as well as hits.
    for (std::int64_t id :
         {kMin, std::int64_t{-3}, std::int64_t{0}, std::int64_t{1}, std::int64_t{3}, std::int64_t{4}, std::int64_t{5},
          std::int64_t{6}, std::int64_t{7}, std::int64_t{8}, std::int64_t{9}, kMax}) {
      // A plain walk from the top decides whether the id is listed, in whatever order the list is.
      const SavedPlanRecord* walked = nullptr;
      for (const SavedPlanRecord& r : plans) {
        if (r.id == id) {
          walked = &r;
          break;
        }
      }
      const SavedPlanRecord* found = find_saved_plan(plans, id);
      EXPECT_EQ(found == nullptr, walked == nullptr) << id << " of " << plans.size();
      // Just the id is compared, not the address: in {7, 7, 3} either record with id 7 is
      // accepted.
      if (found) {
        EXPECT_EQ(found->id, id);
      }
    }
  }
}

// Changing the draft must not reach the entity list, and opening the editor for another entity
// drops the unsaved change. Entity 0 therefore still has its 65,000,000 at the end.
TEST(Selections, EditorOpensOnACopyReplacingTheDraft) {
  Harness h;
  QorvTaxPlannerApp& app = h.app();
  app.entities = domain::seed_26_entities();
  open_entity_editor(app, app.entities[0]);
  app.entity_edit_draft->annual_capacity_limit = 1.0;
  open_entity_editor(app, app.entities[5]);
  EXPECT_EQ(*app.entity_edit_draft, app.entities[5]);
  EXPECT_EQ(app.entities[0].annual_capacity_limit, 65000000.0);
}

// [SECTION] Real database

class MasterDataOnDisk : public ::testing::Test {
 protected:
  // Both services are replaced in the constructor, before SetUp signs in, so the app gets its
  // store through the hook. The lambdas run later, when the members they reach through `this`
  // exist.
  MasterDataOnDisk() {
    // Snapshot names follow the fake clock; tokens stay in memory.
    f.h.services.open_store = [this](const fs::path& path) {
      return open_app_database_store(path, f.h.clock, credentials);
    };
    // The original planner is copied out first and captured by value. Calling
    // f.h.services.plan_project from inside the new function would call itself without end.
    const auto real = f.h.services.plan_project;
    f.h.services.plan_project = [this, real](const NewProjectPlanRequest& r, const Entities& e) {
      // Keeps the entities each planning run was given, so tests can check both how often the plan
      // was recalculated and from which data.
      planned_with.push_back(e);
      return real(r, e);
    };
  }
  // Signing in has to give an open, fault-free database, as most actions tested here are refused
  // otherwise. A failed check stops the test before its body.
  void SetUp() override {
    app = &f.signed_in();
    ASSERT_NE(app->db, nullptr);
    ASSERT_FALSE(app->db_fault_message.has_value()) << *app->db_fault_message;
  }

  // Runs SQL over a connection of its own, past the store and the app. Tests use it to plant
  // damaged payloads or remove rows without the app noticing; app->saved_plans and app->entities
  // keep their old contents. A failed open ends this helper, not the calling test.
  void execute(const std::string& sql) {
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(resolve_db_path().c_str(), &handle), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    // The message belongs to SQLite and has to be freed by it; freeing null, the case after
    // success, does nothing.
    sqlite3_free(error);
    sqlite3_close(handle);
  }
  // The snapshots of the database with this label (any label when empty),
  // beside it.
  std::vector<fs::path> snapshots(const std::string& label) {
    std::vector<fs::path> out;
    // A snapshot is named after the database file, then the label, and ends in .backup.sqlite3.
    // The dot after the label stops one label from matching a longer one that begins with it. The
    // order of the result is whatever the directory yields.
    const std::string head = resolve_db_path().filename().string() + "." + (label.empty() ? "" : label + ".");
    for (const auto& entry : fs::directory_iterator(resolve_db_path().parent_path())) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(head) && name.ends_with(".backup.sqlite3")) out.push_back(entry.path());
    }
    return out;
  }
  // Saves `n` plans of the current sandbox; the list holds every plan.
  void save_plans(int n) {
    // Needs a current plan, which it dereferences. With n = 0 it saves nothing and just reloads
    // the list, which is how rows inserted by SQL reach the app.
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(app->db->save_planning_scenario_with_request(*app->current_plan, app->build_request()).ok());
    }
    // Asks for the full list, 120 plans in one test below, whereas the list after a deletion holds
    // 50.
    auto all = app->db->query_saved_scenarios(false);
    ASSERT_TRUE(all.ok()) << all.error();
    app->saved_plans = std::move(*all);
  }
  // Reads a plan from the database again, since the copies in app->saved_plans still hold the
  // payload from before a test damaged it. An unknown id is recorded as a failure and gives an
  // empty record.
  SavedPlanRecord reread(std::int64_t id) {
    auto all = app->db->query_saved_scenarios(false);
    EXPECT_TRUE(all.ok());
    for (const SavedPlanRecord& r : *all) {
      if (r.id == id) return r;
    }
    ADD_FAILURE() << "no plan #" << id;
    return {};
  }
  // Like reread, but absence is a valid answer here, so it records no failure for a plan that is
  // not there.
  bool stored(std::int64_t id) {
    auto all = app->db->query_saved_scenarios(false);
    EXPECT_TRUE(all.ok());
    for (const SavedPlanRecord& r : *all) {
      if (r.id == id) return true;
    }
    return false;
  }

  PageFixture f;
  std::shared_ptr<testing_support::MemoryCredentialStore> credentials =
      std::make_shared<testing_support::MemoryCredentialStore>();
  // One entry per planning run, in call order. Tests clear it just before the action they check,
  // to leave out the runs made while setting up.
  std::vector<Entities> planned_with;
  // Points into `f`, which owns the app; set in SetUp.
  QorvTaxPlannerApp* app = nullptr;
};

// [SECTION] Restore

TEST_F(MasterDataOnDisk, RestoreAValidPlanFromThePageAndFromTheView) {
  // Both ways back to the builder restore the same request, select the first package and
  // recalculate. They differ in the message and the step: from the page the wizard goes to step 0,
  // from the view it stays at 3.
  testing::use_feasible_plan(*app);
  save_plans(1);
  // A copy, so the record does not depend on what the restore does to the app's own list.
  const SavedPlanRecord record = app->saved_plans.front();
  const std::string id = std::to_string(record.id);

  for (bool from_page : {true, false}) {
    // Overwritten before each pass; otherwise the second pass could succeed on values left by the
    // first.
    app->project_name = "另一个项目";
    app->contract_amount_wan = 100.0;
    app->wizard_step = 3;
    app->page = NavPage::SavedArchives;
    app->selected_package_index = 2;
    if (from_page) {
      restore_archive_to_wizard(*app, record);
      EXPECT_EQ(app->status_message, "归档方案参数已恢复至工作台；请人工复核证据");
      EXPECT_EQ(app->wizard_step, 0u);
    } else {
      restore_archive_keep_step(*app, record);
      EXPECT_EQ(app->status_message, "已恢复归档 #" + id + " 的全部立项参数并重算；请重新审核后使用");
      EXPECT_EQ(app->wizard_step, 3u);
    }
    EXPECT_EQ(app->page, NavPage::ProjectBuilder);
    EXPECT_EQ(app->project_name, "智能制造产业园二期工程总承包项目");
    EXPECT_EQ(app->contract_amount_wan, 5600.0);
    EXPECT_EQ(app->selected_package_index, 0u);
    ASSERT_TRUE(app->current_plan.has_value());
    // The form holds 5,600 in 万 and the plan 56,000,000 in yuan. Checking both shows that the plan
    // was recalculated from the restored form.
    EXPECT_EQ(app->current_plan->contract_gross_amount, 56000000.0);
  }
}

TEST_F(MasterDataOnDisk, RestoreOfARequestFailingValidationStillApplies) {
  testing::use_demo_data(*app);  // 10500 万 fails against the seeds
  // The expected reason comes from the same validation the restore reports, so the test does not
  // repeat its wording.
  const common::Status invalid = app->build_request().validate(app->entities);
  ASSERT_FALSE(invalid.ok());
  // A request that fails validation can still be saved, which is how such an archive comes about.
  save_plans(1);
  const SavedPlanRecord record = app->saved_plans.front();
  // Puts other values into the form, so the 10,500 checked below can only come from the record.
  testing::use_feasible_plan(*app);

  restore_archive_to_wizard(*app, record);
  EXPECT_EQ(app->status_message, "参数已恢复，但当前基线未通过校验: " + invalid.error());
  EXPECT_EQ(app->contract_amount_wan, 10500.0);
  // The first restore left 10,500 in the form; it is replaced again so that the second one has to
  // prove itself too.
  testing::use_feasible_plan(*app);
  restore_archive_keep_step(*app, record);
  EXPECT_EQ(app->status_message,
            "已恢复归档 #" + std::to_string(record.id) + " 参数，但按当前主体基线校验未通过：" + invalid.error());
  EXPECT_EQ(app->contract_amount_wan, 10500.0);
}

TEST_F(MasterDataOnDisk, RestoreOfAnUnusablePayloadChangesOnlyTheStatusLine) {
  testing::use_feasible_plan(*app);
  save_plans(3);
  const std::int64_t broken = app->saved_plans[0].id, damaged = app->saved_plans[1].id, old = app->saved_plans[2].id;
  // Three kinds of damage, one per plan: text that is not JSON, valid JSON with a word in place of
  // an amount, and a payload reduced to its plan part with no request to restore from.
  execute("UPDATE saved_planning_scenarios SET payload_json = '{broken' WHERE id = " + std::to_string(broken));
  execute(
      "UPDATE saved_planning_scenarios SET payload_json = json_set(payload_json, '$.request.contract_gross_amount',"
      " 'abc') WHERE id = " +
      std::to_string(damaged));
  execute("UPDATE saved_planning_scenarios SET payload_json = json_extract(payload_json, '$.plan') WHERE id = " +
          std::to_string(old));
  struct Case {
    std::int64_t id;
    std::string reason;
  } cases[] = {
      {broken, "归档 #" + std::to_string(broken) + ", JSON 损坏："},
      {damaged, "归档 #" + std::to_string(damaged) + " 的请求参数损坏："},
      {old, "归档 #" + std::to_string(old) + " 为旧版仅保存计算结果，缺失原始立项参数，不能无损恢复；请人工重新录入"},
  };
  // Recognisable values in the form, step and page, so that even a partly applied restore would
  // show.
  app->project_name = "编辑中";
  app->wizard_step = 2;
  app->page = NavPage::SavedArchives;
  // A refused restore must not recalculate either, so the number of planning runs is compared as
  // well.
  const int plans_before = static_cast<int>(planned_with.size());
  for (const Case& c : cases) {
    // The list in memory still has the intact payloads; the damaged ones have to be read from the
    // database.
    const SavedPlanRecord record = reread(c.id);
    restore_archive_to_wizard(*app, record);
    // Compared by its beginning, since the detail after the reason may come from the JSON reader.
    EXPECT_TRUE(app->status_message.starts_with("恢复失败，原参数未覆盖: " + c.reason)) << app->status_message;
    restore_archive_keep_step(*app, record);
    EXPECT_TRUE(app->status_message.starts_with("恢复失败、现有参数未覆盖：" + c.reason)) << app->status_message;
  }
  EXPECT_EQ(app->project_name, "编辑中");
  EXPECT_EQ(app->wizard_step, 2u);
  EXPECT_EQ(app->page, NavPage::SavedArchives);
  EXPECT_EQ(static_cast<int>(planned_with.size()), plans_before);
}

// A restore takes what it needs from the record passed in, so it has to work while the database is
// read-only and also with no store at all.
TEST_F(MasterDataOnDisk, RestoreNeedsNoWritableDatabase) {
  testing::use_feasible_plan(*app);
  save_plans(1);
  const SavedPlanRecord record = app->saved_plans.front();
  app->db_fault_message = "只读保护";
  // A dummy name before each restore makes the restored name proof that the form was written.
  app->project_name = "x";
  restore_archive_to_wizard(*app, record);
  EXPECT_EQ(app->status_message, "归档方案参数已恢复至工作台；请人工复核证据");
  app->db.reset();
  app->db_fault_message.reset();
  app->project_name = "x";
  restore_archive_keep_step(*app, record);
  EXPECT_EQ(app->project_name, "智能制造产业园二期工程总承包项目");
}

// [SECTION] Delete

TEST_F(MasterDataOnDisk, ConfirmedDeletionSnapshotsFirstAndListsTheNewest) {
  // The middle of three plans is deleted. The question is asked for another plan first: one
  // pending id is held, and the later question replaces the earlier.
  testing::use_feasible_plan(*app);
  save_plans(3);
  const std::int64_t doomed = app->saved_plans[1].id;
  ask_archive_delete(*app, app->saved_plans[0].id);
  ask_archive_delete(*app, doomed);  // the row moves to the second card
  EXPECT_EQ(app->archive_delete_pending, doomed);
  delete_saved_archive(*app, doomed);
  EXPECT_EQ(app->status_message, "已备份并删除归档 #" + std::to_string(doomed));
  EXPECT_FALSE(app->archive_delete_pending.has_value());
  EXPECT_FALSE(stored(doomed));
  ASSERT_EQ(app->saved_plans.size(), 2u);
  // The deleted plan must be gone from the list in memory as well as from the database.
  for (const SavedPlanRecord& r : app->saved_plans) EXPECT_NE(r.id, doomed);
  const std::vector<fs::path> taken = snapshots("before_plan_delete");
  ASSERT_EQ(taken.size(), 1u);
  // The snapshot holds the same business data as the database, so its file mode has to be owner
  // read and write alone. The mask 0777 drops the file type bits before the comparison.
  struct stat st {};
  ASSERT_EQ(::stat(taken[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(MasterDataOnDisk, DeletionRefusedWithoutAWritableDatabase) {
  testing::use_feasible_plan(*app);
  save_plans(1);
  const std::int64_t id = app->saved_plans.front().id;
  ask_archive_delete(*app, id);
  // With a fault message set the store is still open, yet the deletion has to be refused before a
  // snapshot is taken. The refusal also withdraws the question.
  app->db_fault_message = "已登录，但数据库记录无效";
  delete_saved_archive(*app, id);
  EXPECT_EQ(app->status_message, "数据库只读，禁止删除：已登录，但数据库记录无效");
  EXPECT_FALSE(app->archive_delete_pending.has_value());
  EXPECT_TRUE(stored(id));
  EXPECT_EQ(app->saved_plans.size(), 1u);
  EXPECT_TRUE(snapshots("before_plan_delete").empty());

  app->db_fault_message.reset();
  // Moving the store out gives the app a null store without closing the database. It is moved back
  // below because stored() queries through app->db.
  std::unique_ptr<BusinessStore> kept = std::move(app->db);
  delete_saved_archive(*app, id);
  EXPECT_EQ(app->status_message, "数据库不可用，归档未删除");
  app->db = std::move(kept);
  EXPECT_TRUE(stored(id));
}

TEST_F(MasterDataOnDisk, DeletingAPlanAlreadyGoneTakesNoSnapshotAndKeepsTheList) {
  testing::use_feasible_plan(*app);
  save_plans(2);
  const std::int64_t gone = app->saved_plans.front().id;
  // Removes the row behind the app's back, so the list on the page still shows a plan the database
  // no longer has.
  execute("DELETE FROM saved_planning_scenarios WHERE id = " + std::to_string(gone));
  const std::vector<SavedPlanRecord> shown = app->saved_plans;
  delete_saved_archive(*app, gone);
  EXPECT_EQ(app->status_message, "归档 #" + std::to_string(gone) + " 不存在，未删除");
  // The stale entry stays listed: a deletion that found nothing does not refresh the list.
  EXPECT_EQ(app->saved_plans, shown);
  // Whether the plan exists is settled before the snapshot, so a pointless request leaves no
  // backup file behind.
  EXPECT_TRUE(snapshots("before_plan_delete").empty());
}

TEST_F(MasterDataOnDisk, AfterDeletingOneOf120OnlyTheNewest50AreListed) {
  testing::use_feasible_plan(*app);
  save_plans(1);
  // 119 copies of the saved row, ids 2 to 120.
  execute(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 119) "
      "INSERT INTO saved_planning_scenarios (project_code, project_name, main_contractor_name, contract_gross_amount,"
      " total_internal_allocated_gross, l2_total_group_tax_cash, l2_projected_group_margin, overall_score, created_at,"
      " payload_json) SELECT project_code, project_name, main_contractor_name, contract_gross_amount,"
      " total_internal_allocated_gross, l2_total_group_tax_cash, l2_projected_group_margin, overall_score, created_at,"
      " payload_json FROM saved_planning_scenarios, n WHERE id = 1");
  // Saves nothing and reloads, so the list holds the 119 copies too.
  save_plans(0);
  ASSERT_EQ(app->saved_plans.size(), 120u);
  const std::int64_t newest = app->saved_plans.front().id;
  // Position 10 of 120 is id 110, well inside the newest 50, so the list has to be filled up with
  // one older plan.
  const std::int64_t doomed = app->saved_plans[10].id;
  delete_saved_archive(*app, doomed);
  ASSERT_EQ(app->saved_plans.size(), 50u);
  EXPECT_EQ(app->saved_plans.front().id, newest);
  // Ids 120 down to 70 are 51 plans; without 110 they make 50, and the last one is 120 - 50 = 70.
  EXPECT_EQ(app->saved_plans.back().id, newest - 50);  // 51 newest ids minus the deleted one
}

// [SECTION] Reset

TEST_F(MasterDataOnDisk, ResetRestoresTheSeedsAfterASnapshotAndRecalculates) {
  // Changes an entity in the database first, so that the reset has something to undo.
  InternalEntity changed = by_code(app->entities, "A06");
  changed.current_recognized_revenue = 1.0;
  ASSERT_TRUE(app->db->update_entity(changed).ok());
  app->entities = *app->db->list_entities();
  // Shortens the project list in memory from five to four. If the reset read the projects again,
  // the count checked below would be five.
  app->existing_projects.pop_back();
  open_reset_confirmation(*app);
  // Drops the planning runs made so far, so the count below covers the reset alone.
  planned_with.clear();

  reset_master_data(*app);
  EXPECT_FALSE(app->entity_reset_confirm_open);
  EXPECT_EQ(app->status_message, "主数据已备份并重置，原件备份位于数据库同目录");
  EXPECT_EQ(app->entities, domain::seed_26_entities());
  // Recalculated against the seeds; the project list is not re-read.
  ASSERT_EQ(planned_with.size(), 1u);
  // The seed value, not the 1.0 written above: the plan has to be recalculated after the entities
  // are read back, not before.
  EXPECT_EQ(by_code(planned_with[0], "A06").current_recognized_revenue, 68400000.0);
  EXPECT_EQ(app->existing_projects.size(), 4u);
  ASSERT_EQ(snapshots("before_master_data_reset").size(), 1u);
  struct stat st {};
  ASSERT_EQ(::stat(snapshots("before_master_data_reset")[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Snapshot names follow the clock, so a second later the next one gets a name of its own beside
  // the first. This reset also runs without the confirmation being opened again: the flag is for
  // the page, the action does not ask for it.
  f.h.clock->advance(std::chrono::seconds(1));
  reset_master_data(*app);
  EXPECT_EQ(snapshots("before_master_data_reset").size(), 2u);
}

TEST_F(MasterDataOnDisk, ResetRefusedInTheProtectionStateAndIdleWhenClosed) {
  InternalEntity changed = by_code(app->entities, "A06");
  changed.current_recognized_revenue = 1.0;
  ASSERT_TRUE(app->db->update_entity(changed).ok());
  app->entities = *app->db->list_entities();
  // Holds the changed A06, not plain seeds; a reset that slipped through the refusal would
  // therefore show as a difference.
  const std::vector<InternalEntity> before = app->entities;

  open_reset_confirmation(*app);
  app->db_fault_message = "只读保护";
  reset_master_data(*app);
  // A refusal closes the confirmation as well, so the page does not stay stuck on a question it
  // cannot carry out.
  EXPECT_FALSE(app->entity_reset_confirm_open);
  EXPECT_EQ(app->status_message, "数据库处于故障/只读状态，禁止重置");
  EXPECT_EQ(app->entities, before);
  EXPECT_EQ(*app->db->list_entities(), before);
  EXPECT_TRUE(snapshots("before_master_data_reset").empty());

  // The closed data state only closes the row.
  app->db_fault_message.reset();
  std::unique_ptr<BusinessStore> kept = std::move(app->db);
  // A marker text: with no store the action must leave the status line as it was, unlike the fault
  // case, which reports.
  app->status_message = "之前";
  open_reset_confirmation(*app);
  reset_master_data(*app);
  EXPECT_FALSE(app->entity_reset_confirm_open);
  EXPECT_EQ(app->status_message, "之前");
  app->db = std::move(kept);

  // Cancelling closes the confirmation and leaves the stored entities alone.
  open_reset_confirmation(*app);
  cancel_reset(*app);
  EXPECT_FALSE(app->entity_reset_confirm_open);
  EXPECT_EQ(*app->db->list_entities(), before);
}

// [SECTION] Entity save

TEST_F(MasterDataOnDisk, SavedEntityIsStoredReadBackAndPlanned) {
  InternalEntity edited = by_code(app->entities, "A06");
  edited.current_recognized_revenue = 12500000.0;
  edited.annual_capacity_limit = 200000000.0;
  edited.external_cost_penetration_ratio = 0.4;
  // An open draft, so that closing the window after a successful save can be observed.
  app->entity_edit_draft = edited;
  planned_with.clear();

  EXPECT_TRUE(save_entity_edit(*app, edited));
  EXPECT_EQ(app->status_message, "已保存 A06 岚序建工集团有限公司 并重算沙盘");
  EXPECT_FALSE(app->entity_edit_draft.has_value());
  // The edit is checked in three places: the database, the app's list, and the entities given to
  // the one planning run that follows.
  EXPECT_EQ(by_code(*app->db->list_entities(), "A06"), edited);
  EXPECT_EQ(by_code(app->entities, "A06"), edited);
  ASSERT_EQ(planned_with.size(), 1u);
  EXPECT_EQ(by_code(planned_with[0], "A06").annual_capacity_limit, 200000000.0);
  // No snapshot guards an entity edit.
  EXPECT_TRUE(snapshots("").empty());
}

TEST_F(MasterDataOnDisk, EntitySaveRefusedOrRejectedKeepsTheWindowOpen) {
  const InternalEntity original = by_code(app->entities, "A06");
  InternalEntity edited = original;
  edited.vat_credit_carryover = 50000.0;
  // The draft holds the original while the edited copy is passed in, so the check at the end can
  // tell an untouched draft from one overwritten by the failed saves.
  app->entity_edit_draft = original;

  app->db_fault_message = "只读保护";
  // Tried twice, as a refusal must not clear the fault and let the next attempt through.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_FALSE(save_entity_edit(*app, edited));
    EXPECT_EQ(app->status_message, "数据库故障/只读；主数据未保存");
  }
  app->db_fault_message.reset();

  InternalEntity not_finite = edited;
  // Infinity is turned down at the write with the entity named, even though the database itself is
  // writable by now.
  not_finite.vat_credit_carryover = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(save_entity_edit(*app, not_finite));
  EXPECT_EQ(app->status_message, "保存公司资料失败：实体 A06 含非有限数值，拒绝写入");

  // The last way to fail: no fault message, but no store either, which has a message of its own.
  std::unique_ptr<BusinessStore> kept = std::move(app->db);
  EXPECT_FALSE(save_entity_edit(*app, edited));
  EXPECT_EQ(app->status_message, "数据库打开失败；数据未保存");
  app->db = std::move(kept);

  // After all four refused attempts the draft and the stored entity are as they were at the start.
  EXPECT_EQ(app->entity_edit_draft, original);
  EXPECT_EQ(by_code(*app->db->list_entities(), "A06"), original);
}

TEST_F(MasterDataOnDisk, EntityStoredButNotReadBackSaysSo) {
  InternalEntity edited = by_code(app->entities, "A06");
  const InternalEntity shown = edited;
  edited.current_recognized_revenue = 12500000.0;
  app->entity_edit_draft = shown;
  // Damages another entity. Writing A06 still works, but reading the list back fails on B01, which
  // separates the two steps of a save.
  execute("UPDATE internal_entities SET payload_json = '{broken' WHERE code = 'B01'");

  EXPECT_FALSE(save_entity_edit(*app, edited));
  EXPECT_TRUE(app->status_message.starts_with("已保存 A06 岚序建工集团有限公司，但重新读取失败：JSON损坏 1 条："))
      << app->status_message;
  // The draft stays open and the list keeps the old A06, though the database already has the new
  // one; the message is what tells the user that the edit was stored.
  EXPECT_EQ(app->entity_edit_draft, shown);
  EXPECT_EQ(by_code(app->entities, "A06"), shown);
  // Reads the one row as raw text, since decoding the full list fails on B01.
  auto rows = app->db->app_database()->load_json_rows_raw(
      "SELECT code, payload_json FROM internal_entities WHERE code = 'A06'");
  ASSERT_TRUE(rows.ok() && rows->size() == 1u);
  EXPECT_EQ(rows->front().second, edited.to_json_text());
}

// [SECTION] Failing store

class MasterDataFailingStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fake store is filled before signing in, because that is when the app takes its lists
    // from it.
    h.store->entities = domain::seed_26_entities();
    h.store->projects = domain::seed_existing_projects();
    for (std::int64_t id : {3, 2, 1}) {
      SavedPlanRecord r;
      r.id = id;
      h.store->saved_plans.push_back(r);
    }
    app = &h.signed_in_app();
    ASSERT_FALSE(app->db_fault_message.has_value());
    ASSERT_EQ(app->saved_plans.size(), 3u);
  }
  // Owns the fake store and the app; the failure fields of the store stay set until a test resets
  // them.
  Harness h;
  QorvTaxPlannerApp* app = nullptr;
};

TEST_F(MasterDataFailingStore, EntityWriteFailureAndReReadFailure) {
  // Position 5 is A06, as the messages below show.
  InternalEntity edited = app->entities[5];
  edited.annual_capacity_limit = 5000000.0;
  app->entity_edit_draft = app->entities[5];

  h.store->fail_update_entity = "database is locked";
  EXPECT_FALSE(save_entity_edit(*app, edited));
  EXPECT_EQ(app->status_message, "保存公司资料失败：database is locked");
  // The failed write leaves the store's 120,000,000 in place.
  EXPECT_EQ(h.store->entities[5].annual_capacity_limit, 120000000.0);

  h.store->fail_update_entity.reset();
  h.store->fail_entities = "disk I/O error";
  // A save that could not be read back must not recalculate, as the app's own list is still the
  // old one.
  const int plans = h.plan_calls;
  EXPECT_FALSE(save_entity_edit(*app, edited));
  EXPECT_EQ(app->status_message, "已保存 A06 岚序建工集团有限公司，但重新读取失败：disk I/O error");
  // The store and the app now differ: 5,000,000 was written, while the app goes on showing
  // 120,000,000 with the draft open.
  EXPECT_EQ(h.store->entities[5].annual_capacity_limit, 5000000.0);
  EXPECT_EQ(app->entities[5].annual_capacity_limit, 120000000.0);
  EXPECT_EQ(app->entity_edit_draft, app->entities[5]);
  EXPECT_EQ(h.plan_calls, plans);
}

TEST_F(MasterDataFailingStore, ResetStopsAtAFailingSnapshotOrTransactionOrReportsAFailedReRead) {
  const std::vector<InternalEntity> shown = app->entities;
  // One failure per case, in the order the reset works: snapshot, transaction, re-read. `reseeded`
  // tells whether the store had already been reset when the failure came.
  struct Case {
    std::optional<std::string> backup, reset, reread;
    std::string status;
    bool reseeded;
  } cases[] = {
      {"数据库备份落盘失败：No space left on device", std::nullopt, std::nullopt,
       "重置或读取失败：数据库备份落盘失败：No space left on device", false},
      {std::nullopt, "database is locked", std::nullopt, "重置或读取失败：database is locked", false},
      {std::nullopt, std::nullopt, "JSON损坏 1 条：A01", "主数据已备份并重置，但重新读取失败：JSON损坏 1 条：A01",
       true},
  };
  for (const Case& c : cases) {
    // A changed name in the store alone marks the old data: it survives unless the seeds were
    // written over it.
    h.store->entities[0].name = "改过的名字";
    // The three fields are assigned in each round, so an empty one clears the failure left by the
    // case before.
    h.store->fail_backup = c.backup;
    h.store->fail_reset = c.reset;
    h.store->fail_entities = c.reread;
    open_reset_confirmation(*app);
    reset_master_data(*app);
    EXPECT_EQ(app->status_message, c.status);
    // The app's entities stay as they were in all three cases, even in the last, where the store
    // was reset but could not be read.
    EXPECT_EQ(app->entities, shown);
    EXPECT_FALSE(app->entity_reset_confirm_open);
    EXPECT_EQ(h.store->entities[0].name == "改过的名字", !c.reseeded) << c.status;
  }
}

TEST_F(MasterDataFailingStore, DeletionStopsAtAFailingSnapshotOrDelete) {
  // The snapshot comes first, so when it fails the plan must still be in the store and in the
  // list.
  h.store->fail_backup = "备份目标已存在：/data/x.backup.sqlite3";
  delete_saved_archive(*app, 2);
  EXPECT_EQ(app->status_message, "删除失败：备份目标已存在：/data/x.backup.sqlite3");
  EXPECT_EQ(h.store->saved_plans.size(), 3u);
  EXPECT_EQ(app->saved_plans.size(), 3u);

  h.store->fail_backup.reset();
  // Now the snapshot works and the deletion fails; the list in memory must keep all three plans.
  h.store->fail_delete = "database is locked";
  delete_saved_archive(*app, 2);
  EXPECT_EQ(app->status_message, "删除失败：database is locked");
  EXPECT_EQ(app->saved_plans.size(), 3u);
}

// The deleted plan stayed on the page when the list could not be read back.
TEST_F(MasterDataFailingStore, DeletedPlanLeavesTheListWhenTheReReadFails) {
  // Only the read after the deletion fails: the plan is already gone from the store, so the app
  // has to take it out of its own list, which leaves 3 and 1.
  h.store->fail_saved_limited = "disk I/O error";
  delete_saved_archive(*app, 2);
  EXPECT_EQ(app->status_message, "已备份并删除归档 #2，但刷新列表失败：disk I/O error");
  ASSERT_EQ(app->saved_plans.size(), 2u);
  EXPECT_EQ(app->saved_plans[0].id, 3);
  EXPECT_EQ(app->saved_plans[1].id, 1);
  // Exactly one snapshot, taken for the deletion that went through.
  EXPECT_EQ(h.store->backups, std::vector<std::string>{"before_plan_delete"});

  // Nothing deleted and nothing listed: the plain failure.
  delete_saved_archive(*app, 9);
  // The read failure is still set and plan 9 was never stored, so the message must not claim a
  // deletion, and the two remaining plans stay listed.
  EXPECT_EQ(app->status_message, "删除失败：disk I/O error");
  EXPECT_EQ(app->saved_plans.size(), 2u);
}

}  // namespace
}  // namespace app
