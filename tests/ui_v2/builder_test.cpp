// The project builder drawn headless over a real provisioned database with
// the real engine and Pareto search: what each step shows in its states, and
// what clicks, ticks and keystrokes do to the sandbox and the plan. The
// recalculations are counted around the real planning service.
//
// [SECTION] Frame and navigation
// [SECTION] Step 1
// [SECTION] Step 2
// [SECTION] Step 3
// [SECTION] Step 4
#include "ui_v2/builder_v2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "main/shell/wizard_actions.h"
#include "support/gui_harness.h"
#include "support/wizard_fixture.h"
#include "ui_style/palette.h"
#include "ui_v2/wizard_parts.h"

namespace app::testing {
namespace {

namespace ext = ui_style::ext;

// One width on each side of 840, where the cards change between side by side and stacked.
constexpr float kWide = 1100.0f;
constexpr float kNarrow = 800.0f;

// Draws the builder into a headless window and plays mouse and keyboard input against it. Checks
// read what the last frame recorded in gui.widgets, so after changing the app a test has to draw
// again before it looks. The number of recalculations tells whether an action touched the plan or
// only the view.
class BuilderTest : public ::testing::Test, public CountedPlanning {
 protected:
  // ACTIVE_LIGHT is global and one test here switches it, so each test starts from the dark
  // palette. The design system is configured after the flag is set, so that it follows the flag.
  // The display is large enough for the 1760-point window to fit without scrolling.
  BuilderTest() {
    gui.set_display(ImVec2(1400, 1800));
    ui_style::ACTIVE_LIGHT = false;
    ui_style::configure_design_system();
  }

  std::function<void()> body(float width) {
    return [this, width] {
      GuiHarness::window(
          width + 32.0f, [&] { ui_v2::builder_v2(app(), width); }, 1760.0f);
    };
  }
  // A few frames, so the equal heights settle.
  void draw(float width = kWide, int frames = 3) {
    for (int i = 0; i < frames; ++i) gui.frame(body(width));
  }
  bool click(WidgetKind kind, std::string_view text, float width = kWide) { return gui.click(kind, text, body(width)); }
  // One frame with a character typed into the active field.
  void type(char c, float width = kWide) {
    // ImGui drops unread characters at the end of a frame, so the character is queued before the
    // frame that should read it. A field must already be active, usually through an earlier click.
    ImGui::GetIO().AddInputCharacter(static_cast<unsigned>(c));
    gui.frame(body(width));
  }
  // Press and release at `at` over three frames (the click lands in the third).
  void press_at(ImVec2 at, float width = kWide) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    // ImGui sees a click as a change of the button between frames. The first frame has the button
    // up at the new place, so the item is hovered before the press arrives.
    io.MouseDown[0] = false;
    gui.frame(body(width));
    io.MouseDown[0] = true;
    gui.frame(body(width));
    io.MouseDown[0] = false;
    gui.frame(body(width));
    // This is ImGui's position for a missing mouse. Without it the last target would stay hovered
    // in later frames and change what they draw.
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
  }
  // One frame per code point typed into the active field.
  void type_utf8(std::string_view text, float width = kWide) {
    for (std::size_t i = 0; i < text.size();) {
      // Bytes of the form 10xxxxxx continue a character, so n grows until the next lead byte or
      // the end. "甲12" has five bytes and is typed in three frames: three bytes, then one, then
      // one.
      std::size_t n = 1;
      while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
      ImGui::GetIO().AddInputCharactersUTF8(std::string(text.substr(i, n)).c_str());
      gui.frame(body(width));
      i += n;
    }
  }
  // Ctrl+click on the recorded input `name`: a drag value opens its text field.
  bool ctrl_click(std::string_view name, float width = kWide) {
    ImGui::GetIO().KeyCtrl = true;
    const bool found = click(WidgetKind::Input, name, width);
    // Released whether or not the input was found, or the later clicks of the test would be
    // ctrl-clicks too.
    ImGui::GetIO().KeyCtrl = false;
    return found;
  }
  // Presses on the recorded input `name`, moves the mouse `dx` points and
  // releases, a frame for each.
  bool drag(std::string_view name, float dx, float width = kWide) {
    // Needs an earlier draw that recorded the input. If the name is not there, the method returns
    // before it has touched the mouse.
    const auto* w = gui.find(WidgetKind::Input, name);
    if (!w) return false;
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2((w->min.x + w->max.x) * 0.5f, (w->min.y + w->max.y) * 0.5f);
    io.MouseDown[0] = false;
    gui.frame(body(width));
    io.MouseDown[0] = true;
    gui.frame(body(width));
    // The whole distance is covered in one frame, so the value jumps once instead of following
    // small steps.
    io.MousePos.x += dx;
    gui.frame(body(width));
    io.MouseDown[0] = false;
    gui.frame(body(width));
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    return true;
  }
  // Whether any vertex of the last frame has the colour.
  static bool drawn_in(ui_style::Color c) {
    // Compares the packed colour exactly, alpha included. Blended or faded variants of the colour
    // don't count.
    const ImU32 packed = ext::to_u32(c);
    const ImDrawData* data = ImGui::GetDrawData();
    for (int n = 0; data && n < data->CmdListsCount; ++n) {
      for (const ImDrawVert& v : data->CmdLists[n]->VtxBuffer) {
        if (v.col == packed) return true;
      }
    }
    return false;
  }
  bool shows(WidgetKind kind, std::string_view text) const { return gui.find(kind, text) != nullptr; }
  // The rectangles come in drawing order, which the tests rely on when they index them: in step 3
  // that is summary, list, editor.
  std::vector<ImRect> cards() const {
    std::vector<ImRect> out;
    for (const auto& w : gui.widgets)
      if (w.kind == WidgetKind::Card) out.emplace_back(w.min, w.max);
    return out;
  }
  // Keeps the drawing order, so a result can be compared with an expected list as a whole. It
  // collects from the whole frame, so the options of an open list come together with other widgets
  // of the same kind.
  std::vector<std::string> texts(WidgetKind kind) const {
    std::vector<std::string> out;
    for (const auto& w : gui.widgets)
      if (w.kind == kind) out.push_back(w.text);
    return out;
  }

