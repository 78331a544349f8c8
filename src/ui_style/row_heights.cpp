#include "ui_style/row_heights.h"

#include <algorithm>
#include <cmath>

namespace ui_style {

namespace {

float sane(float height, float fallback) { return std::isfinite(height) ? std::max(height, 1.0f) : fallback; }

}  // namespace

bool RowHeights::fits(std::size_t count, float width) const {
  return valid_ && count == heights_.size() && std::fabs(width - width_) <= 0.5f;
}

void RowHeights::reset(std::size_t count, float width, float estimate) {
  estimate_ = sane(estimate, 1.0f);
  width_ = width;
  heights_.assign(count, estimate_);
  measured_.assign(count, 0);
  // Every node covers the rows (i − lowbit(i), i]: filled in one pass.
  tree_.assign(count + 1, 0.0);
  for (std::size_t i = 1; i <= count; ++i) {
    tree_[i] += estimate_;
    const std::size_t parent = i + (i & (~i + 1));
    if (parent <= count) tree_[parent] += tree_[i];
  }
  total_ = static_cast<double>(estimate_) * static_cast<double>(count);
  any_measured_ = false;
  valid_ = true;
}

void RowHeights::clear() {
  heights_.clear();
  measured_.clear();
  tree_.clear();
  total_ = 0.0;
  any_measured_ = false;
  valid_ = false;
  view_anchor_.reset();
}

double RowHeights::total() const { return total_; }

double RowHeights::top(std::size_t row) const {
  if (row >= heights_.size()) return total_;
  double sum = 0.0;
  for (std::size_t i = row; i > 0; i -= i & (~i + 1)) sum += tree_[i];
  return sum;
}

std::size_t RowHeights::row_at(double offset) const {
  const std::size_t n = heights_.size();
  if (n == 0 || !(offset > 0.0)) return 0;
  // Descends the tree for the most rows whose heights add up to at most
  // `offset`: the row after them holds it.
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
  return std::min(pos, n - 1);
}

float RowHeights::measure(std::size_t row, float height) {
  if (row >= heights_.size()) return 0.0f;
  const float h = sane(height, estimate_);
  const float grew = h - heights_[row];
  heights_[row] = h;
  measured_[row] = 1;
  any_measured_ = true;
  if (grew != 0.0f) add(row, grew);
  return grew;
}

std::optional<RowHeights::Anchor> RowHeights::anchor_at(double offset) const {
  if (heights_.empty() || !(offset > 0.0) || !std::isfinite(offset)) return std::nullopt;
  const std::size_t row = row_at(offset);
  const double into = (offset - top(row)) / static_cast<double>(heights_[row]);
  return Anchor{row, static_cast<float>(std::clamp(into, 0.0, 1.0))};
}

double RowHeights::offset_of(const Anchor& place) const {
  if (heights_.empty()) return 0.0;
  const std::size_t row = std::min(place.row, heights_.size() - 1);
  const float into = std::isfinite(place.into) ? std::clamp(place.into, 0.0f, 1.0f) : 0.0f;
  return top(row) + static_cast<double>(into) * static_cast<double>(heights_[row]);
}

void RowHeights::add(std::size_t row, double delta) {
  for (std::size_t i = row + 1; i < tree_.size(); i += i & (~i + 1)) tree_[i] += delta;
  total_ += delta;
}

}  // namespace ui_style
