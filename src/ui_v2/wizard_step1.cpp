// Step 1 of the project builder: the contract's basic data and the contract
// import card.
#include <imgui.h>

#include "ui_style/text_roles.h"
#include "ui_style/widgets.h"
#include "ui_v2/kit.h"
#include "ui_v2/wizard_parts.h"

namespace ui_v2 {

namespace ext = ui_style::ext;
namespace role = ui_style::role;
using ui_style::shade;

// The result collects the edits of this frame and stays false on an untouched form.
// wizard_step_basic passes it on once both cards are drawn.
bool wizard_basic_form(QorvTaxPlannerApp& app) {
  v2_section("工程合同基本信息", "主包立项");
  note("请录入工程合同权威基础信息。计税证据与专业拆分在后续步骤填报。");
  ext::space(10.0f);
  bool changed = false;
  begin_form_grid("basic_grid",
                  grid_label_width({"工程项目名称", "项目立项/备案编号", "合同含税总额 (万元)", "主包接单签约法人"}),
                  14.0f);
  v2_grid_row("工程项目名称");
  // The compound assignment still runs its right side when changed is already true, so the field
  // is drawn in that case too; a short-circuiting || would skip it.
  changed |= ext::input_text("工程项目名称", app.project_name);
  v2_grid_row("项目立项/备案编号");
  changed |= ext::input_text("项目立项/备案编号", app.project_code);
  v2_grid_row("合同含税总额 (万元)", 26.0f);
  changed |=
      drag_value("合同含税总额 (万元)", app.contract_amount_wan, 25.0f, 0.0, 1000000.0, "%.2f 万元", -1.0f, 26.0f);
  v2_grid_row("主包接单签约法人");
  combo("main_contractor", "主包接单签约法人", app.main_contractor_code, -1.0f, [&] {
    for (std::size_t i : app::main_contractor_candidates(app.entities)) {
      const app::InternalEntity& e = app.entities[i];
      // The id is the index in app.entities rather than the place among the candidates, which
      // keeps entries apart even when their texts are equal.
      ImGui::PushID(static_cast<int>(i));
      if (combo_entry(app::entity_option_text(e), e.code == app.main_contractor_code)) {
        // The contract stores the entity's code, not its index; the same code serves as the closed
        // box's preview.
        app.main_contractor_code = e.code;
        changed = true;
      }
      ImGui::PopID();
    }
  });
  end_form_grid();
  return changed;
}

void wizard_basic_import(QorvTaxPlannerApp& app) {
  v2_section("智能合同导入与 AI 解析", "支持 PDF/Word");
  note("支持自动提取工程名、主包、含税金额及四类专业子项目工作包。");
  ext::space(10.0f);
  ButtonLook browse;
  browse.min_width = -1.0f;
  browse.height = 36.0f;
  if (look_button("浏览并选择合同文件 (PDF / DOC / DOCX)", browse)) app.trigger_import_contract_dialog();
  ext::space(8.0f);
  // The checkbox works on a local copy, so a click reaches the app through set_ai_send_consent and
  // not by a direct write.
  bool consent = app.ai_send_consent;
  if (ext::checkbox("授权向所选 AI 端点发送合同正文进行智能识别（涉及外发）", consent)) {
    app::set_ai_send_consent(app, consent);
  }
  ext::space(6.0f);
  if (const auto status = app::import_status_texts(app)) {
    begin_v2_inset();
    ext::text_wrapped(status->title, shade(kHeading), role::body_bold);
    ext::text_wrapped(status->detail, shade(kSecondary), role::small);
    end_v2_inset();
  } else {
    note("提示: 未勾选授权时仅调用本机离线提取算子，绝不连接任何外部大模型。");
  }
  ext::space(8.0f);
  note("合规提醒: 仅限 A01-A11 共10家独立法人资格公司作为工程总承包签约方。非独立分支（如 A04）已被算法硬性排除。");
}

void wizard_step_basic(QorvTaxPlannerApp& app) {
  bool changed = false;
  // The card bodies run inside this call and write changed by reference, so finish_wizard_edit
  // must come after it. It is called on unchanged frames too, with false.
  v2_card_columns("v2_wizard_basic_height",
                  {[&] { changed = wizard_basic_form(app); }, [&] { wizard_basic_import(app); }});
  app::finish_wizard_edit(app, changed);
}

}  // namespace ui_v2
