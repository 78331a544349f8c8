// The heights of a long list's rows, so that a scrolled list draws only the
// rows in sight and passes over the others as blank space of the right
// size. A row counts as the typical height until it has been drawn and
// measured at the current width; the tops of the rows are prefix sums kept
// in a binary indexed tree, so finding the row at an offset and storing a
// measured height cost O(log n) however long the list is. Pure.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace ui_style {

class RowHeights {
 public:
  // A place in the list: a row and how far into it, as a share (0…1) of
  // its height, so that it names the same content at another width.
  struct Anchor {
    std::size_t row = 0;
    float into = 0.0f;
  };

  // Whether the heights hold for `count` rows laid out `width` wide.
  bool fits(std::size_t count, float width) const;
  // `count` rows `width` wide, none measured, each counted as `estimate`
  // high (at least 1). O(count).
  void reset(std::size_t count, float width, float estimate);
  // Forgets everything (the list's content changed): the next fits() fails.
  void clear();

  std::size_t size() const { return heights_.size(); }
  // The height of the whole list.
  double total() const;
  // The offset of the row's top from the list's top; total() for `row` ≥
  // size().
  double top(std::size_t row) const;
  float height(std::size_t row) const { return heights_[row]; }
  bool measured(std::size_t row) const { return measured_[row] != 0; }
  bool any_measured() const { return any_measured_; }
  float estimate() const { return estimate_; }
  float width() const { return width_; }
  // The row whose span [top, top + height) holds `offset`: 0 before the
  // list, the last row past its end; 0 for an empty list.
  std::size_t row_at(double offset) const;
  // Stores the height drawn for `row` (at least 1, non-finite as the
  // estimate) and returns how much the row grew (negative: shrank).
  float measure(std::size_t row, float height);

  // The place at `offset` from the list's top; none before the list's top
  // (offsets ≤ 0, not finite) or in an empty list; past the end, the
  // last row's end.
  std::optional<Anchor> anchor_at(double offset) const;
  // The offset of `place` from the list's top (its row clamped to the list).
  double offset_of(const Anchor& place) const;
  // Where the view's top was when the list was last drawn; kept by
  // reset() (the same rows at a new width), dropped by clear().
  std::optional<Anchor> view_anchor() const { return view_anchor_; }
  void set_view_anchor(std::optional<Anchor> place) { view_anchor_ = place; }

 private:
  void add(std::size_t row, double delta);

  std::vector<float> heights_;
  std::vector<unsigned char> measured_;
  std::vector<double> tree_;  // 1-based binary indexed tree over heights_
  double total_ = 0.0;
  float width_ = -1.0f;
  float estimate_ = 1.0f;
  bool any_measured_ = false;
  bool valid_ = false;
  std::optional<Anchor> view_anchor_;
};

}  // namespace ui_style