  GuiHarness gui;
};

// [SECTION] Frame and navigation

TEST_F(BuilderTest, EveryStepShowsItsCardsInEveryState) {
  // Step 9 lies past the last one and must show the same cards as step 3, so an index out of range
  // still gives a usable page.
  struct Case {
    std::size_t step;
    std::vector<std::string> titles;
  } steps[] = {
      {0, {"工程合同基本信息", "智能合同导入与 AI 解析"}},
      {1, {"计税方式与简易资格核验", "期间凭证、异地预缴与筹划目标"}},
      {2, {"专业工作包拆解 · 共 4 项", "工作包选择", "工作包 01 参数配置"}},
      {3, {"方案拆解结构总览", "合规硬性校验与沙盘生成"}},
      {9, {"方案拆解结构总览", "合规硬性校验与沙盘生成"}},
  };
  enum class State { Feasible, Demo, ReadOnly };
  // The states build on each other, since the app is not reset between rounds: the read-only round
  // still holds the demonstration data. Their order therefore matters for the single recalculation
  // expected at the end.
  for (State state : {State::Feasible, State::Demo, State::ReadOnly}) {
    if (state == State::Demo) use_demo_data(app());
    if (state == State::ReadOnly) app().db_fault_message = "数据库只读";
    for (const Case& c : steps) {
      for (float width : {kWide, kNarrow}) {
        app().wizard_step = c.step;
        draw(width);
        for (const std::string& title : c.titles) {
          EXPECT_TRUE(shows(WidgetKind::Label, title)) << title << " step " << c.step << " width " << width;
        }
        EXPECT_EQ(shows(WidgetKind::Label, "第 1 步 / 共 4 步"), c.step == 0) << c.step;
        EXPECT_EQ(shows(WidgetKind::Button, "← 上一步"), c.step > 0) << c.step;
        EXPECT_EQ(shows(WidgetKind::Button, "下一步 →"), c.step < 3) << c.step;
        EXPECT_EQ(shows(WidgetKind::Label, "核验无误后在上方点击「生成模拟方案」"), c.step >= 3) << c.step;
      }
    }
  }
  // Drawing alone never recalculates: only the demonstration data did.
  EXPECT_EQ(recalculations, 1);
}

TEST_F(BuilderTest, TabsAndStepButtonsChangeOnlyTheStep) {
  app().wizard_step = 0;
  draw();
  // A copy by value, so the comparison at the end notices any change in the plan's content and not
  // just a replaced plan.
  const auto plan = app().current_plan;
  ASSERT_TRUE(click(WidgetKind::Button, "下一步 →"));
  EXPECT_EQ(app().wizard_step, 1u);
  draw();
  ASSERT_TRUE(click(WidgetKind::Button, "下一步 →"));
  draw();
  ASSERT_TRUE(click(WidgetKind::Button, "下一步 →"));
  EXPECT_EQ(app().wizard_step, 3u);
  draw();
  EXPECT_FALSE(shows(WidgetKind::Button, "下一步 →"));
  ASSERT_TRUE(click(WidgetKind::Button, "← 上一步"));
  EXPECT_EQ(app().wizard_step, 2u);
  draw();
  ASSERT_TRUE(click(WidgetKind::Button, "1 基本信息"));
  EXPECT_EQ(app().wizard_step, 0u);
  draw();
  ASSERT_TRUE(click(WidgetKind::Button, "4 校验与生成"));
  EXPECT_EQ(app().wizard_step, 3u);
  EXPECT_EQ(recalculations, 0);
  EXPECT_EQ(app().current_plan, plan);
}

// [SECTION] Step 1

TEST_F(BuilderTest, TypingOneCharacterIntoTheNameRecalculatesOnceInThatFrame) {
  draw();
  ASSERT_TRUE(click(WidgetKind::Input, "工程项目名称"));
  // Putting the cursor into the field is no edit and must not recalculate.
  EXPECT_EQ(recalculations, 0);
  const std::string before = app().project_name;
  type('X');
  EXPECT_EQ(app().project_name, before + "X");
  EXPECT_EQ(recalculations, 1);
  EXPECT_EQ(app().current_plan->project_name, before + "X");
  // One more frame without input shows that the edit is reported once and not again while the
  // field stays active.
  draw(kWide, 1);
  EXPECT_EQ(recalculations, 1);
}

TEST_F(BuilderTest, MainContractorComboOffersOnlyIndependentClassAEntities) {
  draw();
  ASSERT_TRUE(click(WidgetKind::Input, "主包接单签约法人"));
  // The list opens through the click, and this frame records its options.
  draw(kWide, 1);
  std::vector<std::string> expected;
  for (std::size_t i : main_contractor_candidates(app().entities))
    expected.push_back(entity_option_text(app().entities[i]));
  // The fixed count guards the comparison below: if the candidate function returned nothing, two
  // empty lists would be equal. The check for A04 doesn't depend on that function either.
  ASSERT_EQ(expected.size(), 10u);
  EXPECT_EQ(texts(WidgetKind::Selectable), expected);
  for (const std::string& t : texts(WidgetKind::Selectable)) EXPECT_FALSE(t.starts_with("A04")) << t;
  EXPECT_EQ(recalculations, 0);
  ASSERT_TRUE(click(WidgetKind::Selectable, expected[2]));
  EXPECT_EQ(app().main_contractor_code, "A03");
  EXPECT_EQ(recalculations, 1);
  EXPECT_EQ(app().current_plan->main_contractor_code, "A03");
}

TEST_F(BuilderTest, WithoutEntitiesTheComboOpensEmptyAndKeepsTheCode) {
  // Not signed in: no database, no entities.
  QorvTaxPlannerApp& a = fixture.h.app();
  a.main_contractor_code = "Z99";
  // body() goes through app(), so this test needs a frame function of its own to draw the app
  // taken directly from the fixture.
  auto frame = [&] {
    GuiHarness::window(
        kWide + 32.0f, [&] { ui_v2::builder_v2(a, kWide); }, 1760.0f);
  };
  gui.frame(frame);
  gui.frame(frame);
  EXPECT_TRUE(shows(WidgetKind::Label, "Z99"));
  ASSERT_TRUE(gui.click(WidgetKind::Input, "主包接单签约法人", frame));
  gui.frame(frame);
  EXPECT_EQ(gui.count(WidgetKind::Selectable), 0u);
  EXPECT_EQ(a.main_contractor_code, "Z99");
  EXPECT_TRUE(shows(WidgetKind::Label, "Z99"));
}

// The limit itself counts as wide: 840 gives two cards with the same top and height. At 839 the
// second card starts 14 points below the end of the first.
TEST_F(BuilderTest, BasicCardsSideBySideFrom840) {
  struct Case {
    float width;
    bool side_by_side;
  } cases[] = {{840.0f, true}, {839.0f, false}, {kWide, true}};
  for (const Case& c : cases) {
    draw(c.width);
    const std::vector<ImRect> r = cards();
    ASSERT_EQ(r.size(), 2u) << c.width;
    if (c.side_by_side) {
      EXPECT_NEAR(r[0].Min.y, r[1].Min.y, 0.5f) << c.width;
      EXPECT_NEAR(r[0].GetHeight(), r[1].GetHeight(), 0.5f) << c.width;
    } else {
      EXPECT_NEAR(r[1].Min.y, r[0].Max.y + 14.0f, 1.0f) << c.width;
    }
  }
}

TEST_F(BuilderTest, BrowseOpensThePickerAndTheAppliedReadingShowsInTheStatusBox) {
  // The picker is replaced by one that returns a path straight away, so no system dialog opens
  // during the test.
  fixture.h.services.pick_contract_file = [] { return std::optional<std::string>("/tmp/合同.pdf"); };
  fixture.h.services.read_contract_baseline = fake_contract_reading;
  draw();
  EXPECT_TRUE(shows(WidgetKind::Label, "提示: 未勾选授权时仅调用本机离线提取算子，绝不连接任何外部大模型。"));
  ASSERT_TRUE(click(WidgetKind::Button, "浏览并选择合同文件 (PDF / DOC / DOCX)"));
  EXPECT_TRUE(app().contract_picker_rx.has_value());
  EXPECT_EQ(app().status_message, "已打开系统文件选择器（支持 PDF / DOC / DOCX 格式合同）...");
  EXPECT_EQ(recalculations, 0);
  // The picker answers, the frame loop starts the import, the job reads.
  fixture.h.spawner->run_all();
  // Each background answer is taken over by begin_frame() and not by the job itself. The first
  // call receives the path and starts the import, the second applies the reading to the sandbox.
  // Leaving out either one would stop the chain halfway.
  app().begin_frame({});
  EXPECT_TRUE(app().contract_import_busy);
  fixture.h.spawner->run_all();
  app().begin_frame({});
  EXPECT_EQ(app().project_name, "导入项目");
  draw();
  EXPECT_TRUE(shows(WidgetKind::Label, "已导入: 合同.pdf"));
  EXPECT_TRUE(shows(WidgetKind::Label, "正文提取: 1234 字符 | 状态: 已建立基线"));
  EXPECT_FALSE(shows(WidgetKind::Label, "提示: 未勾选授权时仅调用本机离线提取算子，绝不连接任何外部大模型。"));
}

// Ticking the box alone queues nothing. The import is started but run_all() is not called, so the
// job is still under way when the box is cleared. Clearing it must end both the busy flag and the
// job, without a recalculation.
TEST_F(BuilderTest, UntickingTheConsentCancelsTheRunningImport) {
  const char* consent = "授权向所选 AI 端点发送合同正文进行智能识别（涉及外发）";
  draw();
  ASSERT_TRUE(click(WidgetKind::Checkbox, consent));
  EXPECT_TRUE(app().ai_send_consent);
  EXPECT_EQ(fixture.h.spawner->pending(), 0u);
  app().import_contract_from_path("/tmp/合同.pdf");
  ASSERT_TRUE(app().contract_import_busy && app().jobs_running());
  ASSERT_TRUE(click(WidgetKind::Checkbox, consent));
  EXPECT_FALSE(app().ai_send_consent);
  EXPECT_FALSE(app().contract_import_busy);
  EXPECT_FALSE(app().jobs_running());
  EXPECT_EQ(recalculations, 0);
}

TEST_F(BuilderTest, ContractAmountStopsAtZeroAndTheRequestKeepsItsFloor) {
  app().contract_amount_wan = 0.5;
  draw();
  ASSERT_TRUE(drag("合同含税总额 (万元)", -40.0f));
  // The sandbox keeps the zero the user dragged to, while the request raises it to 10,000 yuan,
  // which is 1 万. The two values differ on purpose here, so a check on one says nothing about the
  // other.
  EXPECT_EQ(app().contract_amount_wan, 0.0);
  EXPECT_GE(recalculations, 1);
  EXPECT_EQ(app().build_request().contract_gross_amount, 10000.0);
  app().contract_amount_wan = 999990.0;
  // Half a second, so the next press is no double click (which types instead).
  draw(kWide, 30);
  ASSERT_TRUE(drag("合同含税总额 (万元)", 40.0f));
  // The start value was 10 short of the upper limit, so the drag runs into it and stops exactly
  // there.
  EXPECT_EQ(app().contract_amount_wan, 1000000.0);
}

// [SECTION] Step 2

TaxEvidenceInput eligible_evidence() {
  // Evidence that opens the gate for the simplified rate: a signing date, a reference, a ground
  // and the manual confirmation. The test below starts without the date and finds the rate locked,
  // then withdraws the confirmation and loses the rate again.
  TaxEvidenceInput ev;
  ev.contract_signed_date = "2026-03-01";
  ev.qualification_evidence_ref = "ZG-01";
  ev.manually_confirmed = true;
  ev.simplified_basis = SimplifiedTaxBasis::LaborOnly;
  return ev;
}

TEST_F(BuilderTest, SimplifiedRateOnlyWhileTheGateAllowsIt) {
  const char* simplified = "简易计税 3% (需人工核准)";
  app().wizard_step = 1;
  draw();
  EXPECT_TRUE(shows(WidgetKind::Label, "资格评估结果: 待人工确认：缺合同签订日期"));
  ASSERT_NE(gui.find(WidgetKind::Selectable, simplified), nullptr);
  EXPECT_FALSE(gui.find(WidgetKind::Selectable, simplified)->enabled);
  EXPECT_TRUE(gui.find(WidgetKind::Selectable, "一般计税 9%")->selected);
  // click() reports that the option was found, not that it reacted. The unchanged rate and the
  // count of zero are what show that the disabled option ignored the click.
  ASSERT_TRUE(click(WidgetKind::Selectable, simplified));
  EXPECT_EQ(app().main_vat_rate, 0.09);
  EXPECT_EQ(recalculations, 0);

  app().tax_evidence = eligible_evidence();
  draw();
  EXPECT_TRUE(gui.find(WidgetKind::Selectable, simplified)->enabled);
  EXPECT_TRUE(shows(WidgetKind::Label, "资格评估结果: 已具资格（仍须申报复核）：清包工经审核选择适用简易"));
  ASSERT_TRUE(click(WidgetKind::Selectable, simplified));
  EXPECT_EQ(app().main_vat_rate, 0.03);
  EXPECT_EQ(recalculations, 1);

  // Withdrawing the confirmation falls back to 9 % in the same frame.
  app().status_message = "之前";
  ASSERT_TRUE(click(WidgetKind::Checkbox, "经办财税责任人已人工确认签约日期、适用资格与审计证据"));
  EXPECT_FALSE(app().tax_evidence.manually_confirmed);
  EXPECT_EQ(app().main_vat_rate, 0.09);
  EXPECT_EQ(app().status_message, kSimplifiedFallbackStatus);
  // Unticking the box and falling back to 9 % together cost one recalculation: the first came from
  // choosing the simplified rate, the second from here.
  EXPECT_EQ(recalculations, 2);
  EXPECT_EQ(app().build_request().main_vat_rate, 0.09);
}

// A rate of 6 % matches neither option, so neither may appear chosen. Marking the nearer one would
// show a method the sandbox does not hold.
TEST_F(BuilderTest, ARateFromElsewhereSelectsNeitherMethod) {
  app().wizard_step = 1;
  app().main_vat_rate = 0.06;
  draw();
  EXPECT_FALSE(gui.find(WidgetKind::Selectable, "一般计税 9%")->selected);
  EXPECT_FALSE(gui.find(WidgetKind::Selectable, "简易计税 3% (需人工核准)")->selected);
}

TEST_F(BuilderTest, EvidenceEditsRecalculateOnce) {
  app().wizard_step = 1;
  // With an amount present the box starts ticked, so the click below clears it, and the amount
  // becomes absent rather than zero.
  app().tax_evidence.period_gross_receipts = 5000.0;
  draw();
  // The three amounts each have their box; the first is the receipts'.
  ASSERT_TRUE(click(WidgetKind::Checkbox, "有凭证"));
  EXPECT_FALSE(app().tax_evidence.period_gross_receipts.has_value());
  EXPECT_EQ(recalculations, 1);
  ASSERT_TRUE(click(WidgetKind::Selectable, "税负最低"));
  EXPECT_EQ(app().objective, PlanningObjective::TaxMin);
  EXPECT_EQ(recalculations, 2);
  ASSERT_TRUE(click(WidgetKind::Input, "简易资格法定事由"));
  draw(kWide, 1);
  // The list offers the four grounds in order, two in other words than the closed box.
  const std::vector<std::string> offered = texts(WidgetKind::Selectable);
  const std::vector<std::string> grounds = {"未选择事由", "清包工（需举证）", "甲供工程（新立项不可仅凭甲供）",
                                            "2026年前过渡"};
  // The page's own options, such as the rates and the objectives, are recorded as Selectable too.
  // The search therefore looks for the four grounds as an unbroken run anywhere in the list.
  EXPECT_NE(std::search(offered.begin(), offered.end(), grounds.begin(), grounds.end()), offered.end());
  ASSERT_TRUE(click(WidgetKind::Selectable, "清包工（需举证）"));
  EXPECT_EQ(app().tax_evidence.simplified_basis, SimplifiedTaxBasis::LaborOnly);
  EXPECT_EQ(recalculations, 3);
  draw();
  EXPECT_TRUE(shows(WidgetKind::Label, "清包工（需证据）"));
}

// [SECTION] Step 3

TEST(PackageLayoutTest, SideBySideFrom840) {
  struct Case {
    float available;
    bool side;
    float list;
    float editor;
  } cases[] = {
      {846.0f, true, 302.4f, 840.0f - 302.4f - 16.0f},
      {845.9f, false, 845.9f, 845.9f},
      {700.0f, false, 700.0f, 700.0f},
      {1106.0f, true, 396.0f, 1100.0f - 396.0f - 16.0f},
      {2006.0f, true, 520.0f, 2000.0f - 520.0f - 16.0f},
  };
  for (const Case& c : cases) {
    const ui_v2::PackageLayout l = ui_v2::package_layout(c.available);
    EXPECT_EQ(l.side_by_side, c.side) << c.available;
    EXPECT_NEAR(l.list_width, c.list, 0.01f) << c.available;
    EXPECT_NEAR(l.editor_width, c.editor, 0.01f) << c.available;
    if (c.side) {
      EXPECT_NEAR(l.editor_offset, c.list + 16.0f, 0.01f) << c.available;
    }
  }
}

TEST_F(BuilderTest, PackageListAndEditorStandSideBySideWithEqualHeights) {
  app().wizard_step = 2;
  draw(kWide, 4);
  std::vector<ImRect> r = cards();
  ASSERT_EQ(r.size(), 3u);  // summary, list, editor
  EXPECT_NEAR(r[1].Min.y, r[2].Min.y, 0.5f);
  EXPECT_NEAR(r[1].GetHeight(), r[2].GetHeight(), 0.5f);
  EXPECT_NEAR(r[2].Min.x - r[1].Max.x, 16.0f, 1.0f);
  draw(kNarrow, 2);
  r = cards();
  ASSERT_EQ(r.size(), 3u);
  // In the narrow layout the editor follows the list after the usual 14-point gap, instead of
  // standing beside it.
  EXPECT_NEAR(r[2].Min.y, r[1].Max.y + 14.0f, 1.0f);
  EXPECT_TRUE(shows(WidgetKind::Label, "子项合计: 4,920.00 万 | 合同总额: 5,600.00 万"));
  EXPECT_TRUE(shows(WidgetKind::Badge, "待核对"));
  // The gap is the contract total less the packages: 5,600 - 4,920 = 680.
  EXPECT_TRUE(shows(WidgetKind::Label, "存在未拆分差额 680.00 万（需人工核对）"));
}

// Scrolled out of sight, the package list measured its skipped rows: in the
// stacked layout its card collapsed and the editor jumped up.
TEST_F(BuilderTest, PackageListKeepsItsHeightWhileScrolledOutOfSight) {
  app().wizard_step = 2;
  float scroll = 0.0f;
  // Puts the page into a child window only 360 points high, so that it has to scroll. The usual
  // body() shows the whole page and would never skip a row.
  const auto frame = [&] {
    gui.frame([&] {
      GuiHarness::window(
          kNarrow + 64.0f,
          [&] {
            ImGui::BeginChild("page", ImVec2(kNarrow + 32.0f, 360.0f), false);
            // Set again in each frame. The 1.0e6 used below is far beyond the content, and ImGui
            // limits it to the last scroll position, so the test need not know the page's height.
            ImGui::SetScrollY(scroll);
            ext::begin_region(ext::Flow::Column, kNarrow);
            ui_v2::builder_v2(app(), kNarrow);
            ext::end_region();
            ImGui::EndChild();
          },
          1760.0f);
    });
  };
  const auto distance = [&] {
    const auto* list = gui.find(WidgetKind::Label, "工作包选择");
    const auto* editor = gui.find(WidgetKind::Label, "工作包 01 参数配置");
    // A missing label gives -1, which fails the check that the settled distance is above 200.
    return list && editor ? editor->min.y - list->min.y : -1.0f;
  };
  const std::string first_row = package_row_title(0, app().sub_projects[0]);
  for (int i = 0; i < 4; ++i) frame();
  const float settled = distance();
  ASSERT_GT(settled, 200.0f);
  // Scrolls to the end and back to the top. Every frame on the way is checked, because a height
  // that is wrong for a single frame would already make the page jump.
  for (float to : {1.0e6f, 0.0f}) {
    scroll = to;
    for (int i = 0; i < 4; ++i) {
      frame();
      EXPECT_NEAR(distance(), settled, 0.5f) << "scrolled to " << to << ", frame " << i;
    }
    // At the bottom the list's rows are out of sight and skipped.
    EXPECT_EQ(shows(WidgetKind::Selectable, first_row), to == 0.0f);
  }
}

// The labels a package row draws after its title: its category, its amount.
std::vector<RecordedWidget> row_lines(const GuiHarness& gui, std::string_view title) {
  std::vector<RecordedWidget> out;
  // Set at the end of the loop body, so collecting starts with the widget after the title. The two
  // labels that follow are taken in drawing order, and the result is shorter than two if the title
  // was not drawn.
  bool after = false;
  for (const RecordedWidget& w : gui.widgets) {
    if (after && w.kind == WidgetKind::Label && out.size() < 2) out.push_back(w);
    after = after || (w.kind == WidgetKind::Selectable && w.text == title);
  }
  return out;
}

// The smallest rectangle holding every vertex of the last frame in `c`.
ImRect extent_of_colour(ui_style::Color c) {
  const ImU32 packed = ext::to_u32(c);
  // Starts inside out, so the first vertex sets all four sides. If the colour was not drawn it
  // stays that way, with a minimum of FLT_MAX, and the caller's comparisons fail as they should.
  ImRect out(ImVec2(FLT_MAX, FLT_MAX), ImVec2(-FLT_MAX, -FLT_MAX));
  const ImDrawData* data = ImGui::GetDrawData();
  for (int n = 0; data && n < data->CmdListsCount; ++n) {
    for (const ImDrawVert& v : data->CmdLists[n]->VtxBuffer) {
      if (v.col == packed) out.Add(v.pos);
    }
  }
  return out;
}

// A package row reacted only on its title line: clicks on its category or
// its amount did nothing, and only the title showed the hover fill.
TEST_F(BuilderTest, TheWholeFramedPackageRowReactsAndShowsItsHover) {
  app().wizard_step = 2;
  const struct {
    std::size_t row;
    std::size_t line;  // 0: the category, 1: the amount
  } clicks[] = {{1, 0}, {2, 1}, {3, 0}, {0, 1}};
  for (const auto& c : clicks) {
    draw();
    const std::string title = package_row_title(c.row, app().sub_projects[c.row]);
    const std::vector<RecordedWidget> lines = row_lines(gui, title);
    ASSERT_EQ(lines.size(), 2u) << title;
    // Refers to the copied list and not to the recording, so it stays valid while press_at() draws
    // its three frames.
    const RecordedWidget& at = lines[c.line];
    press_at(ImVec2((at.min.x + at.max.x) * 0.5f, (at.min.y + at.max.y) * 0.5f));
    EXPECT_EQ(app().selected_package_index, c.row) << title << ", line " << c.line;
  }
  EXPECT_EQ(recalculations, 0);

  // The pointer on the amount of a row that is not selected: the fill
  // covers the row from its title to its amount.
  const ui_style::Color hover = ui_style::shade(ui_style::HOVER_FILL);
  draw();
  const std::string title = package_row_title(2, app().sub_projects[2]);
  const RecordedWidget* label = gui.find(WidgetKind::Selectable, title);
  ASSERT_NE(label, nullptr);
  ASSERT_FALSE(label->selected);
  const RecordedWidget amount = row_lines(gui, title)[1];
  ImGui::GetIO().MousePos = ImVec2((amount.min.x + amount.max.x) * 0.5f, (amount.min.y + amount.max.y) * 0.5f);
  draw();
  const ImRect fill = extent_of_colour(hover);
  ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
  // The fill has to reach past the text on all four sides. A fill behind the title alone would end
  // above the amount.
  EXPECT_LT(fill.Min.y, label->min.y);
  EXPECT_GT(fill.Max.y, amount.max.y);
  EXPECT_LT(fill.Min.x, label->min.x);
  EXPECT_GT(fill.Max.x, amount.max.x);
}

TEST_F(BuilderTest, PackageEditorColoursFollowThePalette) {
  app().wizard_step = 2;
  for (bool light : {false, true}) {
    ui_style::ACTIVE_LIGHT = light;
    // The flag alone is not enough: the design system is configured again after each switch,
    // before anything is drawn.
    ui_style::configure_design_system();
    draw();
    // The remove button's text and the selected row's fill.
    for (const ui_style::ColorPair& pair : {ui_style::ColorPair{ui_style::ERROR, ui_style::rgb(0xAC404F)},
                                            ui_style::ColorPair{ui_style::SELECTED_TAB, ui_style::rgb(0x157068)}}) {
      EXPECT_TRUE(drawn_in(ui_style::pick(pair, light))) << light;
      // The other palette's colour must be absent as well. Without this check a fixed colour that
      // happens to suit one palette could pass in that round.
      EXPECT_FALSE(drawn_in(ui_style::pick(pair, !light))) << light;
    }
  }
  // Put back because the flag is global and outlives this test.
  ui_style::ACTIVE_LIGHT = false;
}

TEST_F(BuilderTest, AddingSelectingAndRemovingPackages) {
  app().wizard_step = 2;
  draw();
  ASSERT_TRUE(click(WidgetKind::Button, "＋ 新增专业工作包"));
  ASSERT_EQ(app().sub_projects.size(), 5u);
  // The new package is numbered after the four existing ones, selected at once and counted as one
  // recalculation.
  EXPECT_EQ(app().sub_projects[4].id, "SUB-05");
  EXPECT_EQ(app().selected_package_index, 4u);
  EXPECT_EQ(recalculations, 1);
  draw();
  EXPECT_TRUE(shows(WidgetKind::Label, "工作包 05 参数配置"));
  EXPECT_TRUE(gui.find(WidgetKind::Selectable, "05 · 新工作包 5")->selected);

  ASSERT_TRUE(click(WidgetKind::Selectable, package_row_title(2, app().sub_projects[2])));
  EXPECT_EQ(app().selected_package_index, 2u);
  // Choosing another package only changes what the editor shows, so the count stays at one.
  EXPECT_EQ(recalculations, 1);

  ASSERT_TRUE(click(WidgetKind::Button, "移除此工作包"));
  EXPECT_EQ(app().sub_projects.size(), 4u);
  // The index stays at 2 while the list closes up, so the selection passes to the package that
  // followed, SUB-04.
  EXPECT_EQ(app().selected_package_index, 2u);
  EXPECT_EQ(recalculations, 2);
  EXPECT_EQ(app().sub_projects[2].id, "SUB-04");
}

TEST_F(BuilderTest, RemovingTheOnlyPackageLeavesNothingSelected) {
  app().wizard_step = 2;
  app().sub_projects.resize(1);
  // The list was shortened directly and not through the page, so the plan has to be brought up to
  // date by hand.
  app().recalculate_plan();
  draw();
  ASSERT_TRUE(click(WidgetKind::Button, "移除此工作包"));
  EXPECT_TRUE(app().sub_projects.empty());
  // With no packages the index is 0 and points at nothing. Code that uses it has to check for an
  // empty list first, as the page does when it shows the hint below.
  EXPECT_EQ(app().selected_package_index, 0u);
  draw();
  EXPECT_TRUE(shows(WidgetKind::Badge, "尚未选择"));
  EXPECT_TRUE(shows(WidgetKind::Label, "当前还没有工作包，请使用右上方“新增专业工作包”创建。"));
  EXPECT_TRUE(shows(WidgetKind::Label, "专业工作包拆解 · 共 0 项"));
  EXPECT_FALSE(shows(WidgetKind::Button, "移除此工作包"));
}

TEST_F(BuilderTest, CategoryDecidesTheHighDeductionBoxAndTheCandidates) {
  const char* high = "采用一般计税高抵扣模式（专票9%/13%，需核查资质）";
  const std::string section = "指定候选承接法人（默认留空由运筹引擎全局优化）";
  app().wizard_step = 2;
  app().selected_package_index = 1;  // labour
  draw();
  EXPECT_TRUE(shows(WidgetKind::Checkbox, high));
  ASSERT_TRUE(click(WidgetKind::Button, "▸ " + section));
  draw(kWide, 1);
  std::vector<std::string> boxes = texts(WidgetKind::Checkbox);
  // The high-deduction box comes first, followed by the two class-C candidates, so the candidates
  // start at index 1.
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_TRUE(boxes[1].starts_with("C01 · ")) << boxes[1];
  EXPECT_TRUE(boxes[2].starts_with("C02 · ")) << boxes[2];
  EXPECT_EQ(recalculations, 0);
  ASSERT_TRUE(click(WidgetKind::Checkbox, boxes[2]));
  EXPECT_EQ(app().sub_projects[1].preferred_entity_codes, (std::vector<std::string>{"C02"}));
  EXPECT_EQ(recalculations, 1);

  // To material: the box hides, its stored value stays, class B is offered.
  const bool stored = app().sub_projects[1].prefer_high_deduction_mode;
  ASSERT_TRUE(click(WidgetKind::Input, "业务类别"));
  draw(kWide, 1);
  EXPECT_EQ(texts(WidgetKind::Selectable).size(), 4u + 4u);  // list rows and the four categories
  ASSERT_TRUE(click(WidgetKind::Selectable, "大宗材料物资集采 (B类)"));
  EXPECT_EQ(app().sub_projects[1].category, SubProjectCategory::Material);
  EXPECT_EQ(recalculations, 2);
  draw();
  EXPECT_FALSE(shows(WidgetKind::Checkbox, high));
  // The category hides the box but does not clear its value, so changing back would bring the
  // earlier choice with it.
  EXPECT_EQ(app().sub_projects[1].prefer_high_deduction_mode, stored);
  boxes = texts(WidgetKind::Checkbox);
  ASSERT_EQ(boxes.size(), 10u);
  for (const std::string& b : boxes) EXPECT_TRUE(b.starts_with("B")) << b;
  // The class-C code stays in the list without being shown.
  EXPECT_EQ(app().sub_projects[1].preferred_entity_codes, (std::vector<std::string>{"C02"}));
}

// The demonstration sandbox fails validation, so its plan has no package
// summaries; every recalculation moved the editor back to package 01, and
// "1320" typed into package 02 stored 1 万 there and lost "320".
TEST_F(BuilderTest, EditsOfTheDemonstrationPackagesKeepEveryKeystrokeAndDrag) {
  use_demo_data(app());
  // These two conditions are what the test depends on. If the demonstration data ever passed
  // validation, the edits below would no longer run against a plan without summaries.
  ASSERT_TRUE(app().current_plan->validation_error.has_value());
  ASSERT_TRUE(app().current_plan->sub_project_summaries.empty());
  app().wizard_step = 2;
  const std::string first_name = app().sub_projects[0].name;
  const double first_amount = app().sub_projects[0].total_amount_gross;
  struct Case {
    std::size_t row;
    const char* digits;
    const char* typed_name;
  } cases[] = {{1, "1320", "甲12"}, {2, "875", "乙"}, {3, "20469", "丙7号"}};
  for (const Case& c : cases) {
    draw();
    ASSERT_TRUE(click(WidgetKind::Selectable, package_row_title(c.row, app().sub_projects[c.row])));
    draw();
    ASSERT_TRUE(ctrl_click("子项含税金额 (万元)")) << c.row;
    std::string typed;
    for (const char* d = c.digits; *d; ++d) {
      type(*d);
      typed += *d;
      EXPECT_EQ(app().selected_package_index, c.row) << typed;
      // Each digit is stored at once, in yuan. Typing 1320 gives 10,000, then 130,000, then
      // 1,320,000 and finally 13,200,000. If the editor changed package after the first digit, the
      // next check of the index would fail.
      EXPECT_DOUBLE_EQ(app().sub_projects[c.row].total_amount_gross, std::stod(typed) * 10000.0) << typed;
    }
    EXPECT_TRUE(shows(WidgetKind::Label, package_editor_title(c.row)));

    // Into the name, the cursor at its end.
    const std::string name = app().sub_projects[c.row].name;
    const auto* field = gui.find(WidgetKind::Input, "工作包名称");
    ASSERT_NE(field, nullptr);
    // Pressing near the right edge, past the text, places the cursor behind the last character, so
    // the typed text is appended to the name.
    press_at(ImVec2(field->max.x - 4.0f, (field->min.y + field->max.y) * 0.5f));
    type_utf8(c.typed_name);
    EXPECT_EQ(app().sub_projects[c.row].name, name + c.typed_name);

    // A slider keeps following the mouse for the whole drag.
    const auto* slider = gui.find(WidgetKind::Input, "系统内承接比例");
    ASSERT_NE(slider, nullptr);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(slider->min.x + 20.0f, (slider->min.y + slider->max.y) * 0.5f);
    gui.frame(body(kWide));
    std::vector<double> ratios;
    io.MouseDown[0] = true;
    for (int step = 0; step < 3; ++step) {
      gui.frame(body(kWide));
      // The ratio is read before the mouse moves on, so the three values belong to 20, 60 and 100
      // points from the left edge. They must rise strictly: a slider that lost its hold after the
      // first recalculation would repeat its value.
      ratios.push_back(app().sub_projects[c.row].internal_ratio);
      io.MousePos.x += 40.0f;
    }
    io.MouseDown[0] = false;
    gui.frame(body(kWide));
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    EXPECT_LT(ratios[0], ratios[1]) << c.row;
    EXPECT_LT(ratios[1], ratios[2]) << c.row;
    EXPECT_EQ(app().selected_package_index, c.row);
  }
  // Package 01 was never edited, so any difference here means that input for another package ended
  // up in it.
  EXPECT_EQ(app().sub_projects[0].name, first_name);
  EXPECT_EQ(app().sub_projects[0].total_amount_gross, first_amount);

  // A new package keeps the editor although the plan is still invalid.
  draw();
  ASSERT_TRUE(click(WidgetKind::Button, "＋ 新增专业工作包"));
  EXPECT_TRUE(app().current_plan->validation_error.has_value());
  EXPECT_EQ(app().selected_package_index, 4u);
  draw();
  EXPECT_TRUE(shows(WidgetKind::Label, "工作包 05 参数配置"));
}

TEST_F(BuilderTest, AmountDragStoresYuanAndRecalculates) {
  app().wizard_step = 2;
  draw();
  const double before = app().sub_projects[0].total_amount_gross;
  ASSERT_TRUE(drag("子项含税金额 (万元)", 4.0f));
  const double after = app().sub_projects[0].total_amount_gross;
  EXPECT_GT(after, before);
  // 万元 in the editor, yuan in the sandbox: whole 万 steps of the drag.
  EXPECT_NEAR(std::fmod(after - before, 10000.0), 0.0, 1e-3);
  EXPECT_GE(recalculations, 1);
  // The other three packages add up to 27,600,000 yuan and are untouched by the drag. The plan's
  // total must therefore follow the first package's new amount exactly, which shows that the
  // recalculation used the value after the drag.
  EXPECT_EQ(app().current_plan->total_subprojects_gross,
            app().build_request().sub_projects[0].total_amount_gross + 13200000.0 + 5100000.0 + 9300000.0);
}

// [SECTION] Step 4

TEST_F(BuilderTest, ReviewFiguresAndChecksOfTheFeasiblePlan) {
  app().wizard_step = 3;
  draw();
  for (const char* label :
       {"A06 公司", "A类独立法人接单", "5,600.00 万", "基准税率: 9%", "4,920.00 万", "工作包数量: 4 个", "680.00 万",
        "存在未拆分差额", "01. 钢筋、型钢及大宗水泥建材集采包", "内部占比 85% | ", "待人工确认：缺合同签订日期"}) {
    EXPECT_TRUE(shows(WidgetKind::Label, label)) << label;
  }
  EXPECT_TRUE(shows(WidgetKind::Banner, "已通过计算引擎全部硬性校验，主体容量与资质规则守恒通过。"));
  ASSERT_TRUE(click(WidgetKind::Button, "⚡ 生成模拟方案并查看结果 →"));
  // The button recalculates even though a plan is already there, so the results page opens on
  // figures for the current inputs.
  EXPECT_EQ(recalculations, 1);
  EXPECT_EQ(app().page, NavPage::Results);
  EXPECT_EQ(app().results_tab, 0u);
}

// Without a plan the review shows a hint and no banner. The button then computes the plan itself
// and moves on to the results, so nobody has to recalculate first.
TEST_F(BuilderTest, GenerateWithoutAPlanComputesOne) {
  app().wizard_step = 3;
  app().current_plan.reset();
  draw();
  EXPECT_TRUE(shows(WidgetKind::Label, "尚未生成测算方案。点击下方按钮启动运筹求解。"));
  EXPECT_EQ(gui.count(WidgetKind::Banner), 0u);
  ASSERT_TRUE(click(WidgetKind::Button, "⚡ 生成模拟方案并查看结果 →"));
  EXPECT_TRUE(app().current_plan.has_value());
  EXPECT_EQ(app().page, NavPage::Results);
}

TEST_F(BuilderTest, AValidationErrorKeepsTheWizardOnTheReview) {
  struct Case {
    float width;
    bool banner;
    bool status_is_the_error;
  } cases[] = {{kWide, true, false}, {kNarrow, false, true}};
  for (const Case& c : cases) {
    // The first round leaves an invalid plan and a changed status behind, so page, step, status
    // and counter are set again for each width.
    app().wizard_step = 3;
    app().page = NavPage::ProjectBuilder;
    // The empty name is what fails validation. Nothing is recalculated until the button is
    // pressed, so the error first exists after the click.
    app().project_name.clear();
    app().status_message = "之前";
    recalculations = 0;
    draw(c.width);
    ASSERT_TRUE(click(WidgetKind::Button, "⚡ 生成模拟方案并查看结果 →", c.width));
    EXPECT_EQ(recalculations, 1);
    EXPECT_EQ(app().page, NavPage::ProjectBuilder);
    EXPECT_EQ(app().wizard_step, 3u);
    ASSERT_TRUE(app().current_plan && app().current_plan->validation_error);
    const std::string error = *app().current_plan->validation_error;
    // The error is reported once per layout. The wide page has a banner for it and leaves the
    // status message alone, while the narrow page has no banner and puts the error into the status
    // message.
    EXPECT_EQ(app().status_message, c.status_is_the_error ? error : "之前") << c.width;
    draw(c.width, 1);
    EXPECT_EQ(shows(WidgetKind::Banner, error), c.banner) << c.width;
    EXPECT_EQ(shows(WidgetKind::Label, "简易计税资格评估:"), c.banner) << c.width;
  }
}

TEST_F(BuilderTest, AnInfeasiblePlanIsFlaggedAndStillOpensTheResults) {
  // Asks for fully internal packages while one entity may take a tenth at most, so each package
  // would need ten entities. The labour package, for one, offers just two candidates.
  for (SubProjectInput& p : app().sub_projects) {
    p.internal_ratio = 1.0;
    p.max_single_entity_share = 0.1;
  }
  app().recalculate_plan();
  // Too little capacity is no validation error. That is the difference from the test above: an
  // invalid plan holds the user on the review, an infeasible one gets a warning banner and still
  // opens the results.
  ASSERT_FALSE(app().current_plan->validation_error.has_value());
  app().wizard_step = 3;
  draw();
  EXPECT_TRUE(shows(WidgetKind::Banner, "存在分配容量不足或比例约束，当前方案未达到全局可行定案标准。"));
  ASSERT_TRUE(click(WidgetKind::Button, "⚡ 生成模拟方案并查看结果 →"));
  EXPECT_EQ(app().page, NavPage::Results);
}

// Below the limit the two totals shrink to one line each, and the company's card text and the
// banner are left out.
TEST_F(BuilderTest, NarrowReviewShowsTheShortLines) {
  app().wizard_step = 3;
  draw(kNarrow);
  EXPECT_TRUE(shows(WidgetKind::Label, "主包: A06 · 合同: 5,600.00 万"));
  EXPECT_TRUE(shows(WidgetKind::Label, "工作包合计: 4,920.00 万 (4项)"));
  EXPECT_EQ(gui.count(WidgetKind::Banner), 0u);
  EXPECT_FALSE(shows(WidgetKind::Label, "A06 公司"));
}

}  // namespace
}  // namespace app::testing
