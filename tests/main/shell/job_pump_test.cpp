/*
 * Takes background jobs along their whole path: enqueue_job hands a body to the spawner, the body
 * puts its result on a channel, and pump_background_jobs applies or drops that result on the
 * test's own thread. The harness's spawner holds bodies back until run_oldest or run_all, and its
 * clock is moved by advance, so a test chooses the order of enqueue, cancel, run and pump. That
 * order decides the outcome: a body run after a cancel has its result dropped, and one run before
 * it leaves a message that the pump must reject. The last test replaces the held-back bodies with
 * real threads.
 */
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "domain/seeds.h"
#include "main/shell/app_state.h"
#include "support/shell_fakes.h"
#include "support/wait_until.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using testing::Harness;

// The result sits behind a shared_ptr, so copies of the work share one value, and the call moves
// it out: the work is good for a single run. It ignores the cancel flag, so in tests that cancel a
// job it is the app, not the work, that must drop the result.
QorvTaxPlannerApp::JobWork returning(JobResult result) {
  auto shared = std::make_shared<JobResult>(std::move(result));
  return [shared](const std::atomic<bool>&) { return std::move(*shared); };
}

// The status string is the marker by which a test tells which of several reviews was applied.
JobResult review(const char* status) { return PlanningReviewDone{testing::review_result(status)}; }

// Both reviews are enqueued before either body runs, so the first is already superseded when it
// starts. The pump between the two runs separates the cases: no review after the first body,
// SECOND after the other.
TEST(JobPumpTest, SupersededResultIsDropped) {
  Harness h;
  QorvTaxPlannerApp& app = h.app();
  app.enqueue_job(JobKind::Review, returning(review("FIRST")));
  app.enqueue_job(JobKind::Review, returning(review("SECOND")));
  // The first thread still runs to its end, but its flag is set: it sends nothing.
  h.spawner->run_oldest();
  app.pump_background_jobs();
  EXPECT_FALSE(app.planning_review.has_value());
  h.spawner->run_oldest();
  // The pump returns false although it applies SECOND here, so its return value must not be read
  // as a sign that a result arrived.
  EXPECT_FALSE(app.pump_background_jobs());
  ASSERT_TRUE(app.planning_review.has_value());
  EXPECT_EQ(app.planning_review->status, "SECOND");
  EXPECT_FALSE(app.jobs_running());
}

// Once a message is queued the cancel flag comes too late, so the pump itself has to compare the
// message with the current epoch. The status line is checked on both sides of the pump because a
// dropped answer must not overwrite the cancel's own text.
TEST(JobPumpTest, ResultOfAnOlderEpochIsDropped) {
  Harness h;
  QorvTaxPlannerApp& app = h.app();
  // The work finishes before the cancel, so its message is already queued.
  app.enqueue_job(JobKind::Qa, returning(QaAnswerDone{"答案", "引擎"}));
  h.spawner->run_oldest();
  app.cancel_all_from_strip();
  EXPECT_EQ(app.status_message, "已取消后台任务，迟到结果不会应用");
  app.pump_background_jobs();
  EXPECT_EQ(app.ai_answer, "");
  EXPECT_EQ(app.status_message, "已取消后台任务，迟到结果不会应用");
}

// Whatever a job throws becomes one fixed status text, without the exception's own message. The
// busy flag is set by hand to show which kinds of job clear it: the Qa failure leaves it, the
// Contract failure resets it.
TEST(JobPumpTest, ThrowingJobReportsWithoutApplyingAnything) {
  Harness h;
  QorvTaxPlannerApp& app = h.app();
  app.contract_import_busy = true;
  app.enqueue_job(JobKind::Qa, [](const std::atomic<bool>&) -> JobResult { throw std::runtime_error("boom"); });
  h.spawner->run_oldest();
  app.pump_background_jobs();
  EXPECT_EQ(app.status_message, "后台任务执行异常，未应用任何结果");
  // Only a contract job's own failure ends the contract import.
  EXPECT_TRUE(app.contract_import_busy);

  // An int does not derive from std::exception, so a handler for that type alone would let it out
  // of the body and no failure would reach the pump.
  app.enqueue_job(JobKind::Contract, [](const std::atomic<bool>&) -> JobResult { throw 42; });
  h.spawner->run_oldest();
  app.pump_background_jobs();
  EXPECT_EQ(app.status_message, "后台任务执行异常，未应用任何结果");
  EXPECT_FALSE(app.contract_import_busy);
}

