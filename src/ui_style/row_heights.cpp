/*
 * Keeps a height for each row of a list, estimated until measured, and converts between offsets
 * and rows. reset() fills in the estimate, carry_over() moves measured heights to a new order of
 * keys, and measure() replaces them one at a time. Store::Exact answers from float running sums,
 * rebuilt by the next query after a change; otherwise a binary indexed tree of doubles is updated
 * with each change.
 */
#include "ui_style/row_heights.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace ui_style {

// Exact allows zero heights and does not filter NaN here, because measure() rejects it beforehand.
// The tree store lifts rows to at least 1 and turns a non-finite height into the estimate.
float RowHeights::kept(float height) const {
  if (store_ == Store::Exact) return std::max(height, 0.0f);
  return std::isfinite(height) ? std::max(height, 1.0f) : estimate_;
}

bool RowHeights::fits(std::size_t count, float width) const {
  return valid_ && count == heights_.size() && std::fabs(width - width_) <= 0.5f;
}

void RowHeights::reset(std::size_t count, float width, float estimate) {
  const float fallback = store_ == Store::Exact ? 0.0f : 1.0f;
  estimate_ = std::isfinite(estimate) ? std::max(estimate, fallback) : fallback;
  width_ = width;
  heights_.assign(count, estimate_);
  measured_.assign(count, 0);
  if (keys_.size() != count) keys_.clear();
  unmeasured_ = count;
  sum_up(static_cast<double>(estimate_) * static_cast<double>(count));
  valid_ = true;
}

void RowHeights::clear() {
  heights_.clear();
  measured_.clear();
  keys_.clear();
  tree_.clear();
  total_ = 0.0;
  sums_.assign(1, 0.0f);
  sums_stale_ = false;
  unmeasured_ = 0;
  valid_ = false;
  view_anchor_.reset();
}

void RowHeights::carry_over(std::span<const std::uint64_t> keys) {
  if (keys_.size() != heights_.size()) {
    // Rows laid out by count alone: no height can be told by its key.
    keys_.clear();
    heights_.clear();
    measured_.clear();
  }
  const std::size_t common = std::min(keys.size(), keys_.size());
  const bool same_start = std::equal(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(common), keys_.begin());
  if (same_start && keys.size() == keys_.size()) return;
  if (same_start) {
    // Rows added at the end or dropped from it.
    heights_.resize(keys.size(), estimate_);
    measured_.resize(keys.size(), 0);
  } else {
    std::unordered_map<std::uint64_t, float> known;
    known.reserve(keys_.size());
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      // Only measured heights travel, so the remaining rows take the current estimate; among
      // duplicate keys the first measured one wins.
      if (measured_[i]) known.emplace(keys_[i], heights_[i]);
    }
    heights_.assign(keys.size(), estimate_);
    measured_.assign(keys.size(), 0);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (const auto it = known.find(keys[i]); it != known.end()) {
        heights_[i] = it->second;
        measured_[i] = 1;
      }
    }
  }
  keys_.assign(keys.begin(), keys.end());
  unmeasured_ = static_cast<std::size_t>(std::count(measured_.begin(), measured_.end(), 0));
  sum_up();
}

void RowHeights::sum_up(std::optional<double> total) {
  if (store_ == Store::Exact) {
    sums_stale_ = true;
    return;
  }
  // Every node covers the rows (i − lowbit(i), i]: filled in one pass.
  const std::size_t count = heights_.size();
  tree_.assign(count + 1, 0.0);
  double sum = 0.0;
  for (std::size_t i = 1; i <= count; ++i) {
    tree_[i] += heights_[i - 1];
    sum += heights_[i - 1];
    // i & (~i + 1) is the lowest set bit. Counting rows from 1, node 6 covers rows 5 and 6 and
    // feeds node 8.
    const std::size_t parent = i + (i & (~i + 1));
    if (parent <= count) tree_[parent] += tree_[i];
  }
  total_ = total ? *total : sum;
}

