// The heights of a long list's rows, so that a scrolled list draws only the
// rows in sight and passes over the others as blank space of the right
// size. Two stores: an estimated one, where a row counts as the typical
// height until it has been drawn and measured at the current width (at
// least 1 point; the tops are prefix sums kept in a binary indexed tree, so
// finding the row at an offset and storing a measured height cost O(log n)
// however long the list is), and an exact one for lists that draw every row
// not measured yet, whose heights are what was drawn (any finite height
// from 0 up; the tops are float sums from the top, made again in one pass
// after heights changed). Either may carry its heights over to rows that
// came or went, by the rows' keys. Pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ui_style {

class RowHeights {
 public:
  enum class Store { Estimated, Exact };

  // A place in the list: a row and how far into it, as a share (0…1) of
  // its height, so that it names the same content at another width.
  struct Anchor {
    std::size_t row = 0;
    float into = 0.0f;
  };

  RowHeights() = default;
  explicit RowHeights(Store store) : store_(store), estimate_(store == Store::Exact ? 0.0f : 1.0f) {}

  // Whether the heights hold for `count` rows laid out `width` wide.
  bool fits(std::size_t count, float width) const;
  // `count` rows `width` wide, none measured, each counted as `estimate`
  // high (estimated: at least 1, else 1; exact: at least 0, else 0).
  // O(count). The rows' keys are kept while their number is.
  void reset(std::size_t count, float width, float estimate);
  // Forgets everything (the list's content changed): the next fits() fails.
  void clear();
  // Takes the rows' keys: a row keeps its height, measured or not, while
  // its key stands at the same place or, after rows came or went, a row
  // takes the height measured for its key anywhere in the last keys (the
  // first such row's); any other row is new, not measured. O(count).
  void carry_over(std::span<const std::uint64_t> keys);

  std::size_t size() const { return heights_.size(); }
  // The height of the whole list.
  double total() const;
  // The offset of the row's top from the list's top; total() for `row` ≥
  // size().
  double top(std::size_t row) const;
  float height(std::size_t row) const { return heights_[row]; }
  bool measured(std::size_t row) const { return measured_[row] != 0; }
  bool any_measured() const { return unmeasured_ < heights_.size(); }
  // How many rows have not been measured since the last reset.
  std::size_t unmeasured() const { return unmeasured_; }
  float estimate() const { return estimate_; }
  float width() const { return width_; }
  // How many rows from the top end at or before `offset` (0 for NaN):
  // the row after them is the first one the offset does not pass.
  std::size_t rows_before(double offset) const;
  // The row whose span [top, top + height) holds `offset`: 0 before the
  // list, the last row past its end; 0 for an empty list.
  std::size_t row_at(double offset) const;
  // Stores the height drawn for `row` and returns how much the row grew
  // (negative: shrank). Estimated: at least 1, non-finite as the estimate;
  // exact: at least 0, a non-finite height is not taken (0 returned).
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
  float kept(float height) const;
  // The sums over heights_ made again (`total` when it is known already).
  void sum_up(std::optional<double> total = std::nullopt);
  void add(std::size_t row, double delta);
  // Exact: the float sums brought up to date.
  void settle() const;

  Store store_ = Store::Estimated;
  float estimate_ = 1.0f;
  std::vector<float> heights_;
  std::vector<unsigned char> measured_;
  std::vector<std::uint64_t> keys_;
  std::vector<double> tree_;  // estimated: 1-based binary indexed tree over heights_
  double total_ = 0.0;
  // Exact: sums_[i], the heights of the rows before i added up in order.
  mutable std::vector<float> sums_{0.0f};
  mutable bool sums_stale_ = false;
  std::size_t unmeasured_ = 0;
  float width_ = -1.0f;
  bool valid_ = false;
  std::optional<Anchor> view_anchor_;
};

}  // namespace ui_style