// The limit is inclusive and is enforced by the pump: at 74 s the review still runs, at 75 s the
// next pump cancels it, even though its body has not run yet. The body then runs late and must
// change nothing.
TEST(JobPumpTest, TimeOutsCancelAndDropTheLateResult) {
  Harness h;
  QorvTaxPlannerApp& app = h.app();
  app.contract_import_busy = true;
  app.enqueue_job(JobKind::Review, returning(review("LATE")));
  h.clock->advance(74s);
  app.pump_background_jobs();
  EXPECT_TRUE(app.jobs.is_running(JobKind::Review));
  h.clock->advance(1s);  // exactly 75 s
  app.pump_background_jobs();
  EXPECT_FALSE(app.jobs.is_running(JobKind::Review));
  EXPECT_EQ(app.status_message, "后台任务 Review 超时已取消（旧结果不会覆盖新参数）");
  EXPECT_TRUE(app.contract_import_busy) << "a review's time-out ended the contract import";
  // Read after the time-out, so the comparison below shows that running the late body and pumping
  // again does not raise the epoch a second time.
  const auto epoch = app.jobs.epoch();
  h.spawner->run_oldest();
  app.pump_background_jobs();
  EXPECT_FALSE(app.planning_review.has_value());
  EXPECT_EQ(app.jobs.epoch(), epoch);

  // This body is never run. The time-out alone has to reset contract_import_busy, since no result
  // will come to do it.
  app.enqueue_job(JobKind::Contract, returning(JobFailed{"x"}));
  h.clock->advance(75s);
  app.pump_background_jobs();
  EXPECT_EQ(app.status_message, "后台任务 Contract 超时已取消（旧结果不会覆盖新参数）");
  EXPECT_FALSE(app.contract_import_busy);
}

// The installation has its own limit of 240 s and survives both a recalculation and the strip's
// cancel. Its result must still be accepted afterwards, even though the epoch has moved on since
// it started.
TEST(JobPumpTest, InstallationOutlivesCancelAllsAndTimesOutAt240Seconds) {
  Harness h;
  QorvTaxPlannerApp& app = h.signed_in_app();
  app.available_update = AvailableUpdateInfo{};
  app.trigger_online_update_install();
  EXPECT_EQ(app.status_message, "正在下载并执行安全校验与更新替换...");
  // The snapshot is taken by the trigger itself, before the installation's body has run.
  EXPECT_EQ(h.store->backups, std::vector<std::string>{"before_app_update"});
  // A second installation is refused while one runs.
  app.trigger_offline_update_install();
  EXPECT_EQ(app.status_message, "已有更新安装正在进行，请等待其完成后再试");

  app.recalculate_plan();
  app.cancel_all_from_strip();
  h.clock->advance(239s);
  app.pump_background_jobs();
  EXPECT_TRUE(app.jobs.is_running(JobKind::UpdateInstall));
  // The harness has no online installer configured, so the result is a failure. Its text on the
  // status line still proves the point: after the cancels and 239 s the message was applied, not
  // dropped.
  h.spawner->run_all();
  app.pump_background_jobs();
  EXPECT_EQ(app.status_message, "安装更新失败：在线安装未配置");

  // The new installation is timed from its own start. The 239 s spent on the first do not count,
  // so it takes the full 240 s to time out.
  app.trigger_online_update_install();
  h.clock->advance(240s);
  app.pump_background_jobs();
  EXPECT_EQ(app.status_message, "后台任务 UpdateInstall 超时已取消（旧结果不会覆盖新参数）");
}

