#include "main/gui/page_stillness.h"

#include <cmath>

namespace app {

void PointerRest::observe(ImVec2 pointer, bool over_page, double now) {
  if (pointer.x != last_.x || pointer.y != last_.y || over_page != over_) moved_at_ = now;
  last_ = pointer;
  over_ = over_page;
}

double PointerRest::settles_in(double now) const { return settled(now) ? 0.0 : kRest - (now - moved_at_); }

float HeldHeight::follow(float measured, bool may_shrink) {
  measured_ = measured;
  let_go_ = held_ > measured + 0.5f && may_shrink;
  if (held_ < 0.0f || measured >= held_ || may_shrink) held_ = measured;
  return held_;
}

void PageStillness::begin_frame(ImVec2 pointer, double now) {
  now_ = now;
  rest_.observe(pointer, over_page(pointer), now);
}

float PageStillness::top_panel(const std::string& id, float measured) {
  return panels_[id].follow(measured, rest_.settled(now_));
}

void PageStillness::laid_out(const ImRect& nav, const ImRect& page, float page_top) {
  nav_ = nav;
  page_ = page;
  if (page_top_ && std::abs(*page_top_ - page_top) > 0.5f) guard_.page_moved(now_);
  page_top_ = page_top;
}

float PageStillness::content(const std::string& page_key, float measured) {
  if (page_key != content_key_) {
    content_key_ = page_key;
    content_.reset();
  }
  return content_.follow(measured, rest_.settled(now_));
}

bool PageStillness::drops_press(ImVec2 pos, double now) const { return guard_.drops(over_page(pos), now); }

std::optional<double> PageStillness::release_in(double now) const {
  bool holding = content_.holding();
  for (const auto& [id, panel] : panels_) holding = holding || panel.holding();
  if (!holding || rest_.settled(now)) return std::nullopt;
  return rest_.settles_in(now);
}

bool PageStillness::let_go() const {
  bool went = content_.let_go();
  for (const auto& [id, panel] : panels_) went = went || panel.let_go();
  return went;
}

}  // namespace app
