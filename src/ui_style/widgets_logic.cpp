/*
 * Turns status texts, kinds, captions and widths into the words, colours and numbers that the
 * widgets draw. A free status text is sorted into a StatusKind, and the badge and money helpers
 * then work from that kind alone. For the KPI grid, the column count gives the content width,
 * which in turn limits the common value size. Nothing is kept between calls.
 */
#include "ui_style/widgets_logic.h"

#include <algorithm>
#include <cmath>

#include "common/wan.h"

namespace ui_style {

const char* status_badge_text(StatusKind kind) {
  switch (kind) {
    case StatusKind::Info: return "数据";
    case StatusKind::Simulated: return "模拟 · 非申报";
    case StatusKind::ToCheck: return "待核对";
    case StatusKind::NeedsConfirmation: return "待人工确认";
    case StatusKind::Completed: return "已完成";
    case StatusKind::Failure: return "错误 / 只读";
    case StatusKind::InProgress: return "进行中";
  }
  // Reached only by a value outside the enum, which then reads like Info, here and in
  // status_colour().
  return "数据";
}

Color status_colour(StatusKind kind) {
  switch (kind) {
    case StatusKind::Info: return TEXT_SECONDARY;
    case StatusKind::Simulated: return SIMULATED;
    case StatusKind::ToCheck:
    case StatusKind::NeedsConfirmation: return WARNING;
    case StatusKind::Completed: return SUCCESS;
    case StatusKind::Failure: return ERROR;
    case StatusKind::InProgress: return IN_PROGRESS;
  }
  return TEXT_SECONDARY;
}

namespace {
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }
bool contains_any(std::string_view text, std::initializer_list<std::string_view> parts) {
  return std::any_of(parts.begin(), parts.end(), [&](std::string_view p) { return contains(text, p); });
}
}  // namespace

// The first matching group wins, so the order of the tests is part of the rule: "模拟完成" is
// Simulated, not Completed. A text that matches no group, an empty one included, is Info.
StatusKind status_kind(std::string_view text) {
  if (contains_any(text,
                   {"失败", "错误", "故障", "损坏", "拒绝", "不可用", "断开", "超时", "未通过", "不能保存", "无法"})) {
    return StatusKind::Failure;
  }
  // "已确认" contains "确认" but reports something already done, so it is let through to the later
  // groups; "待人工" decides at once.
  if (contains(text, "待人工") || (contains(text, "确认") && !contains(text, "已确认"))) {
    return StatusKind::NeedsConfirmation;
  }
  if (contains_any(text, {"待核对", "待审核"})) return StatusKind::ToCheck;
  if (contains_any(text, {"模拟", "测算", "预计"})) return StatusKind::Simulated;
  if (contains_any(text, {"正在", "已提交后台", "运行中"})) return StatusKind::InProgress;
  if (contains_any(text, {"完成", "已保存", "成功", "通过"})) return StatusKind::Completed;
  return StatusKind::Info;
}

std::string fmt_wan(double yuan) { return common::format_wan(yuan, 2, common::WanText::Display); }

float snap_bold_size(float s) {
  if (s >= 22.5f) return 22.5f;
  if (s >= 21.0f) return 22.0f;
  if (s >= 16.0f) return 17.0f;
  if (s >= 14.5f) return 15.0f;
  if (s >= 12.75f) return 13.5f;
  return 12.0f;
}

bool is_kpi_simulated(std::string_view caption) {
  // Has to come first, because "消化" in the list below would match these captions too. A caption
  // shorter than the prefix is no problem, as substr() just returns what there is.
  if (caption.substr(0, std::string_view("待消化").size()) == "待消化") return false;
  return contains_any(caption, {"税负", "净余量", "模拟", "消化", "抵扣", "节税", "预计", "税盾", "推荐"});
}

int kpi_columns(float available_width) { return available_width < 900.0f ? 2 : 4; }

float kpi_content_width(float available_width, float item_spacing_x, int columns) {
  const float c = static_cast<float>(columns);
  // Width 800, spacing 8 and 2 columns give 792 / 2 − 30 = 366.
  return std::max((available_width - item_spacing_x * (c - 1.0f)) / c - 30.0f, 80.0f);
}

float fit_kpi_value_size(const std::array<KpiSpec, 4>& specs, float content_width, const TextMeasure& measure) {
  float size = 22.5f;
  // At most 19 sizes are tried, 22.5 down to 13.5, each with all four values. Steps of 0.5 are
  // exact in floating point, so the loop ends at exactly 13.
  while (size > 13.0f) {
    float widest = 0.0f;
    for (const KpiSpec& spec : specs) widest = std::max(widest, measure(spec.value, size));
    if (widest <= content_width) return size;
    size -= 0.5f;
  }
  return 13.0f;
}

bool kpi_grid_simulated(const std::array<KpiSpec, 4>& specs) {
  return std::any_of(specs.begin(), specs.end(), [](const KpiSpec& s) { return is_kpi_simulated(s.caption); });
}

// Info amounts take the main text colour instead of the secondary one their badge has.
Color money_colour(StatusKind kind) { return kind == StatusKind::Info ? TEXT_MAIN : status_colour(kind); }

const char* money_hover_text(StatusKind kind) {
  return kind == StatusKind::Simulated ? "模拟测算，非税务申报凭证" : "当前数据";
}

float progress_fill_width(float width, double fraction) {
  double f = fraction;
  if (!(f > 0.0)) f = 0.0;  // NaN too
  if (f > 1.0) f = 1.0;
  // Width 200 at fraction 0.004 would be 0.8 and is raised to 2, so an empty bar shows a small
  // mark as well.
  return std::max(width * static_cast<float>(f), 2.0f);
}

}  // namespace ui_style