// The strip's cancel claimed every job cancelled while the installation it
// spares went on and its result was applied.
TEST(JobPumpTest, StripCancelSparesAndNamesARunningInstallation) {
  Harness h;
  QorvTaxPlannerApp& app = h.app();
  app.mutable_services().install_online = [](const UpdaterConfig&, const AvailableUpdateInfo&) {
    return common::Result<UpdateInstallOutcome>(UpdateInstallOutcome{"2.4.0", "已安装 2.4.0，请重启", true});
  };
  app.available_update = AvailableUpdateInfo{};
  app.trigger_online_update_install();
  // The two predicates differ on purpose: an installation counts as a running job but not as one
  // the strip's cancel can stop.
  EXPECT_TRUE(app.jobs_running());
  EXPECT_FALSE(app.cancellable_jobs_running()) << "nothing the strip's cancel could reach";

  // A Qa job beside the installation gives the cancel something to reach, so the status text has
  // to report both the cancelled job and the spared one.
  app.enqueue_job(JobKind::Qa, returning(QaAnswerDone{"迟到", "引擎"}));
  EXPECT_TRUE(app.cancellable_jobs_running());
  app.cancel_all_from_strip();
  EXPECT_EQ(app.status_message, "已取消后台任务，迟到结果不会应用；更新安装仍在进行");
  EXPECT_FALSE(app.cancellable_jobs_running());
  EXPECT_TRUE(app.jobs.is_running(JobKind::UpdateInstall));
  // Both bodies are run after the cancel. The empty answer and the installer's message show that
  // only the spared job's result is applied.
  h.spawner->run_all();
  app.pump_background_jobs();
  EXPECT_EQ(app.ai_answer, "");
  EXPECT_EQ(app.status_message, "已安装 2.4.0，请重启");

  // Without an installation the plain text stays.
  app.enqueue_job(JobKind::Qa, returning(QaAnswerDone{"迟到", "引擎"}));
  app.cancel_all_from_strip();
  EXPECT_EQ(app.status_message, "已取消后台任务，迟到结果不会应用");
}

// A missing snapshot before an update was always put down to a database
// that is not open or read-only, even when the snapshot itself failed.
TEST(JobPumpTest, UpdaterLineNamesWhyNoSnapshotWasMade) {
  // setup puts a signed-in app into the state that decides the snapshot's fate, and head is the
  // first half of the updater line expected for it. The second half depends on the online or
  // offline route.
  struct Case {
    const char* name;
    std::function<void(Harness&, QorvTaxPlannerApp&)> setup;
    const char* head;
  } cases[] = {
      {"no database", [](Harness&, QorvTaxPlannerApp& a) { a.db.reset(); },
       "未生成数据库快照（数据库未打开），安装继续："},
      {"protection", [](Harness&, QorvTaxPlannerApp& a) { a.db_fault_message = "记录损坏"; },
       "未生成数据库快照（数据库处于只读保护状态），安装继续："},
      {"snapshot error", [](Harness& h, QorvTaxPlannerApp&) { h.store->fail_backup = "磁盘已满"; },
       "未生成数据库快照（快照出错：磁盘已满），安装继续："},
      {"snapshot made", [](Harness&, QorvTaxPlannerApp&) {}, "已完成本地 SQLite 自动快照备份，"},
  };
  // Four states times two routes make eight runs. Each gets a new harness, because setup may have
  // closed the database or made the backup fail.
  for (const Case& c : cases) {
    for (bool offline : {false, true}) {
      Harness h;
      QorvTaxPlannerApp& app = h.signed_in_app();
      c.setup(h, app);
      if (offline) {
        app.offline_package_preview = OfflinePackagePreview{"/tmp/p.zip", "p.zip", "ab", "ZIP", 1};
        app.trigger_offline_update_install();
      } else {
        app.available_update = AvailableUpdateInfo{};
        app.trigger_online_update_install();
      }
      // The route picks the ending: the offline run of "snapshot made" expects "已完成本地 SQLite
      // 自动快照备份，正在执行离线包签名校验与原子替换...".
      const std::string tail = offline ? "正在执行离线包签名校验与原子替换..." : "正在下载并校验安装包...";
      EXPECT_EQ(app.updater_message, c.head + tail) << c.name << " offline=" << offline;
      // The job runs in all four states: a missing snapshot changes the message but does not stop
      // the installation.
      EXPECT_TRUE(app.jobs.is_running(JobKind::UpdateInstall)) << c.name;
    }
  }
}