void RowHeights::settle() const {
  if (!sums_stale_) return;
  sums_.resize(heights_.size() + 1);
  sums_[0] = 0.0f;
  for (std::size_t i = 0; i < heights_.size(); ++i) sums_[i + 1] = sums_[i] + heights_[i];
  sums_stale_ = false;
}

double RowHeights::total() const {
  if (store_ == Store::Exact) {
    settle();
    return sums_.back();
  }
  return total_;
}

double RowHeights::top(std::size_t row) const {
  if (store_ == Store::Exact) {
    settle();
    return sums_[std::min(row, heights_.size())];
  }
  if (row >= heights_.size()) return total_;
  double sum = 0.0;
  // Stripping the lowest bit walks through disjoint ranges: for row 6, node 6 (two rows) and then
  // node 4 (four rows).
  for (std::size_t i = row; i > 0; i -= i & (~i + 1)) sum += tree_[i];
  return sum;
}

std::size_t RowHeights::rows_before(double offset) const {
  const std::size_t n = heights_.size();
  if (n == 0 || std::isnan(offset)) return 0;
  if (store_ == Store::Exact) {
    settle();
    // A row counts once its bottom is at or before the offset: with heights 10, 20 and 30, offset
    // 30 gives 2, so a boundary belongs to the row that starts there.
    return static_cast<std::size_t>(std::upper_bound(sums_.begin() + 1, sums_.end(), offset) - (sums_.begin() + 1));
  }
  // Descends the tree for the most rows whose heights add up to at most
  // `offset`.
  std::size_t pos = 0;
  double rest = offset;
  std::size_t step = 1;
  while (step * 2 <= n) step *= 2;
  for (; step > 0; step /= 2) {
    const std::size_t next = pos + step;
    if (next <= n && tree_[next] <= rest) {
      pos = next;
      rest -= tree_[next];
    }
  }
  return pos;
}

std::size_t RowHeights::row_at(double offset) const {
  const std::size_t n = heights_.size();
  if (n == 0 || !(offset > 0.0)) return 0;
  // At or past the end rows_before() returns n, which is not a valid row.
  return std::min(rows_before(offset), n - 1);
}

float RowHeights::measure(std::size_t row, float height) {
  if (row >= heights_.size()) return 0.0f;
  if (store_ == Store::Exact && !std::isfinite(height)) return 0.0f;
  const float h = kept(height);
  const float grew = h - heights_[row];
  heights_[row] = h;
  // Counted even when the height equals the estimate, so unmeasured_ reaches 0 once each row has
  // been measured.
  if (!measured_[row]) {
    measured_[row] = 1;
    --unmeasured_;
  }
  if (grew != 0.0f) add(row, grew);
  return grew;
}

std::optional<RowHeights::Anchor> RowHeights::anchor_at(double offset) const {
  if (heights_.empty() || !(offset > 0.0) || !std::isfinite(offset)) return std::nullopt;
  const std::size_t row = row_at(offset);
  // A fraction of the row keeps the place when heights change: with heights 10 and 20, offset 20
  // is row 1 at 0.5; if row 0 grows to 40, offset_of() gives 50.
  const double into = heights_[row] > 0.0f ? (offset - top(row)) / static_cast<double>(heights_[row]) : 0.0;
  return Anchor{row, static_cast<float>(std::clamp(into, 0.0, 1.0))};
}

double RowHeights::offset_of(const Anchor& place) const {
  if (heights_.empty()) return 0.0;
  const std::size_t row = std::min(place.row, heights_.size() - 1);
  const float into = std::isfinite(place.into) ? std::clamp(place.into, 0.0f, 1.0f) : 0.0f;
  return top(row) + static_cast<double>(into) * static_cast<double>(heights_[row]);
}

void RowHeights::add(std::size_t row, double delta) {
  if (store_ == Store::Exact) {
    sums_stale_ = true;
    return;
  }
  // Tree nodes count from 1: with 8 rows, a change to row 4 touches nodes 5, 6 and 8.
  for (std::size_t i = row + 1; i < tree_.size(); i += i & (~i + 1)) tree_[i] += delta;
  total_ += delta;
}

}  // namespace ui_style
