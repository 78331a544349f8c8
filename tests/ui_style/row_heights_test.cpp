// The row heights of the clipped lists: the tree's tops and look-ups
// against plain prefix sums, across estimates, measurements at the edges
// of the float range and offsets before, inside and past the list; the
// exact store's against float sums added up in order; heights carried
// over by key when rows come, go or move.
#include "ui_style/row_heights.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace ui_style {
namespace {

// What the heights must equal: the stored heights summed from the top.
struct Straight {
  std::vector<float> heights;
  // Sums in double, so heights near the float limit do not overflow. A row past the end gives the
  // total.
  double top(std::size_t row) const {
    double sum = 0.0;
    for (std::size_t i = 0; i < row && i < heights.size(); ++i) sum += heights[i];
    return sum;
  }
  // Finds the first row whose bottom lies strictly below the offset, so an offset on the edge
  // between two rows belongs to the lower one. Past the end it gives the last row.
  std::size_t row_at(double offset) const {
    // Written as a negated comparison so that NaN, which compares false, gives row 0 along with
    // zero and negative offsets.
    if (heights.empty() || !(offset > 0.0)) return 0;
    double sum = 0.0;
    for (std::size_t i = 0; i < heights.size(); ++i) {
      sum += heights[i];
      if (offset < sum) return i;
    }
    return heights.size() - 1;
  }
};

// The rule of the estimated store: finite heights are raised to at least one point, others fall
// back to the estimate. With an estimate of 40, -5 is kept as 1 and infinity as 40.
float kept(float h, float estimate) { return std::isfinite(h) ? std::max(h, 1.0f) : estimate; }

// Compares a tree with the plain sums. Tops may differ by a share of their size, as the two may
// add in another order, but look-ups must name the very same row.
void expect_same(const RowHeights& tree, const Straight& straight, const char* what) {
  ASSERT_EQ(tree.size(), straight.heights.size()) << what;
  for (std::size_t row = 0; row <= straight.heights.size(); ++row) {
    EXPECT_NEAR(tree.top(row), straight.top(row), 1e-6 * (1.0 + straight.top(row))) << what << " top " << row;
  }
  EXPECT_NEAR(tree.total(), straight.top(straight.heights.size()), 1e-6 * (1.0 + tree.total())) << what;
  // Offsets before the list, on every row's edges and inside, past the end.
  std::vector<double> offsets = {-1e30, -1.0, -0.0, 0.0, std::nan(""), 1e30, tree.total(), tree.total() + 1.0};
  for (std::size_t row = 0; row < straight.heights.size(); ++row) {
    const double top = straight.top(row);
    // The top itself must already belong to this row, not to the one above. Rows here are at least
    // one point high, so the other two offsets stay inside it.
    offsets.insert(offsets.end(), {top, top + 0.25, top + straight.heights[row] * 0.5});
  }
  for (double offset : offsets) {
    EXPECT_EQ(tree.row_at(offset), straight.row_at(offset)) << what << " at " << offset;
  }
}

TEST(RowHeights, TopsAndLookUpsEqualPlainPrefixSums) {
  struct Case {
    const char* what;
    std::size_t count;
    float estimate;
    std::vector<std::pair<std::size_t, float>> measured;
  } cases[] = {
      {"empty", 0, 60.0f, {}},
      {"one row", 1, 60.0f, {{0, 20.0f}}},
      {"estimates only", 37, 66.0f, {}},
      // clang-format off
      {"tiny, negative and non-finite heights", 9, 40.0f,
       {{0, 0.0f}, {1, -5.0f}, {2, 1e-30f}, {3, std::numeric_limits<float>::infinity()},
        {4, std::nanf("")}, {5, -std::numeric_limits<float>::infinity()}, {8, 0.5f}}},
      // clang-format on
      {"huge heights", 5, 1.0f, {{0, 3e38f}, {2, 1e30f}, {4, 1e20f}}},
      {"non-finite estimate", 4, std::nanf(""), {{1, 10.0f}}},
      {"a row measured twice", 16, 30.0f, {{7, 90.0f}, {7, 10.0f}, {15, 31.0f}}},
  };
  for (const Case& c : cases) {
    RowHeights tree;
    tree.reset(c.count, 800.0f, c.estimate);
    // Filled with the estimate the tree really uses: the one passed in may be NaN, which would
    // spoil the sums.
    Straight straight{std::vector<float>(c.count, tree.estimate())};
    for (const auto& [row, h] : c.measured) {
      const float before = straight.heights[row];
      const float grew = tree.measure(row, h);
      straight.heights[row] = kept(h, tree.estimate());
      // measure() returns the change in the row's height, not the height. Row 7 in the last case
      // starts at the estimate of 30, so 90 returns 60 and the later 10 returns -80.
      EXPECT_FLOAT_EQ(grew, straight.heights[row] - before) << c.what;
      // Here a non-finite height still marks the row as measured; the exact store leaves such a
      // row as it was.
      EXPECT_TRUE(tree.measured(row));
    }
    expect_same(tree, straight, c.what);
  }
}

TEST(RowHeights, ManyRandomMeasurementsStayEqualToPrefixSums) {
  // The fixed seed repeats the same rows and heights on each run with a given standard library.
  std::mt19937 random(24);
  std::uniform_int_distribution<std::size_t> row(0, 9999);
  std::uniform_real_distribution<float> height(1.0f, 400.0f);
  RowHeights tree;
  tree.reset(10000, 1200.0f, 66.0f);
  Straight straight{std::vector<float>(10000, 66.0f)};
  for (int i = 0; i < 3000; ++i) {
    const std::size_t r = row(random);
    const float h = height(random);
    tree.measure(r, h);
    // Stored without kept(), since the heights drawn are never below 1. A row drawn again takes
    // its latest height.
    straight.heights[r] = h;
  }
  // At row 0 the tolerance is zero, so its top must be exactly 0.
  for (std::size_t r = 0; r <= 10000; r += 97) EXPECT_NEAR(tree.top(r), straight.top(r), 1e-6 * straight.top(r));
  for (double offset = -5.0; offset < tree.total() + 100.0; offset += 1234.5) {
    EXPECT_EQ(tree.row_at(offset), straight.row_at(offset)) << offset;
  }
}

TEST(RowHeights, FitOnlyTheirCountAndWidthUntilCleared) {
  RowHeights tree;
  // A tree that was never reset fits nothing, not even no rows at width 0, so a caller is led to
  // reset it first.
  EXPECT_FALSE(tree.fits(0, 0.0f));
  tree.reset(50, 800.0f, 60.0f);
  struct Case {
    std::size_t count;
    float width;
    bool fits;
  } cases[] = {{50, 800.0f, true}, {50, 800.4f, true}, {50, 801.0f, false}, {49, 800.0f, false}, {51, 800.0f, false}};
  for (const Case& c : cases) EXPECT_EQ(tree.fits(c.count, c.width), c.fits) << c.count << " " << c.width;
  tree.measure(3, 70.0f);
  EXPECT_TRUE(tree.any_measured());
  tree.clear();
  EXPECT_FALSE(tree.fits(50, 800.0f));
  EXPECT_EQ(tree.size(), 0u);
  EXPECT_EQ(tree.total(), 0.0);
  EXPECT_FALSE(tree.any_measured());
  // Out-of-range rows are ignored.
  EXPECT_EQ(tree.measure(0, 10.0f), 0.0f);
}

TEST(RowHeights, AnchorsNameTheSamePlaceAtAnotherWidth) {
  RowHeights tree;
  EXPECT_FALSE(tree.anchor_at(10.0));
  tree.reset(10, 800.0f, 50.0f);
  tree.measure(2, 100.0f);  // rows 0-1: 0…100, row 2: 100…200
  // An anchor is a row and the share of its height above the offset: 175 lies 75 points into row
  // 2, which is 100 high, so the share is 0.75. No row means no anchor, as for offsets at or above
  // the top of the list and for non-finite ones.
  struct Case {
    double offset;
    std::optional<std::size_t> row;
    float into;
  } cases[] = {
      {-1e30, std::nullopt, 0.0f},
      {0.0, std::nullopt, 0.0f},
      {std::nan(""), std::nullopt, 0.0f},
      {std::numeric_limits<double>::infinity(), std::nullopt, 0.0f},
      {25.0, 0, 0.5f},
      {100.0, 2, 0.0f},
      {175.0, 2, 0.75f},
      {1e30, 9, 1.0f},
  };
  for (const Case& c : cases) {
    const std::optional<RowHeights::Anchor> at = tree.anchor_at(c.offset);
    ASSERT_EQ(at.has_value(), c.row.has_value()) << c.offset;
    if (!at) continue;
    EXPECT_EQ(at->row, *c.row) << c.offset;
    EXPECT_FLOAT_EQ(at->into, c.into) << c.offset;
    // An offset past the end cannot come back: 1e30 becomes the bottom of row 9, which is the
    // total of 550.
    if (c.offset < tree.total()) {
      EXPECT_DOUBLE_EQ(tree.offset_of(*at), c.offset);
    }
  }
  // At another width row 2 is twice as high: the place keeps its share.
  tree.set_view_anchor(tree.anchor_at(175.0));
  // The view anchor outlives a reset, but the measured heights do not. Rows 0 and 1 are again 50
  // each by estimate, so with row 2 at 200 the place is 100 + 0.75 * 200 = 250.
  tree.reset(10, 400.0f, 50.0f);
  ASSERT_TRUE(tree.view_anchor());
  tree.measure(2, 200.0f);
  EXPECT_DOUBLE_EQ(tree.offset_of(*tree.view_anchor()), 250.0);
  // Rows past the end and shares out of range are clamped.
  EXPECT_DOUBLE_EQ(tree.offset_of({99, 2.0f}), tree.total());
  EXPECT_DOUBLE_EQ(tree.offset_of({0, std::nanf("")}), 0.0);
  // Unlike reset(), clear() drops the view anchor as well.
  tree.clear();
  EXPECT_FALSE(tree.view_anchor());
}

// What the exact store must equal: the heights added up in order in
// floats, and a row found by a walk from the top.
struct InOrder {
  // Entry i is the top of row i and the last entry is the total, so there is one more entry than
  // rows. Each step rounds to float, and that rounding is part of what is expected.
  std::vector<float> sums{0.0f};
  explicit InOrder(const std::vector<float>& heights) {
    for (float h : heights) sums.push_back(sums.back() + h);
  }
  // Counts the rows that end at or before the offset, including rows of zero height lying right at
  // it. For heights 0, 0, 5, 0, 0, 2.5, 0 an offset of 5 gives 5.
  std::size_t rows_before(double offset) const {
    std::size_t n = 0;
    while (n + 1 < sums.size() && sums[n + 1] <= offset) ++n;
    return n;
  }
};

void expect_in_order(const RowHeights& exact, const std::vector<float>& heights, const std::string& what) {
  ASSERT_EQ(exact.size(), heights.size()) << what;
  const InOrder straight(heights);
  for (std::size_t row = 0; row < heights.size(); ++row) ASSERT_EQ(exact.height(row), heights[row]) << what << row;
  // Long lists are sampled to keep the test quick. A list of 1 << 20 rows gets a step of 256,
  // which still lands on the end of the list.
  const std::size_t step = std::max<std::size_t>(1, heights.size() / 4096);
  for (std::size_t row = 0; row <= heights.size(); row += step) {
    // Compared without a tolerance: a store that adds in another order or in double would round
    // differently and fail here.
    ASSERT_EQ(exact.top(row), static_cast<double>(straight.sums[row])) << what << " top " << row;
  }
  // Where the sum passes the float range both sides are infinity, which compares equal; a
  // difference between them would be NaN.
  EXPECT_EQ(exact.total(), static_cast<double>(straight.sums.back())) << what;
  EXPECT_EQ(exact.top(heights.size() + 5), exact.total()) << what;
  std::vector<double> offsets = {-1e30, -1.0, -0.0, 0.0, 1e30, std::numeric_limits<double>::infinity(), exact.total()};
  for (std::size_t row = 0; row < heights.size(); row += std::max<std::size_t>(1, heights.size() / 40)) {
    const double top = straight.sums[row];
    // The largest double below the top must not count the row above as ended, unless that row has
    // no height.
    offsets.insert(offsets.end(), {top, std::nextafter(top, -1e300), top + heights[row] * 0.5});
  }
  for (double offset : offsets) {
    const std::size_t before = straight.rows_before(offset);
    EXPECT_EQ(exact.rows_before(offset), before) << what << " at " << offset;
    // row_at() parts from rows_before() in two places. At offset 0 it names row 0 even if rows of
    // zero height lead the list, where rows_before(0) may be 2, and past the end it stops at the
    // last row.
    const std::size_t at = heights.empty() || !(offset > 0.0) ? 0 : std::min(before, heights.size() - 1);
    EXPECT_EQ(exact.row_at(offset), at) << what << " at " << offset;
  }
  EXPECT_EQ(exact.rows_before(std::nan("")), 0u) << what;
}

TEST(RowHeights, ExactSumsAreFloatSumsInOrderAtTheEdges) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    std::size_t count;
    float estimate;
    std::vector<std::pair<std::size_t, float>> measured;
    // Every row's height afterwards.
    std::vector<float> heights;
  } cases[] = {
      {"empty", 0, 0.0f, {}, {}},
      {"zero heights around others",
       7,
       0.0f,
       {{0, 0.0f}, {1, 0.0f}, {2, 5.0f}, {3, 0.0f}, {4, -3.0f}, {5, 2.5f}, {6, -0.0f}},
       {0.0f, 0.0f, 5.0f, 0.0f, 0.0f, 2.5f, 0.0f}},
      {"below one point and not whole",
       4,
       0.0f,
       {{0, 0.25f}, {1, 1e-30f}, {2, 13.37f}, {3, 0.1f}},
       {0.25f, 1e-30f, 13.37f, 0.1f}},
      {"non-finite heights are not taken",
       4,
       0.0f,
       {{0, std::nanf("")}, {1, inf}, {2, -inf}, {3, 8.0f}, {3, std::nanf("")}},
       {0.0f, 0.0f, 0.0f, 8.0f}},
      {"heights whose sum passes the float range", 3, 0.0f, {{0, 3e38f}, {1, 3e38f}, {2, 1.0f}}, {3e38f, 3e38f, 1.0f}},
      {"a negative or non-finite estimate counts as 0", 3, -4.0f, {{1, 2.0f}}, {0.0f, 2.0f, 0.0f}},
      {"a non-finite estimate", 2, std::nanf(""), {}, {0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    RowHeights exact(RowHeights::Store::Exact);
    exact.reset(c.count, 800.0f, c.estimate);
    std::size_t unmeasured = c.count;
    for (const auto& [row, h] : c.measured) {
      const bool was = exact.measured(row);
      const float before = exact.height(row);
      const float grew = exact.measure(row, h);
      // The exact store lets a row be 0 high, where the estimated one keeps at least 1, so -3 is
      // taken as 0 and 0.25 stays as it is.
      if (std::isfinite(h)) {
        EXPECT_TRUE(exact.measured(row)) << c.what;
        EXPECT_FLOAT_EQ(grew, std::max(h, 0.0f) - before) << c.what;
        // Only the first height taken for a row lowers the count; measuring it again must not.
        unmeasured -= was ? 0 : 1;
      } else {
        // Row 3, measured as 8 and then as NaN, stays measured at 8.
        EXPECT_EQ(exact.measured(row), was) << c.what << ": a non-finite height taken";
        EXPECT_EQ(grew, 0.0f) << c.what;
      }
    }
    EXPECT_EQ(exact.unmeasured(), unmeasured) << c.what;
    expect_in_order(exact, c.heights, c.what);
  }
}

// Float sums over a long list stray from the exact sum; the store keeps
// the sums the rows are laid out by, in order, and finds rows by them.
TEST(RowHeights, ExactSumsOverAMillionRows) {
  const std::size_t n = 1 << 20;
  RowHeights exact(RowHeights::Store::Exact);
  exact.reset(n, 800.0f, 0.0f);
  std::vector<float> heights(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Every third row has no height, and the others run from 0.1 to 6.1. As 0.1 has no exact float
    // value, the sums depend on the order they are added in.
    heights[i] = i % 3 == 0 ? 0.0f : 0.1f + static_cast<float>(i % 7);
    exact.measure(i, heights[i]);
  }
  EXPECT_EQ(exact.unmeasured(), 0u);
  expect_in_order(exact, heights, "a million rows");
  // A height changed deep down: the sums follow.
  heights[n - 10] = 1e6f;
  // The sampled tops above this row must stay as they were, while the total must equal a sum added
  // up afresh, not the old one plus a difference.
  exact.measure(n - 10, heights[n - 10]);
  expect_in_order(exact, heights, "one row changed");
}

TEST(RowHeights, CarriedOverByKeyWhenRowsComeGoOrMove) {
  constexpr float kNew = -1.0f;  // a row not measured
  const std::vector<std::uint64_t> before = {1, 2, 3, 4, 5};
  // Rows 1 to 4 measured, row 5 not.
  const std::vector<float> measured = {10.0f, 20.0f, 30.0f, 40.0f};
  struct Case {
    const char* what;
    std::vector<std::uint64_t> keys;
    std::vector<float> heights;
  } cases[] = {
      {"the same keys", {1, 2, 3, 4, 5}, {10, 20, 30, 40, kNew}},
      {"rows added at the end", {1, 2, 3, 4, 5, 6, 7}, {10, 20, 30, 40, kNew, kNew, kNew}},
      {"rows dropped from the end", {1, 2, 3}, {10, 20, 30}},
      {"a row added at the front", {8, 1, 2, 3, 4, 5}, {kNew, 10, 20, 30, 40, kNew}},
      {"rows moved, one gone, one new", {4, 2, 9, 1}, {40, 20, kNew, 10}},
      {"a key twice", {3, 3}, {30, 30}},
      {"no rows", {}, {}},
  };
  // The heights used here are all above 1, so both stores keep them unchanged and share one table.
  for (const RowHeights::Store store : {RowHeights::Store::Estimated, RowHeights::Store::Exact}) {
    for (const Case& c : cases) {
      const std::string what = std::string(c.what) + (store == RowHeights::Store::Exact ? ", exact" : ", estimated");
      RowHeights rows(store);
      // Keys go in first: the reset below has the same count and so keeps them, and each height
      // measured afterwards belongs to a key.
      rows.carry_over(before);
      rows.reset(before.size(), 800.0f, 50.0f);
      for (std::size_t i = 0; i < measured.size(); ++i) rows.measure(i, measured[i]);
      // Each new row looks up its key among the old ones, so keys 4, 2, 9, 1 take 40, 20, nothing
      // and 10. Key 5 is known but was never measured, so it stays unmeasured.
      rows.carry_over(c.keys);
      ASSERT_EQ(rows.size(), c.heights.size()) << what;
      std::vector<float> heights;
      std::size_t unmeasured = 0;
      for (std::size_t i = 0; i < c.heights.size(); ++i) {
        const bool known = c.heights[i] != kNew;
        EXPECT_EQ(rows.measured(i), known) << what << " row " << i;
        // Rows without a carried height stand at the estimate given to reset(), which carry_over()
        // must therefore keep.
        heights.push_back(known ? c.heights[i] : 50.0f);
        unmeasured += known ? 0 : 1;
      }
      EXPECT_EQ(rows.unmeasured(), unmeasured) << what;
      if (store == RowHeights::Store::Exact) {
        expect_in_order(rows, heights, what);
      } else {
        expect_same(rows, Straight{heights}, what.c_str());
      }
    }
  }
}

// Heights laid out by count alone tell no key: keys taken later find none.
TEST(RowHeights, KeysTakenAfterRowsByCountFindNoHeights) {
  RowHeights rows(RowHeights::Store::Exact);
  rows.reset(3, 800.0f, 0.0f);
  rows.measure(0, 12.0f);
  rows.carry_over(std::vector<std::uint64_t>{1, 2, 3});
  ASSERT_EQ(rows.size(), 3u);
  // The count is the same as before, yet the 12 points of row 0 are dropped, since nothing says
  // which key they belonged to.
  EXPECT_EQ(rows.unmeasured(), 3u);
  EXPECT_EQ(rows.total(), 0.0);
  // A reset to another count drops the keys; to the same count keeps them.
  rows.measure(1, 5.0f);
  // The 5 points go with this reset but the keys stay, so the 7 measured next belongs to key 2 and
  // follows it from row 1 to row 0.
  rows.reset(3, 400.0f, 0.0f);
  rows.measure(1, 7.0f);
  rows.carry_over(std::vector<std::uint64_t>{2, 9});
  EXPECT_TRUE(rows.measured(0));
  EXPECT_EQ(rows.height(0), 7.0f);
  rows.reset(4, 400.0f, 0.0f);
  rows.measure(0, 3.0f);
  rows.carry_over(std::vector<std::uint64_t>{1, 2, 3, 4});
  // With the keys gone after the reset to four rows, the 3 points measured for row 0 had no key,
  // so even key 1 starts unmeasured.
  EXPECT_EQ(rows.unmeasured(), 4u);
}

}  // namespace
}  // namespace ui_style
