// Step 2 of the project builder: the VAT method with the simplified-tax
// gate, the tax evidence, the planning objective and the request options.
#include <imgui.h>

#include "planner/eligibility.h"
#include "ui_style/text_roles.h"
#include "ui_style/widgets.h"
#include "ui_v2/kit.h"
#include "ui_v2/wizard_parts.h"

namespace ui_v2 {

namespace ext = ui_style::ext;
namespace role = ui_style::role;
using ui_style::shade;

namespace {

// A selectable of a wrapping row that sets `target` to `value`.
template <class T>
bool choice(std::string_view text, T& target, T value) {
  // The comparison is exact: a VAT rate equal to neither constant leaves both choices unmarked.
  // When the selectable fires on the value already held, the result is still true and the caller
  // counts a change.
  if (!ext::selectable(text, target == value)) return false;
  target = value;
  return true;
}

}  // namespace

bool wizard_tax_qualifications(QorvTaxPlannerApp& app) {
  app::TaxEvidenceInput& ev = app.tax_evidence;
  bool changed = false;
  v2_section("计税方式与简易资格核验", "法定准入");
  // Eligibility is taken before the evidence fields below are drawn. A date or basis entered in
  // this frame therefore enables or disables the simplified choice on the next one.
  const bool eligible = planner::assess_simplified_tax(ev).is_eligible();
  ext::begin_region(ext::Flow::Wrap, 0.0f, 24.0f);
  changed |= choice("一般计税 9%", app.main_vat_rate, app::kGeneralVatRate);
  // Disabling only blocks a new choice. A simplified rate picked earlier is not reset here when
  // the evidence stops qualifying; the step body handles that through finish_tax_step. The push
  // needs its pop, or the widgets below would be disabled as well.
  ext::push_disabled(!eligible);
  changed |= choice("简易计税 3% (需人工核准)", app.main_vat_rate, app::kSimplifiedVatRate);
  ext::pop_disabled();
  ext::end_region();
  ext::space(10.0f);
  begin_form_grid("qualification_grid", grid_label_width({"合同签订日期", "简易资格法定事由", "资格证明文件索引"}),
                  12.0f);
  changed |= optional_text("合同签订日期", ev.contract_signed_date);
  v2_grid_row("简易资格法定事由");
  combo("simplified_basis", "简易资格法定事由", app::simplified_basis_closed_text(ev.simplified_basis), -1.0f, [&] {
    for (app::SimplifiedTaxBasis basis : app::kSimplifiedBases) {
      // The enum's value is the id, so an entry keeps its identity whatever its place in
      // kSimplifiedBases.
      ImGui::PushID(static_cast<int>(basis));
      if (combo_entry(app::simplified_basis_list_text(basis), ev.simplified_basis == basis)) {
        ev.simplified_basis = basis;
        changed = true;
      }
      ImGui::PopID();
    }
  });
  changed |= optional_text("资格证明文件索引", ev.qualification_evidence_ref);
  end_form_grid();
  ext::space(8.0f);
  changed |= ext::checkbox("具有 2026-01-01 前实际适用简易计税的历史凭证支持", ev.pre2026_already_applied_simplified);
  changed |= ext::checkbox("经办财税责任人已人工确认签约日期、适用资格与审计证据", ev.manually_confirmed);
  ext::space(6.0f);
  begin_v2_inset();
  // This reads ev after the fields above have written to it, so the line already reflects this
  // frame's edits, one frame ahead of the disabled state of the simplified choice.
  ext::text_wrapped(app::simplified_gate_line(ev), shade(kHeading), role::small);
  end_v2_inset();
  return changed;
}

bool wizard_tax_period_controls(QorvTaxPlannerApp& app) {
  app::TaxEvidenceInput& ev = app.tax_evidence;
  bool changed = false;
  v2_section("期间凭证、异地预缴与筹划目标", "风控约束");
  label("全域筹划求解目标", 13.0f, kSecondary);
  ext::begin_region(ext::Flow::Wrap, 0.0f, 24.0f);
  for (app::PlanningObjective objective : app::kWizardObjectives) {
    // The selectables share app.objective as their target, so picking one unmarks the former
    // choice without further code.
    changed |= choice(app::objective_wizard_text(objective), app.objective, objective);
  }
  ext::end_region();
  ext::space(8.0f);
  changed |= ext::checkbox("跨市/跨省跨区施工（依实际扣减分包款核验预缴）", app.is_cross_region);
  changed |= ext::checkbox("严格排除非独立法人分支机构（如 A04）", app.exclude_non_independent_branch);
  changed |= ext::checkbox("优先集中往来核心主体承接", app.prioritize_hub_entities);
  ext::space(8.0f);
  begin_form_grid("period_grid",
                  grid_label_width({"税款所属期 YYYY-MM", "分包付款凭证索引", "当期含税价款", "当期已付分包款",
                                    "预缴实缴金额", "完税凭证编号"}),
                  10.0f);
  // These evidence fields write straight into app.tax_evidence, the same struct the qualifications
  // card edits and assesses.
  changed |= optional_text("税款所属期 YYYY-MM", ev.tax_period);
  changed |= optional_text("分包付款凭证索引", ev.subcontract_evidence_ref);
  changed |= optional_amount("当期含税价款", ev.period_gross_receipts);
  changed |= optional_amount("当期已付分包款", ev.qualifying_subcontract_paid_gross);
  changed |= optional_amount("预缴实缴金额", ev.prepayment_paid_gross);
  changed |= optional_text("完税凭证编号", ev.prepayment_voucher_ref);
  end_form_grid();
  ext::space(8.0f);
  changed |= ext::checkbox("已人工核验当期价款、完税凭证及分包发票证据", ev.amount_evidence_confirmed);
  note("注意: 凭证缺失的款项仅按模拟值列报，不得作为正式扣税证据。");
  return changed;
}

void wizard_step_tax(QorvTaxPlannerApp& app) {
  bool changed = false;
  // Both bodies add to one flag with |=. If a date changes in the left card and nothing in the
  // right, true | false stays true; a plain assignment in the second body would lose the edit.
  v2_card_columns("v2_wizard_tax_height", {[&] { changed |= wizard_tax_qualifications(app); },
                                           [&] { changed |= wizard_tax_period_controls(app); }});
  // One call after both cards covers the edits of the whole step, so two changes in a frame do not
  // cause two separate passes.
  app::finish_tax_step(app, changed);
}

}  // namespace ui_v2