// Locking goes further than the strip's cancel, which spares an installation. The body runs after
// the lock, and its outcome must reach neither the status line nor the updater line.
TEST(JobPumpTest, LockingDropsAnInstallation) {
  Harness h;
  QorvTaxPlannerApp& app = h.signed_in_app();
  app.offline_package_preview = OfflinePackagePreview{"/tmp/p.zip", "p.zip", "ab", "ZIP", 1};
  app.trigger_offline_update_install();
  app.lock_session();
  h.spawner->run_all();
  app.pump_background_jobs();
  EXPECT_EQ(app.status_message, "本机会话已锁定，所有后台结果将被拒绝应用");
  EXPECT_FALSE(app.updater_message->starts_with("安装更新失败"));
}

// The Qa message is already queued when the channel breaks, so the pump meets it before it can see
// the disconnect. Messages drained in that same pump must be discarded too, not applied ahead of
// the cancel.
TEST(JobPumpTest, BrokenChannelCancelsEverythingAndDropsDrainedMessages) {
  Harness h;
  QorvTaxPlannerApp& app = h.app();
  app.enqueue_job(JobKind::Qa, returning(QaAnswerDone{"答案", "引擎"}));
  h.spawner->run_oldest();
  app.enqueue_job(JobKind::Review, returning(review("OK")));
  // The app's own sender keeps the channel open, so it has to go first. The Review job was
  // enqueued before this and still holds a sender, which leaves the channel connected until its
  // body has run.
  app.job_sender.reset();
  h.spawner->run_oldest();  // the last sender goes with this body
  const auto epoch = app.jobs.epoch();
  EXPECT_FALSE(app.pump_background_jobs());
  EXPECT_EQ(app.status_message, "后台任务通道已断开，任务已失效");
  EXPECT_EQ(app.ai_answer, "");
  EXPECT_FALSE(app.planning_review.has_value());
  // One step up: the disconnect invalidates the running jobs through a single raise of the epoch.
  EXPECT_EQ(app.jobs.epoch(), epoch + 1);
}

// A refused body never sends a result, so there is no message that could tidy up after it. The
// job's entry and the busy flag must both be undone within the call, which is why the checks run
// without a pump.
TEST(JobPumpTest, RefusedThreadIsReportedAndForgotten) {
  Harness h;
  QorvTaxPlannerApp& app = h.app();
  h.spawner->refuse_with("资源不足");
  app.import_contract_from_path("/tmp/a.pdf");
  EXPECT_EQ(app.status_message, "后台任务无法启动，未执行：资源不足");
  EXPECT_FALSE(app.jobs_running());
  EXPECT_FALSE(app.contract_import_busy);
}

// result builds a new JobResult when its case runs, and status is the exact text the status line
// must then show.
struct ApplyCase {
  const char* name;
  JobKind kind;
  std::function<JobResult()> result;
  const char* status;
};

ProbeEntry probe(std::int64_t id, bool ok) { return ProbeEntry{id, ok, ok ? "通" : "不通"}; }

