/*
 * Drives the application state through a Harness of fakes (store, account, job spawner, planning
 * services) and checks its fields and status texts. The tests cover building, recalculating,
 * saving and loading a sandbox request, importing a contract, and asking questions in a
 * conversation. Background work waits in h.spawner: run_all() executes it, and
 * pump_background_jobs(), or begin_frame() for the file picker, then delivers the result, so both
 * steps are needed in that order. Tests replace h.services before they first ask the Harness for
 * the state and use app.mutable_services() after that. signed_in_app() gives a state that has
 * loaded the fake store's lists, while tests of a state without a database start from app().
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <thread>

#include "common/data_folder.h"
#include "common/wan.h"
#include "domain/seeds.h"
#include "main/shell/ai_actions.h"
#include "main/shell/app_state.h"
#include "main/shell/master_data_actions.h"
#include "support/shell_fakes.h"
#include "support/stub_tools.h"
#include "support/wait_until.h"

namespace app {
namespace {

using testing::Harness;

// The request carries yuan, the editor holds 万, so the amount is multiplied by 10000 and kept at
// 10000 or more: 1.5 gives 15000, while 0.5 and -3 give 10000. NaN and both infinities also end at
// the floor, and so does 1e308, whose product overflows to infinity.
TEST(BuildRequestTest, ContractAmountInYuanWithAFloor) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double wan;
    double yuan;
  } cases[] = {{10500.0, 105000000.0},  {0.5, 10000.0}, {1.0, 10000.0},  {1.5, 15000.0},  {-3.0, 10000.0},
               {std::nan(""), 10000.0}, {inf, 10000.0}, {-inf, 10000.0}, {1e308, 10000.0}};
  Harness h;
  QorvTaxPlannerApp& app = h.app();
  for (const Case& c : cases) {
    app.contract_amount_wan = c.wan;
    EXPECT_EQ(app.build_request().contract_gross_amount, c.yuan) << c.wan;
  }
  // Only the amount was changed by the loop, so the codes, packages and switches checked here are
  // those a new state starts with.
  const NewProjectPlanRequest r = app.build_request();
  EXPECT_EQ(r.project_code, "QORV-2026-NEW01");
  EXPECT_EQ(r.main_contractor_code, "A06");
  EXPECT_EQ(r.sub_projects, app.sub_projects);
  EXPECT_TRUE(r.exclude_non_independent_branch && r.prioritize_hub_entities);
}

// Whatever was derived from the former plan must go when the plan is recomputed: the review, the
// answer with its engine label, the import flag and the queued jobs. Each is given a value first,
// so that clearing it can be seen.
TEST(RecalculateTest, CancelsJobsClearsAnswersAndClampsTheSelection) {
  Harness h;
  QorvTaxPlannerApp& app = h.app();
  app.planning_review = testing::review_result("OK");
  app.ai_answer = "旧答案";
  app.ai_answer_engine = "引擎";
  app.contract_import_busy = true;
  app.enqueue_job(JobKind::Qa, [](const std::atomic<bool>&) { return JobResult{QaAnswerDone{"迟到", "x"}}; });
  app.selected_package_index = 3;
  app.recalculate_plan();
  EXPECT_FALSE(app.planning_review.has_value());
  EXPECT_EQ(app.ai_answer, "");
  EXPECT_FALSE(app.ai_answer_engine.has_value());
  EXPECT_FALSE(app.contract_import_busy);
  EXPECT_FALSE(app.jobs_running());
  EXPECT_EQ(app.selected_package_index, 3u);  // 3 < 4 packages
  EXPECT_TRUE(app.current_plan && app.optimization_report);
  // One recalculation costs one run of the search; a second call would show up here.
  EXPECT_EQ(h.pareto_calls, 1);

  // Cancelling leaves the job's function in the spawner. Running it now plays the late worker: its
  // answer "迟到" arrives after the cancellation and must be dropped instead of filling ai_answer
  // again.
  h.spawner->run_all();
  app.pump_background_jobs();
  EXPECT_EQ(app.ai_answer, "");

  h.plan_summaries = 4;
  // Index 4 is one past the last of four packages. An index out of range goes back to 0, not to
  // the nearest valid one, which would be 3.
  app.selected_package_index = 4;
  app.recalculate_plan();
  EXPECT_EQ(app.selected_package_index, 0u);
}

// A plan that fails validation has no package summaries; the selection was
// reset against those, so an edit of package 02 went on in package 01.
TEST(RecalculateTest, TheSelectionIsClampedAgainstTheSandboxPackagesNotThePlan) {
  // Summaries and packages differ on purpose. {0, 4, 3, 3} keeps package 3 although the plan has
  // no summaries, and {4, 2, 3, 0} resets it although four summaries would have allowed it. With
  // no packages the index rests at 0.
  struct Case {
    std::size_t summaries;
    std::size_t packages;
    std::size_t before;
    std::size_t after;
  } cases[] = {
      {0, 4, 1, 1}, {0, 4, 3, 3}, {0, 4, 4, 0}, {2, 4, 3, 3}, {4, 2, 3, 0}, {4, 4, 9, 0}, {0, 0, 0, 0},
  };
  Harness h;
  QorvTaxPlannerApp& app = h.app();
  const std::vector<SubProjectInput> demo = app.sub_projects;
  for (const Case& c : cases) {
    h.plan_summaries = c.summaries;
    // The previous case may have cut the list, so each case starts again from the demonstration
    // packages before resizing.
    app.sub_projects = demo;
    app.sub_projects.resize(c.packages);
    app.selected_package_index = c.before;
    app.recalculate_plan();
    EXPECT_EQ(app.selected_package_index, c.after)
        << c.summaries << " summaries, " << c.packages << " packages, from " << c.before;
  }
}

// A plan that fails validation is still stored, with its error and no summaries, and the selection
// has to survive that.
TEST(RecalculateTest, RealEngineOnTheDemonstrationProject) {
  Harness h;
  // The planner is the real one here, while the search stays the Harness's own.
  h.services.plan_project = default_services().plan_project;
  QorvTaxPlannerApp& app = h.app();
  app.selected_package_index = 2;
  app.recalculate_plan();
  ASSERT_TRUE(app.current_plan.has_value());
  EXPECT_TRUE(app.current_plan->validation_error.has_value()) << "planned without any entity";
  EXPECT_TRUE(app.current_plan->sub_project_summaries.empty());
  EXPECT_EQ(app.selected_package_index, 2u);

  // With the seeds the demonstration project still fails validation (the
  // main contractor's capacity); the editor stays on its package.
  app.entities = domain::seed_26_entities();
  // Index 3 is the last of the four demonstration packages, so a reset against an empty summary
  // list would be visible as 0.
  app.selected_package_index = 3;
  app.recalculate_plan();
  EXPECT_EQ(app.current_plan->project_code, "QORV-2026-NEW01");
  EXPECT_TRUE(app.current_plan->validation_error.has_value());
  EXPECT_TRUE(app.optimization_report.has_value());
  EXPECT_EQ(app.selected_package_index, 3u);
}

// The recalculation must store the real search's report, not an empty one:
// a feasible request yields candidates, and the report is the one of the
// very request and plan that were stored.
TEST(RecalculateTest, RealSearchStoresItsReportForAFeasibleRequest) {
  Harness h;
  const ShellServices real = default_services();
  h.services.plan_project = real.plan_project;
  h.services.run_pareto = real.run_pareto;
  QorvTaxPlannerApp& app = h.app();
  app.entities = domain::seed_26_entities();
  // The contract amount and the packages are lowered together, which makes the request one the
  // real planner finds feasible; the is_feasible check below guards that premise.
  app.contract_amount_wan = 5600.0;
  for (SubProjectInput& p : app.sub_projects) p.total_amount_gross *= 0.6;
  app.recalculate_plan();
  ASSERT_TRUE(app.current_plan && app.optimization_report);
  EXPECT_TRUE(app.current_plan->is_feasible) << app.current_plan->validation_error.value_or("");
  const AlgorithmicOptimizationReport& report = *app.optimization_report;
  EXPECT_GT(report.enumerated_count, 0u);
  EXPECT_GT(report.pareto_count, 0u);
  EXPECT_FALSE(report.candidates.empty());
  // The search is run again on the same three inputs and compared by value. This holds only while
  // the search gives equal reports for equal inputs, so an order or a random choice that varies
  // between runs would fail here.
  EXPECT_EQ(report, ai::run_pareto_joint_optimization(app.build_request(), app.entities, *app.current_plan));
}

// A saved request holds yuan, so applying it divides by 10000: 123450000 becomes 12345 万. Applying
// also resets the selection and plans again each time, hence three plan calls for three
// applications.
TEST(ApplySavedRequestTest, CopiesTheRequestAndRecalculates) {
  Harness h;
  QorvTaxPlannerApp& app = h.app();
  NewProjectPlanRequest r;
  r.project_name = "归档项目";
  r.project_code = "ARC-1";
  r.main_contractor_code = "A02";
  r.contract_gross_amount = 123450000.0;
  r.main_vat_rate = 0.03;
  r.objective = PlanningObjective::TaxMin;
  r.sub_projects.resize(1);
  r.tax_evidence.manually_confirmed = true;
  app.selected_package_index = 2;
  app.apply_saved_request(r);
  EXPECT_EQ(app.contract_amount_wan, 12345.0);
  r.contract_gross_amount = 1.0;  // below the floor: kept as given, not rounded
  app.apply_saved_request(r);
  // 1 yuan is 0.0001 万. The floor belongs to build_request(), not to loading, so the editor shows
  // the amount as it was archived.
  EXPECT_EQ(app.contract_amount_wan, 0.0001);
  // The amount is put back above the floor before the round trip is compared; with 1 yuan the
  // built request would hold 10000 and differ from r.
  r.contract_gross_amount = 123450000.0;
  app.apply_saved_request(r);
  EXPECT_EQ(app.build_request(), r);
  EXPECT_EQ(app.selected_package_index, 0u);
  EXPECT_EQ(h.plan_calls, 3);
}

// Compares the whole request after a trip through the editor's fields, so a field that
// load_sandbox() or build_request() forgets makes the two differ. That works only for fields set
// to something other than their initial value; a new request field needs a line here.
TEST(LoadSandboxTest, EveryRequestFieldComesBackInTheBuiltRequest) {
  NewProjectPlanRequest r;
  r.project_name = "全字段项目";
  r.project_code = "ALL-1";
  r.main_contractor_code = "A11";
  r.contract_gross_amount = 98765000.0;
  r.main_vat_rate = 0.03;
  r.is_cross_region = true;
  r.objective = PlanningObjective::RiskConcentration;
  // Both switches are true in the request a new state builds, so false is the value that proves
  // they were copied.
  r.exclude_non_independent_branch = false;
  r.prioritize_hub_entities = false;
  r.sub_projects.resize(2);
  r.sub_projects[0].id = "P-1";
  r.sub_projects[0].total_amount_gross = 1234.5;
  r.sub_projects[1].preferred_entity_codes = {"B01", "C02"};
  r.tax_evidence.contract_signed_date = "2026-01-15";
  r.tax_evidence.simplified_basis = planner::SimplifiedTaxBasis::OwnerSupplied;
  r.tax_evidence.manually_confirmed = true;
  r.tax_evidence.prepayment_paid_gross = 42.0;
  Harness h;
  QorvTaxPlannerApp& app = h.app();
  app.selected_package_index = 1;
  app.load_sandbox(r);
  EXPECT_EQ(app.build_request(), r);
  EXPECT_EQ(app.contract_amount_wan, 9876.5);
  EXPECT_EQ(app.selected_package_index, 0u);
  EXPECT_EQ(h.plan_calls, 0) << "loading alone does not recalculate";
}

// Each case breaks one step of saving and expects the status text that names that step. The write
// count tells a refusal before the store was touched (0) from an attempt that reached it (1),
// whether or not the attempt succeeded.
TEST(SaveCurrentPlanTest, Outcomes) {
  struct Case {
    const char* name;
    std::function<void(Harness&, QorvTaxPlannerApp&)> setup;
    const char* status;
    int writes;
  } cases[] = {
      {"fault", [](Harness&, QorvTaxPlannerApp& a) { a.db_fault_message = "端点异常"; },
       "数据库只读/故障，不能保存：端点异常", 0},
      {"no db", [](Harness&, QorvTaxPlannerApp& a) { a.db.reset(); }, "数据库不可写或尚无规划结果", 0},
      {"no plan", [](Harness&, QorvTaxPlannerApp& a) { a.current_plan.reset(); }, "数据库不可写或尚无规划结果", 0},
      {"write fails", [](Harness& h, QorvTaxPlannerApp&) { h.store->fail_save_plan = "磁盘已满"; },
       "归档写入失败（未声称成功）：磁盘已满", 1},
      {"reload fails", [](Harness& h, QorvTaxPlannerApp&) { h.store->fail_saved_limited = "读取失败"; },
       "已写入但读取归档失败，请检查数据库：读取失败", 1},
      {"saved", [](Harness&, QorvTaxPlannerApp&) {}, "已保存【智能制造产业园二期工程总承包项目】至 SQLite，记录 #100",
       1},
  };
  for (const Case& c : cases) {
    Harness h;
    QorvTaxPlannerApp& app = h.signed_in_app();
    // The fault is set after signing in, because signing in reads from the same store and has to
    // succeed first.
    c.setup(h, app);
    const auto before = app.saved_plans.size();
    app.save_current_plan();
    EXPECT_EQ(app.status_message, c.status) << c.name;
    EXPECT_EQ(h.store->save_plan_calls, c.writes) << c.name;
    // The record was written but the list could not be read again, so the former list stays on
    // display instead of an empty one.
    if (std::string(c.name) == "reload fails") {
      EXPECT_EQ(app.saved_plans.size(), before);
    }
  }
}

// Signing in lists all 70 records, while the list read back after a save is limited to 50. The
// shown list therefore shrinks on a successful save.
TEST(SaveCurrentPlanTest, ArchiveListIsCutTo50AfterASave) {
  Harness h;
  h.store->saved_plans.resize(70);
  QorvTaxPlannerApp& app = h.signed_in_app();
  EXPECT_EQ(app.saved_plans.size(), 70u);
  app.save_current_plan();
  EXPECT_EQ(app.saved_plans.size(), 50u);
}

// Builds a contract reading for the import tests. The amount is in 万 and has three decimals, which
// lets a test tell the exact stored value (8800.456) from the rounded one in the status text
// (8800.46). The contractor code is left empty, as for a contract that names none.
ContractImportAnalysisResult reading(double rate, bool confirmed, std::size_t packages) {
  ContractImportAnalysisResult r;
  r.source_file_name = "合同.pdf";
  r.source_format = "PDF";
  r.engine_label = "模型X";
  r.project_name = "合同项目";
  r.project_code = "C-1";
  r.main_contractor_code = "";
  r.contract_gross_wan = 8800.456;
  r.main_vat_rate = rate;
  r.is_cross_region = true;
  r.objective = PlanningObjective::ProfitMax;
  r.sub_projects.resize(packages);
  r.tax_evidence.manually_confirmed = confirmed;
  return r;
}

// A reading with the 0.03 rate keeps it only when its tax evidence is manually confirmed;
// otherwise 0.09 is stored. The rule touches that one rate: 0.05 passes unchanged without
// confirmation.
TEST(ContractApplyTest, SimplifiedRateOnlyWithAnEligibleGate) {
  struct Case {
    double rate;
    bool eligible;
    double stored;
  } cases[] = {{0.03, false, 0.09}, {0.03, true, 0.03}, {0.09, false, 0.09}, {0.05, false, 0.05}};
  for (const Case& c : cases) {
    Harness h;
    QorvTaxPlannerApp& app = h.app();
    app.apply_contract_result_to_sandbox(reading(c.rate, c.eligible, 1), false);
    EXPECT_EQ(app.main_vat_rate, c.stored) << c.rate << " " << c.eligible;
  }
}

TEST(ContractApplyTest, CopiesTheReadingRecalculatesAndReports) {
  Harness h;
  QorvTaxPlannerApp& app = h.app();
  app.selected_package_index = 2;
  // The last argument tells which stage delivers the reading: false for the local extraction, with
  // a status that announces the deeper review, true for the model's finished review.
  app.apply_contract_result_to_sandbox(reading(0.09, false, 0), false);
  EXPECT_EQ(app.project_code, "C-1");
  // An empty contractor code overwrites the sandbox's code, unlike an empty package list, which
  // leaves the four existing packages in place.
  EXPECT_EQ(app.main_contractor_code, "");
  EXPECT_EQ(app.contract_amount_wan, 8800.456);
  EXPECT_TRUE(app.is_cross_region);
  EXPECT_EQ(app.objective, PlanningObjective::ProfitMax);
  EXPECT_EQ(app.sub_projects.size(), 4u) << "an empty package list replaced the sandbox's";
  EXPECT_EQ(app.selected_package_index, 0u);
  EXPECT_EQ(app.page, NavPage::ProjectBuilder);
  // recalculate_plan() clears planning_review, so a review present here was filled in after any
  // recalculation the import made. Swapping the two steps would lose it.
  EXPECT_TRUE(app.planning_review.has_value());
  EXPECT_TRUE(app.contract_import_result.has_value());
  EXPECT_EQ(app.status_message,
            "已极速导入合同【合同.pdf】(PDF) · 毫秒级填入总包 8800.46 万及 4 个子项（后台 AI 深度复核中...）");

  // A reading that does bring packages replaces the whole list: four become two.
  app.apply_contract_result_to_sandbox(reading(0.09, false, 2), true);
  EXPECT_EQ(app.sub_projects.size(), 2u);
  EXPECT_EQ(app.status_message, "AI 深度复核完成【合同.pdf】(PDF) · 引擎 [模型X] 已确认总包 8800.46 万及 2 个专业子项");
}

// A draft and a contract reading hold the amount in 万; through yuan and back
// it would come out one unit in the last place off for this one.
TEST(LoadSandboxTest, DraftsAndReadingsKeepTheirAmountAndTheBranchPreferences) {
  const double wan = 8128.0380000000005;
  // Checks the premise of the test: if this amount survived the conversion to yuan and back, the
  // comparisons below would pass even for code that converts.
  ASSERT_NE(common::yuan_to_wan(common::wan_to_yuan(wan)), wan);
  for (const bool draft : {true, false}) {
    SCOPED_TRACE(draft ? "draft" : "contract reading");
    Harness h;
    QorvTaxPlannerApp& app = h.app();
    // Set to the opposite of a new state's values, so that a load which restored the defaults
    // would be noticed.
    app.exclude_non_independent_branch = false;
    app.prioritize_hub_entities = false;
    if (draft) {
      AiNaturalLanguageProjectDraft d;
      d.status = "OK";
      d.main_contractor_code = "A01";
      d.contract_gross_wan = wan;
      d.sub_projects.resize(4);
      // A draft reaches the sandbox as the result of a finished project job, while a contract
      // reading is applied by a direct call. Both ways must treat the amount and the two switches
      // alike.
      h.finish_job(JobKind::Project, ProjectDraftDone{d});
    } else {
      ContractImportAnalysisResult r = reading(0.09, false, 2);
      r.contract_gross_wan = wan;
      app.apply_contract_result_to_sandbox(r, false);
    }
    EXPECT_EQ(app.contract_amount_wan, wan);
    EXPECT_FALSE(app.exclude_non_independent_branch);
    EXPECT_FALSE(app.prioritize_hub_entities);
  }
}

// An import runs in two stages. The local reading is applied first, and a second job for the
// model's review is queued only if the user has agreed to send the contract's text.
TEST(ContractImportTest, LocalReadingThenModelReviewOnlyWithConsent) {
  for (bool consent : {false, true}) {
    Harness h;
    QorvTaxPlannerApp& app = h.app();
    std::vector<std::string> paths;
    app.mutable_services().read_contract_baseline = [&](const Entities&, const std::string& path) {
      paths.push_back(path);
      return common::Result<ContractReading>(ContractReading{reading(0.09, false, 1), "正文"});
    };
    std::vector<std::size_t> review_endpoints;
    app.mutable_services().review_contract = [&](const ModelCall& call, const Entities&, const ContractReading& local) {
      review_endpoints.push_back(call.endpoints.size());
      EXPECT_EQ(local.text, "正文");
      return common::Result<ContractImportAnalysisResult>(reading(0.09, false, 3));
    };
    // The second endpoint uses plain http and is filtered out, so the review is handed one
    // endpoint of the two.
    app.ai_endpoints = {testing::endpoint(1, "https://a"), testing::endpoint(2, "http://insecure")};
    app.ai_send_consent = consent;
    app.import_contract_from_path("/tmp/合同.pdf");
    EXPECT_TRUE(app.contract_import_busy);
    EXPECT_EQ(app.status_message, "合同正文提取已提交后台，当前页面仍可编辑");
    // The first run and pump complete the local reading alone. With consent, that pump also queues
    // the review, which is why the pair is repeated below.
    h.spawner->run_all();
    app.pump_background_jobs();
    EXPECT_EQ(paths, std::vector<std::string>{"/tmp/合同.pdf"});
    if (!consent) {
      EXPECT_FALSE(app.contract_import_busy);
      EXPECT_EQ(app.status_message, "本地合同提取已完成；未授权发送敏感合同内容，云端深度复核未执行");
      EXPECT_FALSE(app.jobs_running());
      continue;
    }
    // The busy flag spans both stages: it stays set after the local reading and falls when the
    // review has been applied.
    EXPECT_TRUE(app.contract_import_busy);
    h.spawner->run_all();
    app.pump_background_jobs();
    EXPECT_EQ(review_endpoints, std::vector<std::size_t>{1});
    EXPECT_FALSE(app.contract_import_busy);
    // Three packages come from the review, one from the local reading, so the count shows whose
    // result the sandbox ends up with.
    EXPECT_EQ(app.sub_projects.size(), 3u);
  }
}

TEST(ContractImportTest, TwoImportsApplyOnlyTheSecond) {
  Harness h;
  QorvTaxPlannerApp& app = h.app();
  // The path is returned as the project code, which makes it visible afterwards which file's
  // reading was applied.
  app.mutable_services().read_contract_baseline = [](const Entities&, const std::string& path) {
    ContractReading r{reading(0.09, false, 1), ""};
    r.record.project_code = path;
    return common::Result<ContractReading>(r);
  };
  FrameInput input;
  // A dropped item without a path is skipped, so three items give two jobs.
  input.dropped_files = {std::string("/a.pdf"), std::nullopt, std::string("/b.pdf")};
  h.account->state = AccountState::SignedIn;
  app.begin_frame(input);
  EXPECT_EQ(h.spawner->pending(), 2u);
  // Both jobs run to their end, but the first was superseded when the second import started. Its
  // result is discarded on delivery, and the file dropped last decides the sandbox.
  h.spawner->run_all();
  app.pump_background_jobs();
  EXPECT_EQ(app.project_code, "/b.pdf");
}

// The dialog runs on the spawner and its answer comes back through contract_picker_rx, which
// begin_frame() polls. Three endings are told apart: no file chosen, a dialog that threw, and a
// path.
TEST(ContractImportTest, FilePickerOpensOnceAndReportsItsAnswer) {
  Harness h;
  h.account->state = AccountState::SignedIn;
  QorvTaxPlannerApp& app = h.app();
  int dialogs = 0;
  std::optional<std::string> answer;
  bool throws = false;
  app.mutable_services().pick_contract_file = [&]() -> std::optional<std::string> {
    ++dialogs;
    if (throws) throw std::runtime_error("dialog crashed");
    return answer;
  };
  app.trigger_import_contract_dialog();
  EXPECT_EQ(app.status_message, "已打开系统文件选择器（支持 PDF / DOC / DOCX 格式合同）...");
  // While a dialog is open, a second request changes the status but opens nothing, as the count of
  // one dialog below confirms.
  app.trigger_import_contract_dialog();
  EXPECT_EQ(app.status_message, "文件选择窗口已打开，请选择要导入的 PDF / DOC / DOCX 合同文件...");
  FrameDecision waiting = app.begin_frame({});
  // A pending dialog makes the frame ask for a repaint after 120 ms, so that the answer is picked
  // up even if the user does nothing in the window.
  EXPECT_EQ(waiting.repaint_after, std::chrono::milliseconds(120));
  h.spawner->run_all();
  EXPECT_EQ(dialogs, 1);
  app.begin_frame({});
  EXPECT_EQ(app.status_message, "已取消合同文件选择");
  // The receiver must be emptied once the answer is taken; a leftover one would make the next
  // request look like a dialog still open.
  EXPECT_FALSE(app.contract_picker_rx.has_value());

  // A dialog that throws delivers no answer at all, which is reported as a disconnected task and
  // not as a cancelled choice.
  throws = true;
  app.trigger_import_contract_dialog();
  h.spawner->run_all();
  app.begin_frame({});
  EXPECT_EQ(app.status_message, "合同文件选择任务已断开");

  throws = false;
  // A chosen path goes on into the same import as import_contract_from_path(), with the same
  // status and a running contract job.
  answer = "/tmp/选中.docx";
  app.trigger_import_contract_dialog();
  h.spawner->run_all();
  app.begin_frame({});
  EXPECT_EQ(app.status_message, "合同正文提取已提交后台，当前页面仍可编辑");
  EXPECT_TRUE(app.jobs.is_running(JobKind::Contract));
}

// Returns the whole file as bytes. A file that does not exist gives an empty string, which the
// polling below relies on while the pid has not been written yet.
std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ContractImportTest, DialogThatThrowsIsWrittenToThePanicLog) {
  // Fault: an exception of the contract dialog's thread was swallowed without a trace.
  Harness h;
  h.account->state = AccountState::SignedIn;
  QorvTaxPlannerApp& app = h.app();
  app.mutable_services().pick_contract_file = []() -> std::optional<std::string> {
    throw std::runtime_error("对话框崩溃");
  };
  app.trigger_import_contract_dialog();
  h.spawner->run_all();
  app.begin_frame({});
  EXPECT_EQ(app.status_message, "合同文件选择任务已断开");
  // The entry is searched for instead of comparing the whole file, since the log may hold other
  // entries. An exception carries no source position, so the place is written as unknown.
  const std::string log = read_text(common::data_folder() / "logs" / "panic.log");
  EXPECT_NE(log.find("[PANIC] panicked at <unknown>:\n对话框崩溃\n"), std::string::npos) << log;
}

TEST(PickerShutdownTest, EndingTheStateClosesAnOpenOfflineDialog) {
  // Fault: ending the program while a file dialog was open left the dialog behind.
  testing_support::TempFolder tools;
  const std::string pid_file = tools.file("zenity.pid");
  // Stands in for the dialog program. The shell writes its own pid and then replaces itself
  // through exec, so the number in the file is the pid of the sleeping process itself and not of a
  // parent shell.
  const std::string zenity = tools.write("zenity", "#!/bin/sh\necho $$ > '" + pid_file + "'\nexec sleep 30\n");
  ::chmod(zenity.c_str(), 0755);
  // The stub's folder is put in front of PATH so that it is found before an installed zenity. The
  // former value is kept and set again after the dialog has ended.
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (tools.path().string() + ":" + old_path).c_str(), 1);

  pid_t dialog = 0;
  // Declared outside the block because the picker's thread has to outlive the Harness: the state
  // is destroyed at the end of the block, while the dialog is still open, and the thread is joined
  // after it.
  std::thread picker;
  {
    Harness h;
    const ShellServices real = default_services();
    // Opening and ending must both be the real services, since the ending one has to find the
    // process the opening one started.
    h.services.pick_offline_package = real.pick_offline_package;
    h.services.end_picker_dialogs = real.end_picker_dialogs;
    h.app().trigger_offline_package_picker();
    // The dialog runs on the job spawner, here on a thread of the test's own.
    ASSERT_EQ(h.spawner->pending(), 1u);
    // The real picker blocks until its dialog closes. Running it through run_all() would hold up
    // this thread, which still has to end the state.
    picker = std::thread(h.spawner->take_newest());
    // The state may be ended only after the dialog is up; otherwise the test would pass without a
    // process to close. An empty pid file reads as 0 and keeps the wait going.
    EXPECT_TRUE(testing_support::wait_until(
        [&] {
          dialog = std::atoi(read_text(pid_file).c_str());
          return dialog > 0;
        },
        "the dialog to start"));
  }
  picker.join();  // an ended dialog answers at once
  ::setenv("PATH", old_path.c_str(), 1);
  ASSERT_GT(dialog, 0) << "the dialog never started";
  // Signal 0 sends nothing and only asks whether the process exists. ESRCH means it is gone; an
  // ended child that nobody has waited for would still be found, so it must be reaped as well.
  EXPECT_TRUE(testing_support::wait_until([&] { return ::kill(dialog, 0) != 0 && errno == ESRCH; },
                                          "the dialog to go with the state", std::chrono::seconds(5)))
      << "the dialog outlived the state";
}

// Endpoint 1 falls out for using http and endpoint 2 for being disabled, which leaves 3 and 4.
TEST(AllowedEndpointsTest, EnabledAndPassingThePolicyInListOrder) {
  Harness h;
  QorvTaxPlannerApp& app = h.app();
  app.ai_endpoints = {testing::endpoint(3, "https://c"), testing::endpoint(1, "http://a"),
                      testing::endpoint(2, "https://b", false), testing::endpoint(4, "https://d")};
  std::vector<std::int64_t> ids;
  for (const auto& e : app.allowed_ai_endpoints()) ids.push_back(e.id);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{3, 4}));
}

TEST(DataAgentTest, BlankQuestionCreatesNothing) {
  Harness h;
  QorvTaxPlannerApp& app = h.app();
  // The full-width space U+3000 counts as blank too, so a question made of such spaces is refused
  // before a conversation or a job is created.
  app.agent_question = " \u3000 ";
  app.submit_data_agent_question(std::nullopt);
  EXPECT_EQ(app.agent_question, "");
  EXPECT_EQ(app.status_message, "请输入需要查询或推演的财税问题");
  EXPECT_TRUE(app.agent_sessions.empty());
  EXPECT_FALSE(app.jobs_running());
}

// With the real agent and no consent, a loopback endpoint (which the agent
// itself may call) must still not be handed to it: the local engine answers.
TEST(DataAgentTest, RealAgentWithoutConsentAnswersLocally) {
  Harness h;
  // Empty means the agent was not called, 0 means it was called without endpoints. The check below
  // accepts only the second.
  std::optional<std::size_t> handed;
  h.services.data_agent_turn = [&handed, real = default_services().data_agent_turn](
                                   const AgentSystemSnapshot& s, const std::vector<AgentChatMessage>& history,
                                   const std::string& q, const std::atomic<bool>* cancelled) {
    handed = s.endpoints.size();
    return real(s, history, q, cancelled);
  };
  QorvTaxPlannerApp& app = h.app();
  app.entities = domain::seed_26_entities();
  app.ai_endpoints = {testing::endpoint(1, "https://127.0.0.1:9/v1/chat/completions")};
  app.recalculate_plan();
  app.submit_data_agent_question(std::string("A06 今年的收入是多少？"));
  h.spawner->run_all();
  app.pump_background_jobs();
  EXPECT_EQ(handed, std::optional<std::size_t>(0));
  ASSERT_EQ(app.agent_messages.size(), 2u);
  const AgentChatMessage& reply = app.agent_messages.back();
  EXPECT_EQ(reply.role, "assistant");
  EXPECT_EQ(reply.source_model, std::optional<std::string>(data_agent::kLocalAgentLabel));
  EXPECT_FALSE(reply.content.empty());
  EXPECT_EQ(app.status_message, std::string("智能问数已完成（引擎：") + data_agent::kLocalAgentLabel + "）");
}

// Every question copied each saved plan's payload into its job; the job
// must share the texts the state holds.
TEST(DataAgentTest, QuestionsShareThePayloadsOfTheSavedPlans) {
  Harness h;
  for (int k = 0; k < 3; ++k) {
    SavedPlanRecord r;
    r.id = k + 1;
    // 5000 characters exceed any inline string buffer, so the text lies on the heap and its
    // address identifies it.
    r.payload_json = std::string(5000, static_cast<char>('a' + k));
    h.store->saved_plans.push_back(r);
  }
  std::vector<const char*> handed;
  h.services.data_agent_turn = [&handed](const AgentSystemSnapshot& s, const std::vector<AgentChatMessage>&,
                                         const std::string&, const std::atomic<bool>*) {
    for (const SavedPlanRecord& r : s.saved_plans) handed.push_back(r.payload().data());
    return AgentTurnReply{};
  };
  QorvTaxPlannerApp& app = h.signed_in_app();
  app.submit_data_agent_question(std::string("历史归档"));
  h.spawner->run_all();
  app.pump_background_jobs();
  ASSERT_EQ(handed.size(), 3u);
  // Addresses are compared, not contents: a copy would hold equal text at another address and
  // fail. The order of the list handed over has to match as well.
  for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(handed[k], app.saved_plans[k].payload().data()) << k;
}

// Every question read every stored payload again; the job must get the
// index read with the list, covering the list it is handed, also after a
// save, a deletion and a lock.
TEST(DataAgentTest, QuestionsGetTheIndexReadWithTheList) {
  Harness h;
  for (int k = 0; k < 3; ++k) {
    SavedPlanRecord r;
    r.id = 3 - k;
    r.payload_json = R"({"request":{"tax_evidence":{"tax_period":"2019-0)" + std::to_string(k + 1) + R"("}}})";
    h.store->saved_plans.push_back(r);
  }
  std::vector<std::shared_ptr<const data_agent::ArchiveIndex>> handed;
  h.services.data_agent_turn = [&handed](const AgentSystemSnapshot& s, const std::vector<AgentChatMessage>&,
                                         const std::string&, const std::atomic<bool>*) {
    // The index must describe the very list in the same snapshot, so the two have to be replaced
    // together whenever the list changes.
    EXPECT_TRUE(s.archive_index && s.archive_index->covers(s.saved_plans));
    handed.push_back(s.archive_index);
    return AgentTurnReply{};
  };
  QorvTaxPlannerApp& app = h.signed_in_app();
  ASSERT_NE(app.saved_plan_index, nullptr);
  EXPECT_TRUE(app.saved_plan_index->covers(app.saved_plans));
  const auto ask = [&] {
    app.submit_data_agent_question(std::string("历史归档"));
    h.spawner->run_all();
    app.pump_background_jobs();
    ASSERT_FALSE(handed.empty());
    // Pointer equality shows that the job shares the state's index and did not build one for the
    // question.
    EXPECT_EQ(handed.back(), app.saved_plan_index);
  };
  ask();
  app.recalculate_plan();
  app.save_current_plan();
  ASSERT_EQ(app.saved_plans.size(), 4u);
  EXPECT_TRUE(app.saved_plan_index->covers(app.saved_plans));
  ask();
  delete_saved_archive(app, 2);
  ASSERT_EQ(app.saved_plans.size(), 3u);
  EXPECT_TRUE(app.saved_plan_index->covers(app.saved_plans));
  ask();
  EXPECT_EQ(handed.size(), 3u);
  // Locking drops the index, so nothing derived from the archive stays in the state after the
  // session is locked.
  app.lock_session();
  EXPECT_EQ(app.saved_plan_index, nullptr);
}

// Two states lead to memory-only conversations: no database at all, and a signed-in one whose
// database is under a fault. Both must behave alike and leave the store unwritten.
TEST(DataAgentTest, WithoutADatabaseTheConversationLivesInMemory) {
  for (bool protected_open : {false, true}) {
    Harness h;
    QorvTaxPlannerApp& app = protected_open ? h.signed_in_app() : h.app();
    if (protected_open) app.db_fault_message = "只读";
    const auto sessions_before = h.store->sessions.size();
    // With conversation 4 in the list the next one made in memory gets id 5, one above the
    // highest, and is placed at the front.
    app.agent_sessions = {testing::session(4)};
    app.current_agent_session_id.reset();
    std::vector<std::size_t> history_sizes;
    app.mutable_services().data_agent_turn = [&](const AgentSystemSnapshot& s,
                                                 const std::vector<AgentChatMessage>& history, const std::string& q,
                                                 const std::atomic<bool>*) {
      history_sizes.push_back(history.size());
      EXPECT_EQ(q, "A06 的留抵？");
      EXPECT_FALSE(s.allow_external);
      AgentTurnReply r;
      r.content = "约 1200 万";
      r.source_model = "本地确定性引擎";
      return r;
    };
    // The blanks around the question are cut before it reaches the agent, as the check inside the
    // fake turn shows.
    app.agent_question = "  A06 的留抵？ ";
    app.submit_data_agent_question(std::nullopt);
    EXPECT_EQ(app.current_agent_session_id, 5);
    EXPECT_EQ(app.agent_sessions.front().title, "新问数对话");
    // The question is shown at once with id 1, before its job has run; the reply follows as id 2
    // when the result is pumped.
    ASSERT_EQ(app.agent_messages.size(), 1u);
    EXPECT_EQ(app.agent_messages[0].role, "user");
    EXPECT_EQ(app.agent_messages[0].id, 1);
    EXPECT_EQ(app.status_message, "正在执行全域财税问数检索与推演...");
    h.spawner->run_all();
    app.pump_background_jobs();
    ASSERT_EQ(app.agent_messages.size(), 2u);
    EXPECT_EQ(app.agent_messages[1].role, "assistant");
    EXPECT_EQ(app.agent_messages[1].id, 2);
    EXPECT_EQ(app.agent_messages[1].source_model, "本地确定性引擎");
    EXPECT_EQ(history_sizes, std::vector<std::size_t>{0}) << "the question is not its own history";
    EXPECT_EQ(app.status_message, "智能问数已完成（引擎：本地确定性引擎）");
    EXPECT_EQ(h.store->sessions.size(), sessions_before) << "the protected database was written";
  }
}

// A follow-up question was paired with itself: the history handed to the
// agent already ended with the question being asked.
TEST(DataAgentTest, FollowUpReadsThePreviousQuestionInMemory) {
  for (bool protected_open : {false, true}) {
    Harness h;
    QorvTaxPlannerApp& app = protected_open ? h.signed_in_app() : h.app();
    if (protected_open) app.db_fault_message = "只读";
    app.entities = domain::seed_26_entities();
    // The shared helper asks the question and its follow-up, so the same expectation can be
    // applied to other ways of storing a conversation.
    testing::expect_follow_up_keeps_the_entity(app, *h.spawner);
    EXPECT_TRUE(h.store->messages.empty()) << "protected=" << protected_open;
  }
}

// A typed question was emptied from the input before a failure that started
// no job, so it had to be typed again.
TEST(DataAgentTest, TypedQuestionStaysInTheInputUnlessItsJobStarts) {
  // Each failure hits a later step than the one before: creating the conversation, storing the
  // question, starting the job. The input is emptied only when the last step has succeeded.
  struct Case {
    const char* name;
    std::function<void(Harness&)> setup;
    bool started;
  } cases[] = {
      {"conversation not created", [](Harness& h) { h.store->fail_create_session = "表锁定"; }, false},
      {"question not stored", [](Harness& h) { h.store->fail_append = "磁盘只读"; }, false},
      {"no thread", [](Harness& h) { h.spawner->refuse_with("资源不足"); }, false},
      {"started", [](Harness&) {}, true},
  };
  // The outer blanks are part of the check: a failed question goes back to the user exactly as
  // typed, not in its trimmed form.
  const std::string typed = " A06 的留抵？ ";
  for (const Case& c : cases) {
    Harness h;
    QorvTaxPlannerApp& app = h.signed_in_app();
    c.setup(h);
    app.agent_question = typed;
    app.submit_data_agent_question(std::nullopt);
    EXPECT_EQ(app.jobs_running(), c.started) << c.name;
    EXPECT_EQ(app.agent_question, c.started ? "" : typed) << c.name;
  }

  // A template question leaves the typed draft alone.
  Harness h;
  QorvTaxPlannerApp& app = h.signed_in_app();
  app.agent_question = typed;
  // A question passed as an argument does not come from the input field, so starting its job gives
  // no reason to empty that field.
  app.submit_data_agent_question(std::string("模板问题"));
  EXPECT_TRUE(app.jobs_running());
  EXPECT_EQ(app.agent_question, typed);
}

// In memory a reply for a conversation that was no longer current was
// dropped (its question stayed unanswered) yet reported as done.
TEST(DataAgentTest, InMemoryAReplyWaitsInItsOwnConversation) {
  Harness h;
  QorvTaxPlannerApp& app = h.app();
  app.submit_data_agent_question(std::string("问题"));
  const std::int64_t asked = *app.current_agent_session_id;
  // Creating a conversation makes it current while the first one's job is still queued, so the
  // reply arrives for a conversation that is not on display.
  app.create_new_agent_session_action();
  h.spawner->run_all();
  app.pump_background_jobs();
  EXPECT_TRUE(app.agent_messages.empty()) << "not shown in the other conversation";
  EXPECT_EQ(app.status_message, "智能问数已完成（引擎：本地确定性引擎）");
  // Selecting the first conversation again brings up its question together with the reply filed in
  // the meantime, numbered and assigned within that conversation.
  select_agent_session(app, asked);
  ASSERT_EQ(app.agent_messages.size(), 2u);
  EXPECT_EQ(app.agent_messages[1].role, "assistant");
  EXPECT_EQ(app.agent_messages[1].id, 2);
  EXPECT_EQ(app.agent_messages[1].session_id, asked);
}

// In memory a conversation deleted while its question ran gave its id to the
// next new conversation, where the late reply then landed; a deleted
// conversation that was not current got "done" for an answer shown nowhere.
TEST(DataAgentTest, InMemoryAReplyForADeletedConversationIsDropped) {
  for (bool protected_open : {false, true}) {
    for (bool switched_first : {false, true}) {
      Harness h;
      QorvTaxPlannerApp& app = protected_open ? h.signed_in_app() : h.app();
      if (protected_open) app.db_fault_message = "只读";
      app.submit_data_agent_question(std::string("问题"));
      const std::int64_t asked = *app.current_agent_session_id;
      // The two orders test different things. Deleting first leaves no conversation in the list,
      // so numbering from the highest listed id would hand out the same id again; switching first
      // leaves the deleted conversation without being the current one.
      if (switched_first) app.create_new_agent_session_action();
      delete_agent_session_action(app, asked);
      if (!switched_first) app.create_new_agent_session_action();
      const std::string where = std::string(protected_open ? "protected" : "no database") +
                                (switched_first ? ", switched first" : ", deleted the current one");
      ASSERT_TRUE(app.current_agent_session_id.has_value()) << where;
      const std::int64_t current = *app.current_agent_session_id;
      EXPECT_NE(current, asked) << where << ": the id of a conversation whose job still runs was handed out";

      h.spawner->run_all();
      app.pump_background_jobs();
      EXPECT_EQ(app.status_message, "智能问数的回答已丢弃：所属会话已删除") << where;
      EXPECT_TRUE(app.agent_messages.empty()) << where;
      // Selecting again reloads the conversation from memory, which would reveal a reply that was
      // filed under this id without being shown.
      select_agent_session(app, current);
      EXPECT_TRUE(app.agent_messages.empty()) << where;
      EXPECT_TRUE(h.store->messages.empty()) << where;
    }
  }
}

// In the protection state memory conversations are numbered like the stored
// ones: clicking one showed the stored messages of another conversation, and
// the next question sent those as its history. Without a database a click
// kept the messages of the conversation left behind.
TEST(DataAgentTest, InMemorySelectingAConversationShowsItsOwnMessages) {
  for (bool protected_open : {false, true}) {
    Harness h;
    // This failure during sign-in is what puts the signed-in state under protection here, as the
    // assertion on db_fault_message confirms.
    h.store->fail_endpoints = "端点 ep1 检出旧版明文密钥：需手动执行逐条安全迁移，禁止直接加载";
    // The stored conversations have the ids 1 and 2, the numbers that memory conversations can get
    // as well. A lookup by id in the store would therefore find a message, but one of another
    // conversation.
    h.store->sessions = {testing::session(2), testing::session(1)};
    AgentChatMessage stored;
    stored.id = 1;
    stored.session_id = 1;
    stored.role = "user";
    stored.content = "另一会话的存储问题";
    h.store->messages[1] = {stored};
    h.store->messages[2] = {stored};
    QorvTaxPlannerApp& app = protected_open ? h.signed_in_app() : h.app();
    if (protected_open) {
      ASSERT_TRUE(app.db_fault_message.has_value());
    }
    const char* where = protected_open ? "protected" : "no database";

    std::vector<std::string> last_history;
    app.mutable_services().data_agent_turn = [&](const AgentSystemSnapshot&,
                                                 const std::vector<AgentChatMessage>& history, const std::string& q,
                                                 const std::atomic<bool>*) {
      last_history.clear();
      // Role and text are joined into one string so that a whole history can be compared in a
      // single expectation.
      for (const AgentChatMessage& m : history) last_history.push_back(m.role + ":" + m.content);
      AgentTurnReply r;
      r.content = "答" + q;
      r.source_model = "本地确定性引擎";
      return r;
    };
    const auto ask = [&](const char* q) {
      app.submit_data_agent_question(std::string(q));
      h.spawner->run_all();
      app.pump_background_jobs();
    };
    const auto shown = [&] {
      std::vector<std::string> out;
      for (const AgentChatMessage& m : app.agent_messages) out.push_back(m.role + ":" + m.content);
      return out;
    };
    ask("甲");
    const std::int64_t first = *app.current_agent_session_id;
    app.create_new_agent_session_action();
    ask("乙");
    const std::int64_t second = *app.current_agent_session_id;

    select_agent_session(app, first);
    EXPECT_EQ(shown(), (std::vector<std::string>{"user:甲", "assistant:答甲"})) << where;
    ask("丙");
    // The history for the third question holds the first exchange alone: nothing from the second
    // conversation, nothing from the store, and not the question itself.
    EXPECT_EQ(last_history, (std::vector<std::string>{"user:甲", "assistant:答甲"})) << where;
    select_agent_session(app, second);
    EXPECT_EQ(shown(), (std::vector<std::string>{"user:乙", "assistant:答乙"})) << where;
    // Still the one message placed there at the start, so none of the three questions reached the
    // store.
    EXPECT_EQ(h.store->messages[1].size(), 1u) << where;
    EXPECT_EQ(h.store->messages[2].size(), 1u) << where;
  }
}

TEST(DataAgentTest, WithADatabaseBothMessagesAreStored) {
  Harness h;
  QorvTaxPlannerApp& app = h.signed_in_app();
  app.submit_data_agent_question(std::string("问题"));
  // The fake store numbers new records from 100, which marks this conversation as created in the
  // database and not in memory.
  ASSERT_EQ(app.current_agent_session_id, 100);
  EXPECT_EQ(app.agent_messages.size(), 1u);
  h.spawner->run_all();
  app.pump_background_jobs();
  ASSERT_EQ(h.store->messages[100].size(), 2u);
  EXPECT_EQ(h.store->messages[100][1].role, "assistant");
  EXPECT_EQ(app.agent_messages.size(), 2u);
  EXPECT_EQ(app.status_message, "智能问数已完成（引擎：本地确定性引擎）");
}

// The reply belongs to the conversation it was asked in. It is stored there even after the user
// has moved on, and the conversation now on display stays empty.
TEST(DataAgentTest, ReplyForAnotherConversationIsStoredButNotShown) {
  Harness h;
  QorvTaxPlannerApp& app = h.signed_in_app();
  app.submit_data_agent_question(std::string("问题"));
  app.create_new_agent_session_action();  // another conversation becomes current
  h.spawner->run_all();
  app.pump_background_jobs();
  EXPECT_EQ(h.store->messages[100].size(), 2u);
  EXPECT_TRUE(app.agent_messages.empty());
}

TEST(DataAgentTest, AfterLockAndSignInTheNewestConversationIsCurrent) {
  Harness h;
  h.store->sessions = {testing::session(9), testing::session(4)};
  QorvTaxPlannerApp& app = h.signed_in_app();
  // An older conversation is chosen before locking, so that keeping the former choice (4) can be
  // told from taking the newest (9) after signing in again.
  app.current_agent_session_id = 4;
  app.lock_session();
  app.login_password = h.account->password;
  ASSERT_TRUE(app.submit_auth());
  EXPECT_EQ(app.current_agent_session_id, 9);
}

TEST(DataAgentTest, StorageFailuresAreReportedNeverAsDone) {
  Harness h;
  QorvTaxPlannerApp& app = h.signed_in_app();
  app.submit_data_agent_question(std::string("问题"));
  // The failure is set after the question was stored, so it hits the reply alone. It stays in
  // force for the second question, which then fails before a job is started.
  h.store->fail_append = "磁盘只读";
  h.spawner->run_all();
  app.pump_background_jobs();
  EXPECT_EQ(app.status_message, "智能问数回复未能保存：磁盘只读");

  // A question that cannot be stored starts no job.
  app.submit_data_agent_question(std::string("再问"));
  EXPECT_EQ(app.status_message, "问题未能保存，未执行问数：磁盘只读");
  EXPECT_FALSE(app.jobs_running());
}

TEST(DataAgentTest, FailedNewConversationFilesTheQuestionNowhere) {
  Harness h;
  QorvTaxPlannerApp& app = h.signed_in_app();
  h.store->fail_create_session = "表锁定";
  app.submit_data_agent_question(std::string("问题"));
  EXPECT_EQ(app.status_message, "新建对话失败：表锁定");
  // Without a conversation there is no id to file the question under, so the attempt ends here
  // instead of falling back to some other conversation.
  EXPECT_FALSE(app.current_agent_session_id.has_value());
  EXPECT_TRUE(h.store->messages.empty());
  EXPECT_FALSE(app.jobs_running());
}

TEST(DataAgentTest, NewConversationInTheDatabase) {
  Harness h;
  QorvTaxPlannerApp& app = h.signed_in_app();
  // Stands for the messages of a conversation on display; creating a new one must clear them, or
  // they would appear to belong to it.
  app.agent_messages.resize(3);
  app.create_new_agent_session_action();
  EXPECT_EQ(app.status_message, "已新建智能问数对话");
  EXPECT_EQ(app.current_agent_session_id, 100);
  EXPECT_TRUE(app.agent_messages.empty());
  EXPECT_EQ(app.agent_sessions.size(), 1u);
}

}  // namespace
}  // namespace app
