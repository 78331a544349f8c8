// The kept row texts of the long lists: when a view starts over (a list
// replaced, erased from, assigned anew in place, a filter or a search
// changed) and when it keeps what it made; the look-ups of the selected
// item against a walk, and the page selections against the repairs.
#include "main/shell/list_rows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "domain/seeds.h"
#include "main/shell/master_data_actions.h"
#include "support/shell_fakes.h"

namespace app {
namespace {

using testing::Harness;

// Sets just the id, name, gross amount and creation time, so records from this helper differ only
// where a test says so. The default amount of 56,000,000 reads as 5,600.00 万 in the texts.
SavedPlanRecord plan(std::int64_t id, std::string name, double amount = 56000000.0) {
  SavedPlanRecord r;
  r.id = id;
  r.project_name = std::move(name);
  r.contract_gross_amount = amount;
  r.created_at = "2026-05-28 20:26:40";
  return r;
}

// The maker numbers its calls, so the returned text tells whether a row was built or kept: the
// same number twice means the maker did not run.
TEST(LazyRows, MakesARowOnceAndAgainWhenItsItemChanged) {
  LazyRows<ExistingProject, std::string> rows;
  rows.reset(3);
  int made = 0;
  ExistingProject p;
  p.code = "P1";
  const auto make = [&] { return "#" + std::to_string(++made); };
  EXPECT_EQ(rows.get(1, p, make), "#1");
  EXPECT_EQ(rows.get(1, p, make), "#1");
  // Asking for row 1 must not build its neighbours; a long list pays for the rows it draws.
  EXPECT_FALSE(rows.made(0));
  p.contract_total = 1.0;
  EXPECT_EQ(rows.get(1, p, make), "#2");
  // An amount that is no number shows the same from frame to frame.
  p.tax_paid = std::numeric_limits<double>::quiet_NaN();
  // NaN never equals itself, so a plain == between the kept item and the current one would rebuild
  // this row each frame. The second get must still answer #3.
  EXPECT_EQ(rows.get(1, p, make), "#3");
  EXPECT_EQ(rows.get(1, p, make), "#3");
  // Going from NaN to -0.0 is a change and gives #4; going on to 0.0 is not, since the two zeros
  // compare equal.
  p.tax_paid = -0.0;
  EXPECT_EQ(rows.get(1, p, make), "#4");
  p.tax_paid = 0.0;
  EXPECT_EQ(rows.get(1, p, make), "#4");
  // The size stays 3, yet a reset still forgets row 1.
  rows.reset(3);
  EXPECT_FALSE(rows.made(1));
}

// What each list's view does about a change of its list.
TEST(ListViews, StartOverWhenTheListChangesAndKeepTheirRowsOtherwise) {
  // One edit of the list, made between two follow calls, and whether the view has to drop its kept
  // rows and heights because of it.
  struct Case {
    const char* what;
    std::function<void(std::vector<SavedPlanRecord>&)> change;
    bool starts_over;
  } cases[] = {
      {"nothing", [](std::vector<SavedPlanRecord>&) {}, false},
      {"the payload replaced", [](std::vector<SavedPlanRecord>& l) { l[0].payload_json = db::SharedText(); }, false},
      {"replaced by a new list", [](std::vector<SavedPlanRecord>& l) { l = std::vector<SavedPlanRecord>(l); }, true},
      {"one erased", [](std::vector<SavedPlanRecord>& l) { l.erase(l.begin() + 4); }, true},
      {"cleared", [](std::vector<SavedPlanRecord>& l) { l.clear(); }, true},
      {"a drawn row edited in place", [](std::vector<SavedPlanRecord>& l) { l[1].contract_gross_amount = 1.0; }, true},
      {"assigned anew in place, same size",
       [](std::vector<SavedPlanRecord>& l) {
         // The new items fit the capacity reserved below, so neither the size nor the storage
         // tells this list from the old one; only the contents of item 0 differ.
         std::vector<SavedPlanRecord> other = l;
         other[0] = plan(99, "别的");
         l.assign(other.begin(), other.end());
       },
       true},
  };
  for (const Case& c : cases) {
    std::vector<SavedPlanRecord> plans;
    // Room for 16 keeps the in-place assignment of 8 items from reallocating. The replaced list is
    // the opposite case: equal contents in other storage.
    plans.reserve(16);
    for (std::int64_t id = 8; id >= 1; --id) plans.push_back(plan(id, "项目" + std::to_string(id)));
    ArchiveView view;
    // The first call ties the view to the unchanged list; the second one, after the edit, is the
    // call under test.
    follow_archives(view, plans);
    // Rows 0 and 1 drawn, their heights measured.
    for (std::size_t n : {0u, 1u}) {
      view.rows.get(n, plans[n], [&] { return archive_row_text(plans[n]); });
    }
    // Same width of 300 as in the fits check below, so a misfit there cannot come from the width.
    view.list_heights.reset(plans.size(), 300.0f, 60.0f);
    c.change(plans);
    follow_archives(view, plans);
    // Row 0 stands for the whole view: the edited row is row 1, yet row 0 has to go as well. After
    // a clear there is no row 0 and made(0) must still answer false.
    EXPECT_EQ(!view.rows.made(0), c.starts_over) << c.what;
    EXPECT_EQ(!view.list_heights.fits(plans.size(), 300.0f), c.starts_over) << c.what;
    EXPECT_EQ(view.rows.size(), plans.size()) << c.what;
  }
}

TEST(ListViews, EntityViewsFollowTheirSearchAndFilter) {
  const std::vector<InternalEntity> entities = domain::seed_26_entities();
  EntityPageView page;
  follow_entity_page(page, entities, "");
  EXPECT_EQ(page.shown.size(), 26u);
  // Draws a row, so that following again with the same list and search can be seen to keep it.
  page.rows.get(0, entities[0], [&] { return entity_row_text(entities[0]); });
  follow_entity_page(page, entities, "");
  EXPECT_TRUE(page.rows.made(0));
  // One view runs through the searches in turn, so a result left over from the previous search
  // would differ from the fresh filter result. The last, empty search has to bring the full list
  // back.
  for (const char* search : {"A0", " A0 ", "德阳", "没有这家", ""}) {
    follow_entity_page(page, entities, search);
    EXPECT_EQ(page.shown, entity_page_matches(entities, search)) << search;
  }
  DirectoryView directory;
  // The steps change the class alone, the search alone, and both at once; a view that watched just
  // one of the two would show stale positions.
  struct Step {
    std::uint8_t sector;
    const char* search;
  } steps[] = {{255, ""}, {2, ""}, {2, "德阳"}, {255, "宋立诚"}, {0, " a01 "}, {255, ""}};
  for (const Step& s : steps) {
    follow_directory(directory, entities, s.sector, s.search);
    EXPECT_EQ(directory.shown, directory_matches(entities, s.sector, s.search)) << s.search;
  }
}

// The ledger kept the sums of the list it first saw when a test assigned
// another list of the same size in place.
TEST(ListViews, LedgerSumsFollowAListAssignedInPlace) {
  std::vector<ExistingProject> projects = domain::seed_existing_projects();
  ProjectView view;
  // Makes the view take in the original list first, so there are old sums that could wrongly
  // survive.
  EXPECT_EQ(ledger_text(view, projects).count_hint, "共 5 个重点在建工程项目");
  view.cards.get(0, projects[0], [&] { return project_card_text(projects[0]); });
  std::vector<ExistingProject> other = projects;
  for (ExistingProject& p : other) p.contract_total = 0.0;
  // Same size and same storage as before, with each contract at 0; the total has to drop to 0.00
  // 万.
  projects.assign(other.begin(), other.end());
  EXPECT_EQ(ledger_text(view, projects).sums[0], "0.00 万");
  // The sixth entry repeats the first project: the hint counts entries, not distinct codes.
  projects.push_back(projects.front());
  EXPECT_EQ(ledger_text(view, projects).count_hint, "共 6 个重点在建工程项目");
}

TEST(PositionIndex, FindsWhatAWalkFromTheTopFinds) {
  // A and B occur twice and the empty string is a key like the others. The first position counts:
  // A gives 0, B gives 1, C gives 3, the empty key 5, and Z nothing.
  const std::vector<std::string> keys = {"A", "B", "A", "C", "B", ""};
  PositionIndex<std::string> index;
  // The second round asks an index that has already answered these keys, and the answers must not
  // change.
  for (int round = 0; round < 2; ++round) {
    for (const char* key : {"A", "B", "C", "", "Z", "A"}) {
      std::optional<std::size_t> walked;
      for (std::size_t n = 0; n < keys.size() && !walked; ++n) {
        if (keys[n] == key) walked = n;
      }
      EXPECT_EQ(index.find(key, keys.size(), [&](std::size_t n) { return keys[n]; }), walked) << key;
    }
  }
  // A shorter list after a reset.
  index.reset();
  // C sits at position 3, just past a count of 3. The key function could still reach it, so the
  // count alone has to rule it out, and the position found before the reset must be gone.
  EXPECT_EQ(index.find(std::string("C"), 3, [&](std::size_t n) { return keys[n]; }), std::nullopt);
}

// The pages' selections equal the repairs they replace.
TEST(PageSelections, EqualTheRepairs) {
  struct EntityCase {
    const char* search;
    std::optional<std::string> selected;
  } entity_cases[] = {
      {"", std::nullopt}, {"", "C02"},         {"", "Z99"},    {"德阳", "A01"},
      {"德阳", "C02"},    {"没有这家", "A01"}, {"   ", "B07"},
  };
  // Two apps start from the same entities and selection. One goes through the page's look-up, the
  // other through the filter and the repair; both must end with the same selected code.
  for (const EntityCase& c : entity_cases) {
    Harness h;
    h.store->entities = domain::seed_26_entities();
    QorvTaxPlannerApp& page = h.signed_in_app();
    page.entity_search_text = c.search;
    page.selected_entity_code = c.selected;
    // Besides returning a position, this may rewrite selected_entity_code, which is why the code
    // is compared afterwards.
    const std::optional<std::size_t> at = entity_page_selection(page);
    std::optional<std::string> repaired = c.selected;
    {
      Harness other;
      other.store->entities = domain::seed_26_entities();
      QorvTaxPlannerApp& plain = other.signed_in_app();
      plain.selected_entity_code = c.selected;
      repair_entity_selection(plain, entity_page_matches(plain.entities, c.search));
      repaired = plain.selected_entity_code;
    }
    EXPECT_EQ(page.selected_entity_code, repaired) << c.search;
    if (at) {
      // The position counts within the shown list, so it has to go through `shown` to reach an
      // entity.
      EXPECT_EQ(page.entities[page.list_views.entity_page.shown[*at]].code, *repaired) << c.search;
    }
    EXPECT_EQ(at.has_value(), repaired.has_value()) << c.search;
  }

  struct ArchiveCase {
    std::vector<std::int64_t> ids;
    std::optional<std::int64_t> selected;
  } archive_cases[] = {
      {{}, 3}, {{3, 2, 1}, std::nullopt}, {{3, 2, 1}, 2}, {{3, 2, 1}, 7}, {{1, 5, 5, 2}, 5}, {{4}, 4},
  };
  // Covers an empty list, no selection, a listed id, an unlisted id, and a list that is neither
  // sorted nor free of duplicates.
  for (const ArchiveCase& c : archive_cases) {
    Harness h;
    QorvTaxPlannerApp& page = h.signed_in_app();
    for (std::int64_t id : c.ids) page.saved_plans.push_back(plan(id, "项目"));
    page.selected_archive_id = c.selected;
    const std::optional<std::size_t> at = archive_page_selection(page);
    Harness other;
    QorvTaxPlannerApp& plain = other.signed_in_app();
    plain.saved_plans = page.saved_plans;
    plain.selected_archive_id = c.selected;
    repair_archive_selection(plain);
    EXPECT_EQ(page.selected_archive_id, plain.selected_archive_id);
    // Fatal on purpose: the check below dereferences the repaired id whenever a position was
    // returned.
    ASSERT_EQ(at.has_value(), plain.selected_archive_id.has_value());
    if (at) {
      // Unlike the entity position, this one indexes saved_plans directly, as the archive page has
      // no filter in between.
      EXPECT_EQ(page.saved_plans[*at].id, *plain.selected_archive_id);
    }
  }
}

TEST(RowTexts, ReadAsThePagesShowThem) {
  SavedPlanRecord r = plan(12, "智能制造产业园", 56000000.0);
  r.project_code = "QORV-2026-NEW01";
  r.main_contractor_name = "岚序建工集团有限公司";
  // NaN has to read as an invalid amount, not as a number.
  r.total_internal_allocated_gross = std::numeric_limits<double>::quiet_NaN();
  r.l2_total_group_tax_cash = -1234.5;
  r.overall_score = 87.25;
  const ArchiveCardText card = archive_card_text(r);
  EXPECT_EQ(card.heading, "归档 #12  ·  智能制造产业园 (QORV-2026-NEW01)");
  // 87.25 is exact in binary, so one decimal is a true tie and goes to the even digit: 87.2.
  EXPECT_EQ(card.score, "评分 87.2  |  保存时间：2026-05-28 20:26:40");
  EXPECT_EQ(card.figures[0], "主承包单位：岚序建工集团有限公司");
  EXPECT_EQ(card.figures[1], "总包合同：5,600.00 万");
  EXPECT_EQ(card.figures[2], "拟内部拆分：— 金额无效");
  // -1234.5 / 10,000 = -0.12345, shown as -0.12 万. The margin was never set and reads as zero.
  EXPECT_EQ(card.figures[3], "L2 模拟税费 -0.12 万 · 模型净余量 0.00 万");
  EXPECT_EQ(archive_row_text(r).title, "#12 · 智能制造产业园");

  ExistingProject p;
  p.code = "PRJ-X";
  p.name = "测试工程";
  p.status = "施工中";
  p.main_entity_code = "A06";
  p.main_entity_name = "岚序建工集团有限公司";
  p.recognized_revenue = 1000000.0;
  p.external_real_cost = 915000.0;
  p.tax_paid = 120000.0;
  const ProjectCardText text = project_card_text(p);
  EXPECT_EQ(text.status, "[施工中] · 主承包单位：A06 岚序建工集团有限公司");
  // The second figure is what revenue leaves after cost and tax: 1,000,000 - 915,000 - 120,000 =
  // -35,000, or -3.50 万.
  EXPECT_EQ(text.values[4], "12.00 万 / -3.50 万");
  EXPECT_EQ(project_row_text(p).secondary, "主包: A06");
}

}  // namespace
}  // namespace app