// Each row sends one result through a new harness, so a status text cannot be left over from the
// row before it.
TEST(JobPumpTest, StatusTextPerVariant) {
  AvailableUpdateInfo newer;
  newer.current_version = "2.3.0";
  newer.latest_version = "2.4.0";
  newer.channel = UpdateChannel::GitHubReleases;
  newer.update_available = true;
  AvailableUpdateInfo same;
  // Channel and update_available keep their defaults here, and the text of the "update latest" row
  // depends on them.
  same.current_version = "2.3.0";
  AiNaturalLanguageProjectDraft infeasible;
  infeasible.status = "INFEASIBLE";
  infeasible.message = "描述不足";
  // The contractor code is filled in, so it is the INFEASIBLE status that rejects this draft.
  infeasible.main_contractor_code = "A06";
  AiNaturalLanguageProjectDraft blank_code;
  blank_code.status = "OK";
  blank_code.message = "缺主包";
  // An ASCII space and an ideographic space (U+3000). The status is OK, so the draft is turned
  // down for its blank contractor code alone, and the check has to treat both kinds of space as
  // blank.
  blank_code.main_contractor_code = " \u3000";

  const ApplyCase cases[] = {
      {"contract baseline error", JobKind::Contract,
       [] { return ContractBaselineDone{common::fail("文件不存在：/x")}; }, "本地合同提取失败：文件不存在：/x"},
      {"contract review error", JobKind::Contract, [] { return ContractAiReviewDone{common::fail("超时")}; },
       "AI 合同复核失败，保留本地解析结果：超时"},
      {"review", JobKind::Review, [] { return review("OK"); }, "AI 审查已完成，状态 OK"},
      {"draft infeasible", JobKind::Project, [=] { return ProjectDraftDone{infeasible}; }, "自动立项未应用：描述不足"},
      {"draft blank contractor", JobKind::Project, [=] { return ProjectDraftDone{blank_code}; },
       "自动立项未应用：缺主包"},
      {"qa", JobKind::Qa,
       [] {
         return QaAnswerDone{"答", "引擎"};
       },
       "AI 问答已在后台完成"},
      {"probe mixed", JobKind::Probe,
       [] {
         // Endpoints 1 and 3 answer and 2 does not, hence 2 成功、1 失败. Where nothing failed, as in
         // the next two rows, the zero is worded 异常 instead.
         return ProbeResultsDone{{probe(1, true), probe(2, false), probe(3, true)}};
       },
       "端点连接检查完成：2 成功、1 失败（共 3 个）"},
      {"probe all reachable", JobKind::Probe, [] { return ProbeResultsDone{{probe(1, true)}}; },
       "端点连接检查完成：1 成功、0 异常（共 1 个）"},
      {"probe empty", JobKind::Probe, [] { return ProbeResultsDone{}; }, "端点连接检查完成：0 成功、0 异常（共 0 个）"},
      {"update error", JobKind::UpdateCheck, [] { return UpdateInfoDone{common::fail("网络不可达")}; },
       "检查更新失败：网络不可达"},
      {"update newer", JobKind::UpdateCheck, [=] { return UpdateInfoDone{newer}; },
       "发现新版本 v2.4.0（当前 v2.3.0 · GitHub Releases 备用通道）"},
      {"update latest", JobKind::UpdateCheck, [=] { return UpdateInfoDone{same}; },
       "当前已是最新版本 v2.3.0（经由Cloudflare 自定义域名主通道核验）"},
      {"install error", JobKind::UpdateInstall, [] { return InstallOutcomeDone{common::fail("校验和不符")}; },
       "安装更新失败：校验和不符"},
      {"install ok", JobKind::UpdateInstall,
       [] {
         return InstallOutcomeDone{UpdateInstallOutcome{"2.4.0", "已安装 2.4.0，请重启", true}};
       },
       "已安装 2.4.0，请重启"},
      {"failed", JobKind::Review, [] { return JobFailed{"出错了"}; }, "出错了"},
  };
  for (const ApplyCase& c : cases) {
    Harness h;
    // The name is a marker: a rejected draft, like any other result in the table, must leave the
    // project as it was.
    h.app().project_name = "原项目";
    h.finish_job(c.kind, c.result());
    EXPECT_EQ(h.app().status_message, c.status) << c.name;
    EXPECT_EQ(h.app().project_name, "原项目") << c.name;
  }
}

