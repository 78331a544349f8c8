// The figures of the dashboard, the results page and the analysis views:
// sums, shares, texts and the colour a figure takes by its value.
#include "main/shell/plan_figures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "planner/eligibility.h"
#include "support/entities.h"
#include "support/shell_fakes.h"

namespace app::figures {
namespace {

// Plans, ledgers and entities are built in memory, passed to the figure functions, and the
// returned texts, colours and flags are compared. Most inputs are yuan shown in 万, ratios are
// fractions shown as percentages, and several tables sit on a boundary where the raw value and its
// rounded text disagree. Rows and cards are read by position, so their order is part of what is
// checked. The tests that need a whole application take it from the harness; the others need only
// the structs they fill. These two constants feed the non-finite cases.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(NumberTexts, Percent) {
  struct Case {
    double value;
    int decimals;
    const char* percent;
  } cases[] = {
      {0.25, 1, "25.0%"}, {0.09, 0, "9%"},    {0.13, 0, "13%"},     {0.05, 1, "5.0%"}, {1.5, 1, "150.0%"},
      {0.0, 1, "0.0%"},   {0.85, 1, "85.0%"}, {0.9004, 1, "90.0%"}, {kNaN, 1, "nan%"}, {kInf, 1, "inf%"},
  };
  // The value is a fraction, multiplied by 100 and then rounded: 0.9004 becomes 90.04 and reads
  // "90.0%". Nothing is clamped, so 1.5 gives 150.0%, and non-finite values print as nan% or inf%
  // instead of the invalid-amount text used for money.
  for (const Case& c : cases) EXPECT_EQ(percent(c.value, c.decimals), c.percent) << c.value;
}

// An entity with only the figures the group totals read.
InternalEntity entity(double capacity, double revenue, double carryover) {
  // Only the three amounts are overwritten; the other fields stay as the support helper sets them.
  InternalEntity e = testing_support::entity("");
  e.annual_capacity_limit = capacity;
  e.current_recognized_revenue = revenue;
  e.vat_credit_carryover = carryover;
  return e;
}

TEST(DashboardFigures, GroupTotalsNeverAddNegativeCapacity) {
  const std::vector<InternalEntity> entities = {entity(1000.0, 400.0, 10.0), entity(500.0, 800.0, 2.5),
                                                entity(0.0, 0.0, 0.0)};
  const GroupTotals t = group_totals(entities);
  // The second entity's revenue exceeds its capacity: it adds 0, not −300.
  EXPECT_DOUBLE_EQ(t.remaining_capacity, 600.0);
  // Revenue is summed in full, 400 + 800, even though the second entity's excess is cut from the
  // remaining capacity.
  EXPECT_DOUBLE_EQ(t.confirmed_revenue, 1200.0);
  EXPECT_DOUBLE_EQ(t.carried_over_credit, 12.5);

  const std::array<KpiSpec, 4> kpis = dashboard_kpis(entities, 7);
  // The 600 yuan of remaining capacity are 0.06 万. The last card shows the count passed in, 7,
  // while its hint counts the three entities in the list.
  EXPECT_EQ(kpis[0].value, "0.06 万");
  EXPECT_EQ(kpis[3].value, "7");
  EXPECT_EQ(kpis[3].hint, "法人 3 家");
  EXPECT_EQ(group_totals({}).remaining_capacity, 0.0);
}

TEST(DashboardFigures, CoverageClampsAndNeverDividesByZero) {
  struct Case {
    double allocated;
    double contract_wan;
    double coverage;
  } cases[] = {
      {3000000.0, 600.0, 0.5},
      // A contract of 0 万 divides by 1 yuan: any allocation is 100 %.
      {1.0, 0.0, 1.0},
      {0.0, 0.0, 0.0},
      {9000000.0, 600.0, 1.0},
      {-5.0, 600.0, 0.0},
      {kNaN, 600.0, 0.0},
  };
  // The allocation is in yuan and the contract in 万, so the contract is scaled first: 3,000,000 /
  // (600 × 10,000) = 0.5. Allocating 9,000,000 would give 1.5 and is cut to 1; a negative or NaN
  // allocation gives 0.
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(coverage(c.allocated, c.contract_wan), c.coverage) << c.allocated;
}

TEST(DashboardFigures, BadgeFollowsThePlan) {
  std::optional<NewProjectPlanResponse> plan;
  // An empty optional means nothing has been calculated yet, which has its own badge apart from a
  // calculated plan that is not feasible.
  EXPECT_STREQ(plan_badge(plan), "待测算");
  plan.emplace();
  plan->is_feasible = true;
  EXPECT_STREQ(plan_badge(plan), "可行方案");
  plan->is_feasible = false;
  EXPECT_STREQ(plan_badge(plan), "待核对");
}

TEST(DashboardFigures, BlueprintMetrics) {
  testing::Harness h;
  QorvTaxPlannerApp& app = h.app();
  app.project_name = "测试项目";
  app.project_code = "";
  app.main_contractor_code = "A06";
  // This field already holds 万, so it is formatted without dividing: 5600 reads 5,600.00 万. The
  // plan amounts set further down are yuan, and 12,345,678 becomes 1,234.57 万.
  app.contract_amount_wan = 5600.0;
  app.main_vat_rate = 0.09;
  // Clearing the plan makes the first half check the dashes shown when there are no results,
  // whatever the harness app starts with.
  app.current_plan.reset();
  std::array<MetricText, 4> m = blueprint_metrics(app);
  EXPECT_EQ(m[0].value, "测试项目");
  EXPECT_EQ(m[0].sub, "备案编号: -");
  EXPECT_EQ(m[1].value, "A06 公司");
  EXPECT_EQ(m[2].value, "5,600.00 万");
  EXPECT_EQ(m[2].sub, "一般计税基线: 9%");
  EXPECT_EQ(m[3].value, "-");
  EXPECT_EQ(m[3].sub, "待分配余额: -");

  app.project_code = "QORV-01";
  app.main_vat_rate = 0.03;
  app.current_plan.emplace();
  app.current_plan->total_internal_allocated_gross = 12345678.0;
  app.current_plan->total_unallocated_internal_gross = 10000.0;
  m = blueprint_metrics(app);
  EXPECT_EQ(m[0].sub, "备案编号: QORV-01");
  EXPECT_EQ(m[2].sub, "一般计税基线: 3%");
  EXPECT_EQ(m[3].value, "1,234.57 万");
  EXPECT_EQ(m[3].sub, "待分配余额: 1.00 万");
}

TEST(DashboardFigures, GateByMethodAndEvidence) {
  TaxEvidenceInput none;
  TaxEvidenceInput eligible;
  eligible.simplified_basis = planner::SimplifiedTaxBasis::LaborOnly;
  eligible.qualification_evidence_ref = "清包工合同 2026-001";
  eligible.manually_confirmed = true;
  eligible.contract_signed_date = "2026-03-01";
  // The table below relies on this evidence being eligible. If the eligibility rules change, the
  // test stops here and prints the reason instead of failing later on a gate colour.
  ASSERT_TRUE(planner::assess_simplified_tax(eligible).is_eligible())
      << planner::assess_simplified_tax(eligible).display();
  struct Case {
    const TaxEvidenceInput* evidence;
    double rate;
    StatusKind kind;
  } cases[] = {
      // The 3 % method without an eligible basis is locked.
      {&none, 0.03, StatusKind::NeedsConfirmation},
      {&eligible, 0.03, StatusKind::Completed},
      // The 9 % method passes whatever the evidence says.
      {&none, 0.09, StatusKind::Completed},
      {&eligible, 0.09, StatusKind::Completed},
  };
  for (const Case& c : cases) {
    const GateFigures g = gate_figures(*c.evidence, c.rate);
    EXPECT_EQ(g.banner.kind, c.kind) << c.rate;
    // The basis line repeats the assessment of the evidence at both rates, so at 9 % the banner
    // can be Completed while this line still describes evidence that is not eligible.
    EXPECT_EQ(g.basis_line, "当前核验依据: " + planner::assess_simplified_tax(*c.evidence).display());
  }
  EXPECT_EQ(gate_figures(none, 0.03).banner.text, "简易计税 3% 资格尚未通过人工签认，系统已锁死自动批准。");
}

TEST(DashboardFigures, DisclaimerBanner) {
  std::optional<NewProjectPlanResponse> plan;
  // Without a plan there is no banner at all. The later checks dereference the result, which is
  // valid only because a plan exists by then.
  EXPECT_FALSE(disclaimer_banner(plan));
  plan.emplace();
  plan->is_feasible = true;
  EXPECT_EQ(disclaimer_banner(plan)->kind, StatusKind::Completed);
  plan->is_feasible = false;
  EXPECT_EQ(disclaimer_banner(plan)->kind, StatusKind::ToCheck);
  EXPECT_EQ(disclaimer_banner(plan)->text, "当前方案仍有专业工作包未完全满足承接容量或分配比例限制。");
}

TEST(ResultsFigures, KpisAndScenarioPairs) {
  NewProjectPlanResponse plan;
  plan.total_internal_allocated_gross = 10000.0;
  plan.is_feasible = true;
  EXPECT_EQ(results_kpis(plan)[0].value, "1.00 万");
  EXPECT_EQ(results_kpis(plan)[1].hint, "全局可行");
  plan.is_feasible = false;
  EXPECT_EQ(results_kpis(plan)[1].hint, "存在约束超额");

  struct Case {
    std::size_t count;
    std::size_t pairs;
    bool last_has_right;
  } cases[] = {{1, 1, false}, {3, 2, false}, {4, 2, true}};
  // Scenarios are laid out two to a row and hold positions, not data. A count of 3 gives pairs (0,
  // 1) and (2, none), so the last left index is (2 − 1) × 2 = 2 and its right side is empty.
  for (const Case& c : cases) {
    const std::vector<ScenarioPair> p = scenario_pairs(c.count);
    ASSERT_EQ(p.size(), c.pairs) << c.count;
    EXPECT_EQ(p.back().right.has_value(), c.last_has_right) << c.count;
    EXPECT_EQ(p.back().left, (c.pairs - 1) * 2);
  }
  // Zero is checked outside the table because the loop calls back(), which is undefined on an
  // empty vector.
  EXPECT_TRUE(scenario_pairs(0).empty());
}

TEST(ResultsFigures, TaxLinesAndScenarioTexts) {
  NewProjectPlanResponse plan;
  plan.l1_total_contract_volume = 56'000'000.0;
  plan.l2_system_external_real_cost = -1'234'500.0;
  plan.main_net_vat_payable = 1'000'000.0;
  plan.total_carryover_digested = kNaN;
  EXPECT_EQ(l1_l2_line(plan), "L1 合同流转总额 5,600.00 万 | L2 实际外部成本 -123.45 万");
  const auto compact = compact_tax_lines(plan);
  EXPECT_EQ(compact[0], "主包应纳增值税: 100.00 万");
  EXPECT_EQ(compact[1], "集团动用留抵: — 金额无效");

  struct Case {
    double score;
    const char* score_text;
  } cases[] = {{87.26, "评分 87.3"}, {0.0, "评分 0.0"}, {-3.04, "评分 -3.0"}, {kInf, "评分 inf"}};
  // Only the score changes between rows; the money lines must stay the same. An infinite score
  // prints as "inf", without the invalid-amount text.
  for (const Case& c : cases) {
    planner::ScenarioComparisonRow row;
    row.overall_score = c.score;
    row.total_internal_gross = 20'000'000.0;
    row.l2_total_group_tax_cash = 300'000.0;
    row.l2_projected_group_margin = -50'000.0;
    const ScenarioText t = scenario_text(row);
    EXPECT_EQ(t.score, c.score_text) << c.score;
    EXPECT_EQ(t.lines[0], "内部拆分额: 2,000.00 万");
    EXPECT_EQ(t.lines[1], "集团模拟税费: 30.00 万");
    EXPECT_EQ(t.lines[2], "模型净余量: -5.00 万");
  }
}

TEST(PenetrationFigures, LedgerBasisLine) {
  planner::TaxEvidenceLedger ledger;
  ledger.tax_method_status = "一般计税";
  ledger.entity_snapshot_version = "v7";
  ledger.policy_source = "2026 规则";
  EXPECT_EQ(ledger_basis_line(ledger), "计税资格：一般计税 | 数据版本：v7 | 规则：2026 规则");
  // Empty fields keep their labels and separators, so the line has the same shape for a ledger
  // that has not been filled.
  EXPECT_EQ(ledger_basis_line(planner::TaxEvidenceLedger{}), "计税资格： | 数据版本： | 规则：");
}

TEST(PenetrationFigures, SavingsRowSignAndColour) {
  struct Case {
    double savings;
    const char* text;
    Color colour;
  } cases[] = {
      {9944300.0, "+994.43 万", ui_style::SUCCESS},
      {0.0, "+0.00 万", ui_style::SUCCESS},
      // A negative difference keeps the sign of its own text: never "+-".
      {-25000.0, "-2.50 万", ui_style::ERROR},
      // Negative below the rounding still counts as negative.
      {-1.0, "-0.00 万", ui_style::ERROR},
      {-0.0, "-0.00 万", ui_style::SUCCESS},
      {kNaN, "— 金额无效", ui_style::ERROR},
      {kInf, "— 金额无效", ui_style::ERROR},
  };
  for (const Case& c : cases) {
    // The colour follows the raw value, not the text. −1 yuan is −0.0001 万 and prints as -0.00 in
    // the error colour, while negative zero prints the same text in the success colour because it
    // is not less than zero. Non-finite savings take the error colour.
    const SignedAmount s = savings_text(c.savings);
    EXPECT_EQ(s.text, c.text) << c.savings;
    EXPECT_EQ(s.colour, c.colour) << c.savings;
    EXPECT_EQ(s.text.find("+-"), std::string::npos);
  }
}

TEST(PenetrationFigures, LayerRows) {
  NewProjectPlanResponse plan;
  plan.main_input_vat_from_external = 10000.0;
  plan.main_carryover_utilized = 5000.0;
  plan.main_net_vat_payable = 20000.0;
  plan.effective_group_tax_burden_rate = 0.05;
  plan.l2_total_group_tax_cash = 30000.0;
  plan.estimated_group_net_savings = -25000.0;
  std::vector<GridRow> l1 = l1_rows(plan);
  ASSERT_EQ(l1.size(), 5u);
  // The fourth row adds external input VAT and used carryover: 10,000 + 5,000 yuan = 1.50 万.
  EXPECT_EQ(l1[3].value, "1.50 万");
  EXPECT_EQ(l1[3].colour, ui_style::WARNING);
  EXPECT_EQ(l1[4].value, "2.00 万 (当期预缴测算：缺当期实付证据、未计算)");
  // Until a prepayment is set, the row says that the evidence is missing rather than showing zero;
  // setting 40,000 replaces that wording with 4.00 万.
  plan.tax_ledger.calculated_prepayment = 40000.0;
  EXPECT_EQ(l1_rows(plan)[4].value, "2.00 万 (当期预缴测算：4.00 万)");

  const std::vector<GridRow> l2 = l2_rows(plan);
  ASSERT_EQ(l2.size(), 5u);
  EXPECT_EQ(l2[1].value, "3.00 万 (税负率 5.0%)");
  EXPECT_EQ(l2[3].label, "与假设全外包基线的模拟差额：");
  EXPECT_EQ(l2[3].value, "-2.50 万");
  EXPECT_EQ(l2[3].colour, ui_style::ERROR);
  EXPECT_FLOAT_EQ(l2[4].size, 15.5f);
  // Only the last row is larger, at 15.5; the four before it share size 14.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(l2[i].size, 14.0f);
}

TEST(PenetrationFigures, ImpactCells) {
  planner::EntityImpactSummary main;
  // This flag brings the main contractor's label, bold type and accent colour instead of the class
  // label and role colour that the subcontractor below receives.
  main.is_main_contractor = true;
  main.role = domain::BusinessRole::A;
  const ImpactCells m = impact_cells(main);
  EXPECT_EQ(m.role_text, "总包主承接方");
  EXPECT_TRUE(m.role_bold);
  EXPECT_EQ(m.role_colour, ui_style::ACCENT);

  planner::EntityImpactSummary sub;
  sub.role = domain::BusinessRole::C;
  sub.sub_project_count = 2;
  sub.added_input_vat = 100.0;
  sub.carryover_utilized = 50.0;
  sub.net_vat_payable = 30.0;
  sub.other_taxes_payable = 5.0;
  sub.revenue_after = 10000.0;
  struct Case {
    double utilisation;
    const char* text;
    Color colour;
  } cases[] = {
      {0.9, "1.00 万 (90.0%)", ui_style::SUCCESS},
      // Above 0.9 although its text still reads 90.0 %.
      {0.9004, "1.00 万 (90.0%)", ui_style::ERROR},
      {1.5, "1.00 万 (150.0%)", ui_style::ERROR},
  };
  // The limit itself is allowed: exactly 0.9 stays in the success colour and only a higher value
  // turns to the error colour. Usage above 100 % is shown as it is.
  for (const Case& c : cases) {
    sub.capacity_utilization_after = c.utilisation;
    const ImpactCells s = impact_cells(sub);
    EXPECT_EQ(s.revenue_after, c.text);
    EXPECT_EQ(s.revenue_after_colour, c.colour) << c.utilisation;
    EXPECT_EQ(s.role_text, "C类子项 (2项)");
    EXPECT_FALSE(s.role_bold);
    EXPECT_EQ(s.role_colour, ui_style::ROLE_COLOURS[2]);
    // These two cells are sums: 100 + 50 for input VAT and carryover, and 30 + 5 for net VAT and
    // other taxes.
    EXPECT_DOUBLE_EQ(s.input_and_carryover, 150.0);
    EXPECT_DOUBLE_EQ(s.taxes_paid, 35.0);
  }
}

// The amounts and the ratio are set separately and agree by hand: 11,880,000 of 13,200,000 is 0.9.
// Change them together, or the card text will contradict itself.
planner::SubProjectPlanSummary summary(const char* id, const char* name) {
  planner::SubProjectPlanSummary s;
  s.sub_project_id = id;
  s.sub_project_name = name;
  s.category = domain::SubProjectCategory::Labor;
  s.category_label = "建筑施工劳务分包 (C类)";
  s.internal_gross_amount = 11880000.0;
  s.external_gross_amount = 1320000.0;
  s.internal_ratio = 0.9;
  s.assigned_entity_count = 2;
  return s;
}

TEST(MatrixFigures, KpisBannerAndPackageTexts) {
  NewProjectPlanResponse plan;
  plan.overall_internal_ratio = 0.85;
  plan.main_input_vat_from_external = 554900.0;
  std::array<KpiSpec, 4> k = matrix_kpis(plan);
  EXPECT_EQ(k[0].hint, "共 0 个内部子项目工作包");
  EXPECT_EQ(k[1].hint, "系统内承接比例 85.0%");
  EXPECT_EQ(k[2].hint, "外部直采进项测算 55.49 万");
  plan.sub_project_summaries = {summary("SUB-01", "甲"), summary("SUB-02", "乙")};
  // The package count is taken from the summaries in the plan, so it follows the vector without a
  // separate field.
  EXPECT_EQ(matrix_kpis(plan)[0].hint, "共 2 个内部子项目工作包");

  // This general text is used only while the plan carries no validation error; a specific message
  // replaces it entirely.
  EXPECT_EQ(infeasible_text(plan), "当前拆分方案待核对：容量或候选主体不足，禁止将模拟明细当作已执行结果。");
  plan.validation_error = "主包 A06 容量不足";
  EXPECT_EQ(infeasible_text(plan), "主包 A06 容量不足");

  const planner::SubProjectPlanSummary s = summary("SUB-02", "主体结构劳务包");
  // The index counts from zero and the label from one, so position 2 is shown as #3.
  EXPECT_EQ(package_button_label(2, s), "#3 主体结构劳务包 (1,188.00 万)");
  const PackageCardText card = package_card_text(s);
  EXPECT_EQ(card.title, "建筑施工劳务分包 (C类)  ·  主体结构劳务包");
  EXPECT_EQ(card.summary, "拆分 2 家内部法人  |  内部总额 1,188.00 万 (90.0%)  |  外部 132.00 万");
  // The table identifier is built from the package's id, not its name, so packages with equal
  // names still get different tables.
  EXPECT_EQ(allocation_table_id(s), "alloc_detail_table_SUB-02");
}

TEST(MatrixFigures, AllocationCells) {
  planner::EntityAllocationItem item;
  item.share_in_internal = 0.25;
  item.invoice_vat_rate = 0.09;
  item.match_score = 87.5;
  item.restructure_role = "集中往来主体";
  AllocationCells c = allocation_cells(item);
  EXPECT_EQ(c.share, "25.0%");
  EXPECT_EQ(c.rate, "9%");
  EXPECT_EQ(c.score, "87.5分");
  // The colour depends on the role text: this role takes the class D colour, while the other role
  // tested below takes the secondary text colour.
  EXPECT_EQ(c.role_colour, ui_style::CLASS_D);
  item.invoice_vat_rate = 0.13;
  item.restructure_role = "单一往来";
  c = allocation_cells(item);
  EXPECT_EQ(c.rate, "13%");
  EXPECT_EQ(c.role_colour, ui_style::TEXT_SECONDARY);

  struct Case {
    double carryover;
    bool shown;
  } cases[] = {{0.0, false}, {0.01, true}, {-3.0, false}, {kNaN, false}, {500.0, true}};
  for (const Case& k : cases) {
    item.utilized_credit_carryover = k.carryover;
    // Carryover is shown only when greater than zero. Even 0.01 yuan counts, while NaN is hidden
    // because every ordering comparison with it is false.
    EXPECT_EQ(allocation_cells(item).carryover_shown, k.shown) << k.carryover;
  }
}

}  // namespace
}  // namespace app::figures
