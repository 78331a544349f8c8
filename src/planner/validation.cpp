// Request validation: the rules run in a fixed order and the first failing
// rule decides the message.
#include "planner/validation.h"

#include <cmath>
#include <functional>
#include <string>
#include <string_view>

#include "common/text.h"
#include "planner/eligibility.h"
#include "planner/money.h"
#include "planner/request.h"

namespace planner {

namespace {

// Compares against ASCII directly, so the locale plays no part and a negative char, as in UTF-8
// text, is simply not a digit.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Checks nothing itself: the range must lie inside the text and hold digits only. For
// "2026-03-15", from 5 and count 2 give 0, then 0 * 10 + 3 = 3.
int digits(std::string_view text, std::size_t from, std::size_t count) {
  int value = 0;
  for (std::size_t i = from; i < from + count; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

// 2024 and 2000 are leap years, 1900 is not: it divides by 100 but not by 400.
bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must already be known to be 1 to 12, since it indexes the table directly.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

// An absolute tolerance that absorbs floating-point noise in a rate; 0.0301 is still too far from
// 0.03. NaN is within nothing.
bool within(double value, double target) { return std::fabs(value - target) < 1e-9; }

// Finite, positive and holdable: the rule for the contract and package amounts.
bool usable_positive_amount(double amount) { return std::isfinite(amount) && amount > 0 && decimal_can_hold(amount); }

common::Status validate_evidence(const TaxEvidenceInput& evidence) {
  struct Amount {
    const std::optional<double>& value;
    const char* label;
  };
  // The entries refer to the optionals inside the evidence rather than copying them. Their order
  // decides which label is reported when several amounts are bad.
  const Amount amounts[] = {
      {evidence.period_gross_receipts, "当期含税价款"},
      {evidence.qualifying_subcontract_paid_gross, "实际已付合规分包款"},
      {evidence.prepayment_paid_gross, "实际预缴额"},
  };
  for (const Amount& amount : amounts) {
    // An absent amount passes, and so does 0.
    if (amount.value && (!std::isfinite(*amount.value) || *amount.value < 0)) {
      return common::fail(std::string(amount.label) + "必须为有限非负数");
    }
  }

  // An empty date counts as absent, but one made of spaces goes to the parser and is refused.
  if (evidence.contract_signed_date && !evidence.contract_signed_date->empty() &&
      !parse_calendar_date(*evidence.contract_signed_date)) {
    return common::fail("合同签订日期必须为有效 YYYY-MM-DD");
  }

  if (evidence.tax_period && !common::is_blank(*evidence.tax_period)) {
    const std::string& period = *evidence.tax_period;
    // Appending a first day lets the date parser check the month: "2026-13" becomes "2026-13-01"
    // and is refused.
    if (period.size() != 7 || period[4] != '-' || !parse_calendar_date(period + "-01")) {
      return common::fail("纳税所属期应为有效 YYYY-MM");
    }
    // Text order equals date order here because the form was just checked to be fixed width with
    // leading zeros: "2025-12" sorts before "2026-01".
    if (period < "2026-01") {
      return common::fail("本次2026税款勾稽仅适用2026-01起所属期，旧所属期须另按原政策复核");
    }
  }
  return common::Status::Ok();
}

common::Status validate_entities(const std::vector<domain::InternalEntity>& entities) {
  // Codes compared only where their hashes agree: the list is checked on
  // every planning call.
  std::vector<std::size_t> hashes;
  hashes.reserve(entities.size());
  // Entry i belongs to entity i; the loop below relies on both lists keeping the same order.
  for (const domain::InternalEntity& entity : entities) hashes.push_back(std::hash<std::string_view>{}(entity.code));
  for (std::size_t i = 0; i < entities.size(); ++i) {
    const domain::InternalEntity& entity = entities[i];
    bool repeated = false;
    // Equal hashes alone prove nothing, so the codes are compared too. Of two equal codes, the
    // later one is reported.
    for (std::size_t j = 0; j < i && !repeated; ++j)
      repeated = hashes[j] == hashes[i] && entities[j].code == entity.code;
    if (common::is_blank(entity.code) || repeated) {
      return common::fail("主体编码为空或重复：" + entity.code);
    }
    // Revenue above the limit is accepted here; the capacity check in validate_request counts the
    // remaining room as 0.
    if (!std::isfinite(entity.annual_capacity_limit) || entity.annual_capacity_limit < 0 ||
        !std::isfinite(entity.current_recognized_revenue) || entity.current_recognized_revenue < 0) {
      return common::fail("主体 " + entity.code + " 的年度容量或已确认收入不合法");
    }
  }
  return common::Status::Ok();
}

common::Status validate_packages(const std::vector<SubProjectInput>& packages) {
  for (std::size_t i = 0; i < packages.size(); ++i) {
    const SubProjectInput& package = packages[i];
    bool repeated = false;
    for (std::size_t j = 0; j < i && !repeated; ++j) repeated = packages[j].id == package.id;
    if (common::is_blank(package.id) || repeated || common::is_blank(package.name)) {
      return common::fail("子项目 ID 重复/为空或名称为空：" + package.id);
    }
    if (!usable_positive_amount(package.total_amount_gross)) {
      return common::fail("子项目 " + package.id + " 金额必须是有限正数");
    }
    const double ratio = package.internal_ratio;
    // The explicit isfinite matters: NaN is neither below 0 nor above 1 and would pass the other
    // two tests.
    if (!std::isfinite(ratio) || ratio < 0 || ratio > 1) {
      return common::fail("子项目 " + package.id + " 内部分配比例必须在 0~1");
    }
    const double share = package.max_single_entity_share;
    // A cap of 0 is accepted only when nothing is to be allocated internally: ratio 0 with share 0
    // passes, ratio 0.4 with share 0 fails.
    if (!std::isfinite(share) || share < 0 || share > 1 || (share == 0 && ratio > 0)) {
      return common::fail("子项目 " + package.id + " 单主体比例上限不合法");
    }
    const auto& codes = package.preferred_entity_codes;
    for (std::size_t c = 0; c < codes.size(); ++c) {
      bool code_repeated = false;
      // Repeats are looked for within this package only, so two packages may prefer the same
      // entity. Whether a code exists in the entity list is not checked here.
      for (std::size_t d = 0; d < c && !code_repeated; ++d) code_repeated = codes[d] == codes[c];
      if (common::is_blank(codes[c]) || code_repeated) {
        return common::fail("子项目 " + package.id + " 的指定候选编码为空或重复");
      }
    }
  }
  return common::Status::Ok();
}

common::Status validate_request(const NewProjectPlanRequest& request,
                                const std::vector<domain::InternalEntity>& entities) {
  if (common::is_blank(request.project_name) || common::is_blank(request.project_code)) {
    return common::fail("项目名称与项目编号不能为空");
  }
  if (!usable_positive_amount(request.contract_gross_amount)) {
    return common::fail("总包合同含税金额必须是可表示的有限正数");
  }
  const double rate = request.main_vat_rate;
  if (!std::isfinite(rate) || !(within(rate, 0.03) || within(rate, 0.09))) {
    return common::fail("总包税率仅支持 0.03 或 0.09");
  }
  // The rate is already known to be next to 0.03 or 0.09, so this picks out the 0.03 case. The
  // gate comes before the evidence checks, so its message wins if both would fail.
  if (rate < 0.05) {
    const SimpleTaxEligibility gate = assess_simplified_tax(request.tax_evidence);
    if (!gate.is_eligible()) return common::fail("简易计税资格门禁：" + gate.display());
  }
  QORV_RETURN_IF_ERROR(validate_evidence(request.tax_evidence));
  QORV_RETURN_IF_ERROR(validate_entities(entities));

  // The entity list has passed by now, so codes are unique and the first match is the only one.
  // The pointer leads into the caller's vector.
  const domain::InternalEntity* main = find_entity_by_code(entities, request.main_contractor_code);
  if (main == nullptr) return common::fail("主包主体不存在：" + request.main_contractor_code);
  if (main->role != domain::BusinessRole::A || !main->is_independent_legal_entity) {
    return common::fail("主包 " + main->code + " 必须是独立法人 A 类主体");
  }

  const Decimal contract = dec2(request.contract_gross_amount);
  // Capacity is compared net of tax: 1,090,000 gross at 0.09 is 1,090,000 / 1.09 = 1,000,000 net.
  const Decimal net = money::cents(contract / (money::kOne + money::exact(rate)));
  // Floored at 0, so a limit of 500 with 600 recognized leaves no room instead of -100.
  const Decimal room = dec2(std::fmax(main->annual_capacity_limit - main->current_recognized_revenue, 0.0));
  // A contract that fills the room exactly is accepted.
  if (net > room) {
    return common::fail("主包 " + main->code + " 容量不足：需要不含税 " + money::fixed2(net) + " 元，剩余 " +
                        money::fixed2(room) + " 元");
  }

  // Has to precede the sum, which converts each amount and counts on it being finite, positive and
  // holdable.
  QORV_RETURN_IF_ERROR(validate_packages(request.sub_projects));

  Decimal total = money::kZero;
  for (const SubProjectInput& package : request.sub_projects) {
    const std::optional<Decimal> sum = total.checked_add(dec2(package.total_amount_gross));
    // Each package is holdable, but enough of them can add up past the range.
    if (!sum) return common::fail("子项目计划合计超出可计算范围，超过总包合同 " + money::fixed2(contract) + " 元");
    total = *sum;
  }
  // Packages may add up to less than the contract or match it exactly; an empty list totals zero
  // and passes.
  if (total > contract) {
    return common::fail("子项目计划合计 " + money::fixed2(total) + " 元超过总包合同 " + money::fixed2(contract) +
                        " 元");
  }
  return common::Status::Ok();
}

}  // namespace

std::optional<CalendarDate> parse_calendar_date(std::string_view text) {
  // The length test comes first, so every index used below is inside the text.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!is_digit(text[i])) return std::nullopt;
  }
  CalendarDate date{digits(text, 0, 4), digits(text, 5, 2), digits(text, 8, 2)};
  if (date.month < 1 || date.month > 12) return std::nullopt;
  // The month was checked just above, which days_in_month needs. For "2023-02-29" the limit is 28,
  // so the result is nullopt.
  if (date.day < 1 || date.day > days_in_month(date.year, date.month)) return std::nullopt;
  return date;
}

// The result points into the vector and dies with it or with a reallocation; the caller does not
// own it.
const domain::InternalEntity* find_entity_by_code(const std::vector<domain::InternalEntity>& entities,
                                                  std::string_view code) {
  for (const domain::InternalEntity& entity : entities) {
    if (entity.code == code) return &entity;
  }
  return nullptr;
}

bool decimal_can_hold(double amount) {
  if (!std::isfinite(amount)) return false;
  // A non-zero amount that converts to zero was lost, so 1e-40 is refused, while a true 0 is held.
  return amount == 0 || !Decimal::from_double(amount).is_zero();
}

// Wraps the whole rule chain so that a DecimalError from the arithmetic becomes a failed Status
// for the caller.
common::Status NewProjectPlanRequest::validate(const std::vector<domain::InternalEntity>& entities) const {
  try {
    return validate_request(*this, entities);
  } catch (const DecimalError&) {
    // Unreachable for amounts that passed the range checks; never let it out.
    return common::fail("金额超出精确小数范围，无法校验");
  }
}

}  // namespace planner