TEST(JobPumpTest, ResultsLandInTheirFields) {
  Harness h;
  QorvTaxPlannerApp& app = h.app();
  h.finish_job(JobKind::Qa, QaAnswerDone{"答案", "本地引擎"});
  EXPECT_EQ(app.ai_answer, "答案");
  EXPECT_EQ(app.ai_answer_engine, "本地引擎");

  // Entry 9 stands for an earlier check. A size of 2 afterwards shows that new results replace the
  // map and are not merged into it.
  app.probe_results[9] = {true, "旧"};
  h.finish_job(JobKind::Probe, ProbeResultsDone{{probe(1, true), probe(2, false)}});
  EXPECT_EQ(app.probe_results.size(), 2u);
  EXPECT_FALSE(app.probe_results.at(2).first);
  EXPECT_TRUE(app.probe_results_ready);
  EXPECT_TRUE(app.last_probe_at.has_value());

  // A failed check still records its time, but offers no update. The updater line also words the
  // failure differently from the status line: 未通过 here, 失败 there.
  h.finish_job(JobKind::UpdateCheck, UpdateInfoDone{common::fail("断网")});
  EXPECT_EQ(app.updater_message, "检查更新未通过：断网");
  EXPECT_TRUE(app.last_update_check_at.has_value());
  EXPECT_FALSE(app.available_update.has_value());

  // A failed installation must not clear a restart still owed to an earlier one. A successful
  // outcome does set the flag, here to false from its own last field.
  app.update_restart_pending = true;
  h.finish_job(JobKind::UpdateInstall, InstallOutcomeDone{common::fail("坏包")});
  EXPECT_TRUE(app.update_restart_pending);
  h.finish_job(JobKind::UpdateInstall, InstallOutcomeDone{UpdateInstallOutcome{"2.4.0", "已暂存", false}});
  EXPECT_FALSE(app.update_restart_pending);
  EXPECT_EQ(app.updater_message, "已暂存");
}

// An applied draft sets off a chain within one pump: project fields replaced, plan recalculated,
// review started. The recalculation outdates the Qa message waiting behind the draft, so the order
// of the two enqueues matters.
TEST(JobPumpTest, AppliedDraftRecalculatesStartsAReviewAndDropsTheRestOfTheFrame) {
  Harness h;
  QorvTaxPlannerApp& app = h.signed_in_app();
  // Evidence and package index get non-default values first, otherwise the checks for their reset
  // would pass without any reset.
  app.tax_evidence.manually_confirmed = true;
  app.selected_package_index = 3;

  AiNaturalLanguageProjectDraft draft;
  draft.status = "OK";
  draft.message = "已拆解";
  draft.project_name = "新厂房";
  draft.project_code = "NEW-1";
  draft.main_contractor_code = "A01";
  draft.contract_gross_wan = 12000.0;
  draft.main_vat_rate = 0.09;
  draft.sub_projects.resize(2);
  app.enqueue_job(JobKind::Project, returning(ProjectDraftDone{draft}));
  app.enqueue_job(JobKind::Qa, returning(QaAnswerDone{"同帧答案", "引擎"}));
  h.spawner->run_all();
  // Taken just before the pump, so the later comparison counts only the draft's own recalculation:
  // exactly one.
  const int plans_before = h.plan_calls;
  app.pump_background_jobs();

  EXPECT_EQ(app.project_name, "新厂房");
  EXPECT_EQ(app.contract_amount_wan, 12000.0);
  EXPECT_EQ(app.sub_projects.size(), 2u);
  EXPECT_EQ(app.tax_evidence, TaxEvidenceInput{});
  EXPECT_EQ(app.selected_package_index, 0u);
  EXPECT_EQ(h.plan_calls, plans_before + 1);
  EXPECT_EQ(app.ai_answer, "") << "a message of the same frame survived the recalculation";
  // The review's text is the last one written, so the status line shows the follow-up job and not
  // the draft.
  EXPECT_EQ(app.status_message, "AI 审查已提交后台；可点击取消");
  ASSERT_TRUE(app.jobs.is_running(JobKind::Review));
  h.spawner->run_all();
  app.pump_background_jobs();
  EXPECT_EQ(app.status_message, "AI 审查已完成，状态 ALGO_FALLBACK");
}

