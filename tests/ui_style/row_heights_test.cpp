// The row heights of the clipped lists: the tree's tops and look-ups
// against plain prefix sums, across estimates, measurements at the edges
// of the float range and offsets before, inside and past the list.
#include "ui_style/row_heights.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <vector>

namespace ui_style {
namespace {

// What the heights must equal: the stored heights summed from the top.
struct Straight {
  std::vector<float> heights;
  double top(std::size_t row) const {
    double sum = 0.0;
    for (std::size_t i = 0; i < row && i < heights.size(); ++i) sum += heights[i];
    return sum;
  }
  std::size_t row_at(double offset) const {
    if (heights.empty() || !(offset > 0.0)) return 0;
    double sum = 0.0;
    for (std::size_t i = 0; i < heights.size(); ++i) {
      sum += heights[i];
      if (offset < sum) return i;
    }
    return heights.size() - 1;
  }
};

float kept(float h, float estimate) { return std::isfinite(h) ? std::max(h, 1.0f) : estimate; }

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
      {"tiny, negative and non-finite heights", 9, 40.0f,
       {{0, 0.0f}, {1, -5.0f}, {2, 1e-30f}, {3, std::numeric_limits<float>::infinity()},
        {4, std::nanf("")}, {5, -std::numeric_limits<float>::infinity()}, {8, 0.5f}}},
      {"huge heights", 5, 1.0f, {{0, 3e38f}, {2, 1e30f}, {4, 1e20f}}},
      {"non-finite estimate", 4, std::nanf(""), {{1, 10.0f}}},
      {"a row measured twice", 16, 30.0f, {{7, 90.0f}, {7, 10.0f}, {15, 31.0f}}},
  };
  for (const Case& c : cases) {
    RowHeights tree;
    tree.reset(c.count, 800.0f, c.estimate);
    Straight straight{std::vector<float>(c.count, tree.estimate())};
    for (const auto& [row, h] : c.measured) {
      const float before = straight.heights[row];
      const float grew = tree.measure(row, h);
      straight.heights[row] = kept(h, tree.estimate());
      EXPECT_FLOAT_EQ(grew, straight.heights[row] - before) << c.what;
      EXPECT_TRUE(tree.measured(row));
    }
    expect_same(tree, straight, c.what);
  }
}

TEST(RowHeights, ManyRandomMeasurementsStayEqualToPrefixSums) {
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
    straight.heights[r] = h;
  }
  for (std::size_t r = 0; r <= 10000; r += 97) EXPECT_NEAR(tree.top(r), straight.top(r), 1e-6 * straight.top(r));
  for (double offset = -5.0; offset < tree.total() + 100.0; offset += 1234.5) {
    EXPECT_EQ(tree.row_at(offset), straight.row_at(offset)) << offset;
  }
}

TEST(RowHeights, FitOnlyTheirCountAndWidthUntilCleared) {
  RowHeights tree;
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
  struct Case {
    double offset;
    std::optional<std::size_t> row;
    float into;
  } cases[] = {
      {-1e30, std::nullopt, 0.0f}, {0.0, std::nullopt, 0.0f}, {std::nan(""), std::nullopt, 0.0f},
      {std::numeric_limits<double>::infinity(), std::nullopt, 0.0f},
      {25.0, 0, 0.5f}, {100.0, 2, 0.0f}, {175.0, 2, 0.75f}, {1e30, 9, 1.0f},
  };
  for (const Case& c : cases) {
    const std::optional<RowHeights::Anchor> at = tree.anchor_at(c.offset);
    ASSERT_EQ(at.has_value(), c.row.has_value()) << c.offset;
    if (!at) continue;
    EXPECT_EQ(at->row, *c.row) << c.offset;
    EXPECT_FLOAT_EQ(at->into, c.into) << c.offset;
    if (c.offset < tree.total()) {
      EXPECT_DOUBLE_EQ(tree.offset_of(*at), c.offset);
    }
  }
  // At another width row 2 is twice as high: the place keeps its share.
  tree.set_view_anchor(tree.anchor_at(175.0));
  tree.reset(10, 400.0f, 50.0f);
  ASSERT_TRUE(tree.view_anchor());
  tree.measure(2, 200.0f);
  EXPECT_DOUBLE_EQ(tree.offset_of(*tree.view_anchor()), 250.0);
  // Rows past the end and shares out of range are clamped.
  EXPECT_DOUBLE_EQ(tree.offset_of({99, 2.0f}), tree.total());
  EXPECT_DOUBLE_EQ(tree.offset_of({0, std::nanf("")}), 0.0);
  tree.clear();
  EXPECT_FALSE(tree.view_anchor());
}

}  // namespace
}  // namespace ui_style