// The probe is cancelled before its body runs. The body must look at its flag before calling any
// endpoint, so the counter stays at 0 and no results are marked ready.
TEST(JobPumpTest, CancelledProbeSkipsItsWork) {
  Harness h;
  QorvTaxPlannerApp& app = h.app();
  int probes = 0;
  app.mutable_services().probe_endpoint = [&](const AiModelEndpoint&) {
    ++probes;
    return std::make_pair(true, std::string("ok"));
  };
  // The second endpoint is disabled, so the later check announces one endpoint and makes one call.
  app.ai_endpoints = {testing::endpoint(1, "https://a"), testing::endpoint(2, "https://b", false)};
  app.probe_all_endpoints();
  EXPECT_EQ(app.status_message, "探测任务已提交后台");
  app.cancel_job(JobKind::Probe);
  h.spawner->run_all();
  app.pump_background_jobs();
  EXPECT_EQ(probes, 0);
  EXPECT_FALSE(app.probe_results_ready);

  app.check_enabled_endpoints_v2();
  EXPECT_EQ(app.status_message, "正在检查 1 个模型端点的连接…");
  h.spawner->run_all();
  app.pump_background_jobs();
  EXPECT_EQ(probes, 1);
  // With no endpoint left the check starts no job, yet it still has to empty the results of the
  // previous one.
  app.ai_endpoints.clear();
  app.check_enabled_endpoints_v2();
  EXPECT_EQ(app.status_message, "没有已启用的模型端点，无需检查");
  EXPECT_TRUE(app.probe_results.empty());
}

// The checks come in a fixed order: without a plan, a question is refused for the plan and not for
// its empty text. Only after recalculate_plan does the blank question become the reason. No
// refusal may leave a job behind.
TEST(JobPumpTest, TriggersRefuseWithoutInputs) {
  Harness h;
  QorvTaxPlannerApp& app = h.app();
  app.trigger_ai_review();
  EXPECT_EQ(app.status_message, "尚无规划底稿，不能执行 AI 审查");
  app.trigger_ai_qa();
  EXPECT_EQ(app.status_message, "尚无规划底稿，不能执行 AI 问答");
  app.recalculate_plan();
  // Space and tab here, and an ideographic space for the project text below, count as no input.
  app.ai_question = " \t";
  app.trigger_ai_qa();
  EXPECT_EQ(app.status_message, "请输入问题");
  app.nl_project_text = "\u3000";
  app.trigger_ai_nl_project_draft();
  EXPECT_EQ(app.status_message, "请输入工程描述");
  app.trigger_online_update_install();
  EXPECT_EQ(app.status_message, "请先点击「检查更新」获取远端版本清单");
  app.trigger_offline_update_install();
  EXPECT_EQ(app.status_message, "请先选择本地离线更新包 (.zip / .app / .exe)");
  EXPECT_FALSE(app.jobs_running());
}

TEST(JobPumpTest, ReviewGetsEndpointsOnlyWithConsent) {
  Harness h;
  QorvTaxPlannerApp& app = h.app();
  // Of the three only the first qualifies: the second is plain http and the third is disabled.
  // With consent the review therefore gets 1 endpoint; without it the review still runs, with 0.
  app.ai_endpoints = {testing::endpoint(1, "https://a"), testing::endpoint(2, "http://b"),
                      testing::endpoint(3, "https://c", false)};
  app.recalculate_plan();
  app.trigger_ai_review();
  h.spawner->run_all();
  app.ai_send_consent = true;
  app.trigger_ai_review();
  h.spawner->run_all();
  EXPECT_EQ(h.review_endpoint_counts, (std::vector<std::size_t>{0, 1}));
}

// With the real services and no consent, the Review job must reach no
// model even with usable endpoints configured, and apply the local review.
TEST(JobPumpTest, ReviewWithoutConsentAppliesTheLocalReview) {
  Harness h;
  // Planning, Pareto run, review and URL check are the real ones, so the result below comes from
  // the program's own review and not from a harness fake.
  const ShellServices real = default_services();
  h.services.plan_project = real.plan_project;
  h.services.run_pareto = real.run_pareto;
  h.services.review_plan = real.review_plan;
  h.services.validate_endpoint_url = real.validate_endpoint_url;
  QorvTaxPlannerApp& app = h.app();
  app.entities = domain::seed_26_entities();
  app.ai_endpoints = {testing::endpoint(1, "https://127.0.0.1:9/v1/chat/completions")};
  ASSERT_EQ(app.allowed_ai_endpoints().size(), 1u) << "only the missing consent may keep it out";
  app.recalculate_plan();
  ASSERT_TRUE(app.current_plan && app.optimization_report);
  app.trigger_ai_review();
  EXPECT_EQ(app.status_message, "AI 审查已提交后台；可点击取消");
  h.spawner->run_all();
  app.pump_background_jobs();
  ASSERT_TRUE(app.planning_review.has_value());
  EXPECT_EQ(app.planning_review->status, "ALGO_FALLBACK");
  EXPECT_TRUE(app.planning_review->attempts.empty()) << "a model was tried";
  // The expected review is computed directly from the same plan and report with an empty endpoint
  // list, so the comparison covers the whole result and not just its status.
  EXPECT_EQ(*app.planning_review,
            ai::run_ai_planning_review_with_failover({}, *app.current_plan, *app.optimization_report));
  EXPECT_EQ(app.status_message, "AI 审查已完成，状态 ALGO_FALLBACK");
}

// The label has an order of its own: the jobs start as Qa, Contract, Review but are listed as
// Review, Qa, Contract. An open file dialog is named as well, after them.
TEST(JobPumpTest, RunningJobsLabel) {
  Harness h;
  QorvTaxPlannerApp& app = h.app();
  EXPECT_EQ(app.running_jobs_label(), "");
  app.enqueue_job(JobKind::Qa, returning(JobFailed{""}));
  app.enqueue_job(JobKind::Contract, returning(JobFailed{""}));
  app.enqueue_job(JobKind::Review, returning(JobFailed{""}));
  app.trigger_import_contract_dialog();
  EXPECT_EQ(app.running_jobs_label(), "AI 审查、AI 问答、合同导入/解析、选择文件 · 可继续编辑其他字段");
}

// Spawns on real threads and counts down once each body has fully returned.
class LatchedThreadSpawner final : public JobSpawner {
 public:
  // Only a reference is kept, so the latch must outlive every body spawned here.
  explicit LatchedThreadSpawner(std::latch& done) : done_(done) {}
  common::Status spawn(std::function<void()> body) override {
    // The detached thread uses `this` after the body returns, so the spawner has to exist until
    // the count-down. A test waits on the latch before it leaves its scope.
    std::thread([body = std::move(body), this] {
      body();
      // Counting down after the body means its result, if any, has already been sent when the
      // latch opens, so one pump is then enough.
      done_.count_down();
    }).detach();
    return common::Status::Ok();
  }

 private:
  std::latch& done_;
};

TEST(JobPumpTest, RealThreadsDeliverOnlyTheCurrentResult) {
  Harness h;
  // Both bodies block on this latch until both jobs are enqueued. The first is thus superseded
  // before either can finish, and the outcome does not depend on which thread runs first.
  std::latch release(1);
  // One count for each body, the superseded one included, since it also runs to its end.
  std::latch finished(2);
  AppEnvironment env;
  env.clock = h.clock;
  env.spawner = std::make_shared<LatchedThreadSpawner>(finished);
  env.services = h.services;
  QorvTaxPlannerApp app(std::move(env));
  app.enqueue_job(JobKind::Review, [&release](const std::atomic<bool>&) {
    release.wait();
    return JobResult{PlanningReviewDone{testing::review_result("FIRST")}};
  });
  app.enqueue_job(JobKind::Review, [&release](const std::atomic<bool>&) {
    release.wait();
    return JobResult{PlanningReviewDone{testing::review_result("SECOND")}};
  });
  app.pump_background_jobs();
  EXPECT_FALSE(app.planning_review.has_value());  // nothing can have arrived yet
  release.count_down();
  ASSERT_TRUE(testing_support::wait_until([&] { return finished.try_wait(); }, "both jobs to return"));
  app.pump_background_jobs();
  ASSERT_TRUE(app.planning_review.has_value());
  EXPECT_EQ(app.planning_review->status, "SECOND");
}

}  // namespace
}  // namespace app
