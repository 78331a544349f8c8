/*
 * Drives the app state through sign-in, password changes, theme choice, idle locking and the
 * offline package picker, one begin_frame at a time. Time comes from a fake clock, and background
 * work waits in a spawner until the test runs it, so each stage can be checked on its own. A
 * submit call either finishes at once or, with background checking on, leaves a body on the
 * spawner whose result takes effect in a later begin_frame. Harness flags and services are set
 * before h.app() builds the state. The palette flag is global, so tests that turn it on reset it
 * at their end.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "common/data_folder.h"
#include "common/text.h"
#include "local_access/local_auth.h"
#include "main/shell/adapters.h"
#include "main/shell/app_state.h"
#include "support/shell_fakes.h"
#include "ui_style/palette.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using testing::Harness;

// Adds the time of day to a fixed midnight, so tests differ only in hour and minute: utc(6, 59) is
// 21600 + 3540 = 25140 seconds after it.
std::chrono::system_clock::time_point utc(int hour, int minute) {
  // 2026-06-01 00:00:00 UTC
  return std::chrono::system_clock::time_point(std::chrono::seconds(1780272000 + hour * 3600 + minute * 60));
}

TEST(StartValuesTest, FreshStateHoldsTheDemonstrationProject) {
  Harness h;
  h.account->state = AccountState::Locked;
  QorvTaxPlannerApp& app = h.app();
  EXPECT_EQ(app.project_code, "QORV-2026-NEW01");
  EXPECT_EQ(app.main_contractor_code, "A06");
  EXPECT_EQ(app.contract_amount_wan, 10500.0);
  ASSERT_EQ(app.sub_projects.size(), 4u);
  // The packages are summed in yuan, whereas the contract amount above is in units of 10,000 yuan.
  // The exact comparison of doubles works because whole amounts of this size are represented
  // without rounding.
  double total = 0;
  for (const auto& p : app.sub_projects) {
    total += p.total_amount_gross;
    EXPECT_TRUE(p.preferred_entity_codes.empty());
  }
  EXPECT_EQ(total, 82000000.0);
  EXPECT_EQ(app.sub_projects[1].id, "SUB-02");
  EXPECT_EQ(app.sub_projects[1].category, domain::SubProjectCategory::Labor);
  EXPECT_FALSE(app.sub_projects[1].prefer_high_deduction_mode);
  EXPECT_EQ(app.sub_projects[3].name, "变配电安装与建筑智能化弱电专业分包包");
  EXPECT_EQ(app.tax_evidence, TaxEvidenceInput{});
  EXPECT_TRUE(app.exclude_non_independent_branch && app.prioritize_hub_entities && !app.is_cross_region);
  // Counts code points, not bytes: in UTF-8 a Chinese character takes three or more bytes, so
  // size() would give a larger number.
  EXPECT_EQ(common::code_point_count(app.nl_project_text), 60u);
  EXPECT_EQ(app.status_message, "数据库已校验 · 可导入合同，云端发送需单独确认");
  EXPECT_EQ(app.login_username, "admin");
  EXPECT_EQ(app.sector_filter, 255);
  EXPECT_EQ(app.page, NavPage::Dashboard);
  // Before sign-in there is no plan, no open database and no job; the database is opened only
  // after the account check succeeds.
  EXPECT_FALSE(app.current_plan || app.db || app.jobs_running());
  // The path lies under the harness's own home folder, which keeps the test's files apart from
  // those of a real user.
  EXPECT_EQ(resolve_db_path(), h.home / "Library/Application Support/QORVTaxPlannerUIV2/qorv_tax_planner_v2.sqlite3");
}

// Light runs from 07:00 inclusive to 19:00 exclusive, hence the pairs one minute apart on each
// side of both limits.
TEST(ThemeTest, AutoFollowsTheClockWithoutASystemTheme) {
  struct Case {
    int hour, minute;
    bool light;
  } cases[] = {{6, 59, false}, {7, 0, true}, {18, 59, true}, {19, 0, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_theme_light(ThemeChoice::Auto, std::nullopt, utc(c.hour, c.minute)), c.light) << c.hour;
  }
  // Precedence is checked from here on: a known system theme beats the clock (light at 23:00), and
  // an explicit Dark or Light beats both the system theme and the clock.
  EXPECT_TRUE(resolve_theme_light(ThemeChoice::Auto, true, utc(23, 0)));
  EXPECT_FALSE(resolve_theme_light(ThemeChoice::Dark, true, utc(12, 0)));
  EXPECT_TRUE(resolve_theme_light(ThemeChoice::Light, false, utc(2, 0)));
}

TEST(ThemeTest, FrameSyncFlipsThePaletteAtSevenWithoutInput) {
  Harness h;
  // The time is set before the state is made, because the state resolves its theme while it is
  // being built: the palette is already dark before the first frame.
  h.clock->set_wall(utc(6, 59));
  QorvTaxPlannerApp& app = h.app();
  EXPECT_FALSE(app.active_light);
  EXPECT_FALSE(ui_style::ACTIVE_LIGHT);
  FrameDecision first = app.begin_frame({});
  EXPECT_FALSE(first.theme_changed);
  // Even an idle frame asks to be drawn again after 60 seconds. This lets the theme follow the
  // clock while nobody touches the window, since the theme is resolved anew in the next frame.
  EXPECT_EQ(first.repaint_after, 60s);
  h.clock->set_wall(utc(7, 0));
  FrameDecision second = app.begin_frame({});
  EXPECT_TRUE(second.theme_changed && second.repaint_now);
  EXPECT_TRUE(app.active_light && ui_style::ACTIVE_LIGHT);
  // Resets the global flag by hand, as this test has no fixture to do it; left on, it would carry
  // the light palette into later tests.
  ui_style::ACTIVE_LIGHT = false;
}

TEST(ThemeTest, FailedSaveKeepsTheChoiceAndSaysSo) {
  Harness h;
  // Replaces only the saving step with one that fails. The palette must still switch, and the user
  // must be told that the choice was not stored.
  h.services.save_theme = [](const std::filesystem::path&, ThemeChoice) {
    return common::Status(common::fail("权限不足"));
  };
  QorvTaxPlannerApp& app = h.app();
  FrameDecision d = app.choose_theme(ThemeChoice::Light);
  EXPECT_EQ(app.theme_choice, ThemeChoice::Light);
  EXPECT_TRUE(app.active_light);
  EXPECT_TRUE(d.theme_changed && d.repaint_now);
  EXPECT_EQ(app.status_message, "主题已临时切换，但保存外观设置失败：权限不足");
  EXPECT_EQ(h.account->message, app.status_message);
  // The active palette again: no rebuild.
  EXPECT_FALSE(app.choose_theme(ThemeChoice::Light).theme_changed);
  ui_style::ACTIVE_LIGHT = false;
}

// The confirmation is compared without trimming, so "Abcdefg1" and "Abcdefg1 " differ and no
// account is created. Background checking is off here, so submit_auth finishes inside the call and
// true means signed in, with the database open.
TEST(SignInTest, FirstUseNeedsMatchingPasswordsByteForByte) {
  Harness h;
  h.account->state = AccountState::NeedsSetup;
  h.account->username.reset();
  QorvTaxPlannerApp& app = h.app();
  EXPECT_EQ(app.login_username, "");
  app.login_username = " owner ";
  app.login_password = "Abcdefg1";
  app.login_password_confirm = "Abcdefg1 ";
  EXPECT_FALSE(app.submit_auth());
  EXPECT_EQ(h.account->message, "两次输入的密码不一致");
  EXPECT_EQ(h.account->state, AccountState::NeedsSetup);
  app.login_password_confirm = "Abcdefg1";
  EXPECT_TRUE(app.submit_auth());
  // Joining the two strings checks both at once: the result is empty only if each password field
  // was cleared. The user name is kept as typed, blanks included.
  EXPECT_EQ(app.login_password + app.login_password_confirm, "");
  EXPECT_EQ(app.login_username, " owner ");
  EXPECT_NE(app.db, nullptr) << "the database was not opened after account creation";
}

TEST(SignInTest, FailureKeepsInputsAndShowsTheAccountText) {
  Harness h;
  QorvTaxPlannerApp& app = h.app();
  app.login_password = "wrong";
  EXPECT_FALSE(app.submit_auth());
  EXPECT_EQ(h.account->message, "用户名或密码不正确");
  EXPECT_EQ(app.login_password, "wrong");
  EXPECT_EQ(app.db, nullptr);

  h.account->state = AccountState::Unavailable;
  EXPECT_FALSE(app.submit_auth());
}

// 3000 seconds is more than the idle limit of 1800. If signing in did not restart the idle count,
// the very next frame would lock the session again.
TEST(SignInTest, SuccessResetsTheIdleClock) {
  Harness h;
  QorvTaxPlannerApp& app = h.app();
  h.clock->advance(3000s);
  app.login_password = h.account->password;
  ASSERT_TRUE(app.submit_auth());
  EXPECT_EQ(h.account->message, "");
  EXPECT_FALSE(app.begin_frame({}).auth_screen_only);
}

// Checking the password (a deliberately slow derivation) froze the
// window's frame for its length. The window now has it done by a body of
// its spawner, and a later frame signs in, with the account's own texts.
TEST(SignInTest, TheWindowChecksThePasswordOnAWorker) {
  // In the first-use rows the password creates the account, so the password rules apply; in the
  // others it is checked against an existing account. Even the password that breaks the rules goes
  // to the worker, and its message arrives with the result.
  struct Case {
    bool first_use;
    const char* password;
    bool signs_in;
    const char* message;
  } cases[] = {
      {true, "Abcdefg1", true, ""},
      {true, "abcdefgh", false, "密码须为 8–256 位，同时包含大写字母、小写字母和数字"},
      {false, "Abcdefg1", true, ""},
      {false, "Abcdefg2", false, "用户名或密码不正确"},
  };
  for (const Case& c : cases) {
    Harness h;
    h.verify_in_background = true;
    h.load_in_background = true;
    if (!c.first_use) {
      // Writes the account file through a separate object before the app opens it. On first use
      // the step is skipped, and the app finds no account.
      local_access::LocalAuth existing = local_access::LocalAuth::open(common::data_folder());
      ASSERT_TRUE(existing.setup("admin", "Abcdefg1").ok());
    }
    // Swaps the fake account for the real file-based one while keeping the fake clock. The lambda
    // holds h by reference, so h has to outlive every use of the service.
    h.services.open_account = [&h](const std::filesystem::path& folder) { return open_local_account(folder, h.clock); };
    QorvTaxPlannerApp& app = h.app();
    app.login_username = "admin";
    app.login_password = app.login_password_confirm = c.password;
    // False here means not signed in yet, not refused; auth_check_running tells the two apart.
    EXPECT_FALSE(app.submit_auth()) << c.password;
    EXPECT_TRUE(app.auth_check_running());
    ASSERT_EQ(h.spawner->pending(), 1u);
    EXPECT_FALSE(app.submit_auth()) << "a second click while checking starts nothing";
    EXPECT_EQ(h.spawner->pending(), 1u);
    EXPECT_TRUE(app.begin_frame({}).auth_screen_only);

    // Running the body only computes the answer. The sign-in, the message and the clearing of the
    // password all wait for the begin_frame that follows.
    h.spawner->run_oldest();
    const FrameDecision decision = app.begin_frame({});
    EXPECT_FALSE(app.auth_check_running());
    EXPECT_EQ(app.signed_in(), c.signs_in) << c.password;
    EXPECT_EQ(decision.auth_screen_only, !c.signs_in);
    EXPECT_EQ(app.local_auth->message(), c.message);
    EXPECT_EQ(app.data_loading(), c.signs_in) << "the database is opened after the check, on its own worker";
    EXPECT_EQ(app.login_password.empty(), c.signs_in) << "a failed attempt keeps what was typed";
  }
}

// Covers the path without a worker, where the result is known on return. Each refusal leaves the
// typed fields in place for another try, and closing the dialog clears all three.
TEST(PasswordChangeTest, Flows) {
  Harness h;
  QorvTaxPlannerApp& app = h.signed_in_app();
  app.password_dialog_open = true;
  app.change_pw_old = h.account->password;
  app.change_pw_new = "NewPassw0rd";
  app.change_pw_confirm = "NewPassw0rd!";
  EXPECT_FALSE(app.submit_password_change());
  EXPECT_EQ(app.status_message, "新密码两次输入不一致，原登录凭证未更改");
  EXPECT_EQ(app.change_pw_old, h.account->password);

  app.change_pw_confirm = "NewPassw0rd";
  app.change_pw_old = "bad";
  EXPECT_FALSE(app.submit_password_change());
  EXPECT_EQ(app.status_message, "密码未更改：原密码验证失败");

  app.change_pw_old = h.account->password;
  EXPECT_TRUE(app.submit_password_change());
  EXPECT_EQ(app.status_message, "本机登录密码已更新；下次解锁请使用新密码");
  app.close_password_dialog();
  EXPECT_FALSE(app.password_dialog_open);
  EXPECT_EQ(app.change_pw_old + app.change_pw_new + app.change_pw_confirm, "");
}

// Both passwords meet the account rules of 8 to 256 characters with upper case, lower case and a
// digit; the old one has exactly 8. A replacement has to meet them too, or the setup fails before
// the tested step.
constexpr const char kOldPassword[] = "Abcdefg1";
constexpr const char kNewPassword[] = "NewPassw0rd";

// Reads the raw bytes, so comparing two readings reveals any change to the file. A file that
// cannot be opened gives an empty string.
std::string account_file_text() {
  std::ifstream in(common::data_folder() / local_access::kAccountFileName, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Opens the account file afresh, so the answer depends on what was written to disk and not on what
// the app holds in memory.
bool file_signs_in_with(const std::string& password) {
  local_access::LocalAuth auth = local_access::LocalAuth::open(common::data_folder());
  return auth.sign_in("admin", password).ok();
}

// Signs in as the window does, over a real account file: `h` must not have
// made its state yet.
QorvTaxPlannerApp& sign_in_for_real(Harness& h) {
  local_access::LocalAuth existing = local_access::LocalAuth::open(common::data_folder());
  EXPECT_TRUE(existing.setup("admin", kOldPassword).ok());
  h.verify_in_background = true;
  h.services.open_account = [&h](const std::filesystem::path& folder) { return open_local_account(folder, h.clock); };
  QorvTaxPlannerApp& app = h.app();
  app.login_username = "admin";
  app.login_password = kOldPassword;
  // The return value is ignored on purpose: with the check on the spawner it is false at this
  // point. The order below matters, as run_all produces the result and begin_frame applies it.
  app.submit_auth();
  h.spawner->run_all();
  app.begin_frame({});
  EXPECT_TRUE(app.signed_in());
  return app;
}

// The password change ran its two key derivations on the UI thread, so the
// window stood still for their length. The window now has them done by a
// body of its spawner; a later frame writes the account file and gives the
// same texts as before.
TEST(PasswordChangeTest, TheWindowDerivesOnAWorker) {
  // Only the mismatched confirmation is caught before any work is spawned. A wrong old password
  // and a new one that breaks the rules are both found by the background run, so they show their
  // text one frame after it ends.
  const struct {
    const char* old_password;
    const char* new_password;
    const char* confirm;
    bool spawns;
    const char* status;
    bool changed;
  } cases[] = {
      {kOldPassword, kNewPassword, kNewPassword, true, "本机登录密码已更新；下次解锁请使用新密码", true},
      {"Abcdefg9", kNewPassword, kNewPassword, true, "密码未更改：原密码验证失败", false},
      {kOldPassword, "abcdefgh", "abcdefgh", true, "密码未更改：密码须为 8–256 位，同时包含大写字母、小写字母和数字",
       false},
      {kOldPassword, kNewPassword, "NewPassw0rd ", false, "新密码两次输入不一致，原登录凭证未更改", false},
  };
  for (const auto& c : cases) {
    Harness h;
    QorvTaxPlannerApp& app = sign_in_for_real(h);
    const std::string before = account_file_text();
    app.password_dialog_open = true;
    app.change_pw_old = c.old_password;
    app.change_pw_new = c.new_password;
    app.change_pw_confirm = c.confirm;
    // Starts from an empty status, so the check that nothing is reported while the change runs
    // cannot pass or fail on a message left by the sign-in.
    app.status_message.clear();

    EXPECT_FALSE(app.submit_password_change()) << c.status;
    EXPECT_EQ(app.password_change_running(), c.spawns) << c.status;
    ASSERT_EQ(h.spawner->pending(), c.spawns ? 1u : 0u) << c.status;
    if (c.spawns) {
      EXPECT_EQ(app.status_message, "");
      EXPECT_FALSE(app.submit_password_change()) << "a second click while it runs starts nothing";
      EXPECT_EQ(h.spawner->pending(), 1u);
      // A frame drawn before the body has run must neither end the change nor report a result.
      app.begin_frame({});
      EXPECT_TRUE(app.password_change_running());
      h.spawner->run_oldest();
      EXPECT_EQ(account_file_text(), before) << "the file is written by the frame that applies the result";
      EXPECT_TRUE(app.begin_frame({}).repaint_now);
      EXPECT_FALSE(app.password_change_running());
    }
    EXPECT_EQ(app.status_message, c.status);
    // On success the frame that applies the result also closes the dialog and clears the fields,
    // so no separate close call is needed here.
    EXPECT_EQ(app.password_dialog_open, !c.changed) << c.status;
    EXPECT_EQ(app.change_pw_old.empty(), c.changed) << "a failed change keeps what was typed";
    EXPECT_EQ(account_file_text() != before, c.changed) << c.status;
    // Beyond the bytes having changed, the file must accept the password that should now be valid.
    EXPECT_TRUE(file_signs_in_with(c.changed ? kNewPassword : kOldPassword)) << c.status;
  }
}

// Locking, or closing the window, while the change runs drops it: the
// result that arrives later is not applied, even to the session signed in
// again meanwhile.
TEST(PasswordChangeTest, LockingOrClosingWhileItRunsAppliesNothing) {
  for (const bool lock : {true, false}) {
    Harness h;
    QorvTaxPlannerApp& app = sign_in_for_real(h);
    const std::string before = account_file_text();
    app.password_dialog_open = true;
    app.change_pw_old = kOldPassword;
    app.change_pw_new = app.change_pw_confirm = kNewPassword;
    app.status_message = "之前的状态";
    EXPECT_FALSE(app.submit_password_change());
    ASSERT_TRUE(app.password_change_running());

    if (lock) {
      app.lock_session();
      EXPECT_EQ(app.status_message, "本机会话已锁定，所有后台结果将被拒绝应用");
      app.login_password = kOldPassword;
      app.submit_auth();  // its check waits behind the change's body
    } else {
      app.close_password_dialog();
      EXPECT_EQ(app.status_message, "之前的状态");
    }
    // The change stops counting as running as soon as it is dropped, although its body is still
    // waiting on the spawner.
    EXPECT_FALSE(app.password_change_running()) << lock;
    EXPECT_FALSE(app.password_dialog_open);
    // Runs the dropped change to its end and, after a lock, the new sign-in check queued behind
    // it. The second frame below would expose a late result that the first had not yet taken up.
    h.spawner->run_all();
    app.begin_frame({});
    app.begin_frame({});
    EXPECT_TRUE(app.signed_in()) << lock;
    EXPECT_NE(app.status_message, "本机登录密码已更新；下次解锁请使用新密码") << lock;
    EXPECT_EQ(account_file_text(), before) << lock;
    EXPECT_TRUE(file_signs_in_with(kOldPassword)) << lock;
  }
}

// Runs each body on a thread of its own; the test joins them.
class JoinedThreadSpawner final : public JobSpawner {
 public:
  // Destroying a std::thread that is still joinable ends the program, so the threads are joined
  // before the vector goes.
  ~JoinedThreadSpawner() override { join_all(); }
  common::Status spawn(std::function<void()> body) override {
    // The thread starts at once. The vector has no lock, so spawn and join_all must be called from
    // the same thread, as the test does.
    threads_.emplace_back(std::move(body));
    return common::Status::Ok();
  }
  void join_all() {
    for (std::thread& t : threads_) t.join();
    // Joining a thread twice is an error, so the list is emptied. This allows join_all to be
    // called after each step and once more by the destructor.
    threads_.clear();
  }

 private:
  std::vector<std::thread> threads_;
};

// On real threads the change works on its own copies: what is typed or
// cleared meanwhile, or a lock, reaches neither the derivation nor the file.
TEST(PasswordChangeTest, RealThreadsWorkOnTheirOwnCopies) {
  for (const bool lock : {false, true}) {
    Harness h;
    local_access::LocalAuth existing = local_access::LocalAuth::open(common::data_folder());
    ASSERT_TRUE(existing.setup("admin", kOldPassword).ok());
    auto spawner = std::make_shared<JoinedThreadSpawner>();
    // The environment is put together by hand because the app needs the threaded spawner; the
    // clock and the other services still come from the harness.
    AppEnvironment env;
    env.clock = h.clock;
    env.spawner = spawner;
    env.services = h.services;
    env.services.open_account = [&h](const std::filesystem::path& folder) {
      return open_local_account(folder, h.clock);
    };
    env.verify_password_in_background = true;
    // Declared after h and the spawner, so it is destroyed before them.
    QorvTaxPlannerApp app(std::move(env));
    app.login_username = "admin";
    app.login_password = kOldPassword;
    app.submit_auth();
    // Waiting for the thread before the frame makes the result certain to be there, whatever the
    // scheduling.
    spawner->join_all();
    app.begin_frame({});
    ASSERT_TRUE(app.signed_in());

    app.password_dialog_open = true;
    app.change_pw_old = kOldPassword;
    app.change_pw_new = app.change_pw_confirm = kNewPassword;
    app.submit_password_change();
    // Overwrites the fields straight after submitting, while the thread may still be deriving. Had
    // the change read the fields later instead of copying them, the file would end up with this
    // password and the final check would fail.
    app.change_pw_new = app.change_pw_confirm = "Typed4Later";
    if (lock) app.lock_session();
    spawner->join_all();
    app.begin_frame({});
    EXPECT_FALSE(app.password_change_running());
    EXPECT_TRUE(file_signs_in_with(lock ? kOldPassword : kNewPassword)) << lock;
  }
}

TEST(FrameTest, SignInGateCancelsRunningJobs) {
  Harness h;
  QorvTaxPlannerApp& app = h.app();
  app.enqueue_job(JobKind::UpdateInstall, [](const std::atomic<bool>&) { return JobResult{JobFailed{"x"}}; });
  // Read after the job was queued, so the difference below measures only what the frame does.
  const auto epoch = app.jobs.epoch();
  FrameDecision d = app.begin_frame({});
  EXPECT_TRUE(d.auth_screen_only);
  EXPECT_FALSE(app.jobs_running());
  EXPECT_EQ(app.jobs.epoch(), epoch + 1);
  app.begin_frame({});
  // The epoch moves only when there is something to cancel; otherwise each frame of the sign-in
  // screen would advance it.
  EXPECT_EQ(app.jobs.epoch(), epoch + 1) << "a frame without jobs cancelled again";
}

TEST(FrameTest, IdleLockAfter1800Seconds) {
  Harness h;
  QorvTaxPlannerApp& app = h.signed_in_app();
  h.clock->advance(1799s);
  EXPECT_FALSE(app.begin_frame({}).auth_screen_only);
  // Brings the total to 1799.999 seconds. Idle time is compared in whole seconds, so this counts
  // as 1799 and does not lock.
  h.clock->advance(999ms);
  EXPECT_FALSE(app.begin_frame({}).auth_screen_only);  // still 1799 whole seconds
  FrameInput activity;
  activity.user_activity = true;
  app.begin_frame(activity);
  // Exactly 1800 seconds without input follow the frame with activity; the limit is inclusive, so
  // reaching it locks the session and drops the database.
  h.clock->advance(1800s);
  FrameDecision locked = app.begin_frame({});
  EXPECT_TRUE(locked.auth_screen_only && locked.repaint_now);
  EXPECT_EQ(h.account->state, AccountState::Locked);
  EXPECT_EQ(app.db, nullptr);
}

TEST(FrameTest, RepaintWhileJobsRun) {
  Harness h;
  QorvTaxPlannerApp& app = h.signed_in_app();
  app.enqueue_job(JobKind::Qa, [](const std::atomic<bool>&) { return JobResult{JobFailed{"x"}}; });
  // While a job runs the next frame is due after 125 ms instead of the idle 60 seconds, because
  // finished work is taken up by a frame.
  EXPECT_EQ(app.begin_frame({}).repaint_after, 125ms);
}

TEST(FrameTest, OfflinePackagePicker) {
  // Each row answers the file dialog in its own way. "closed" moves the sender into a local that
  // dies without sending, which must leave the status alone, while sending nullopt is an explicit
  // cancel and has its own message.
  struct Case {
    const char* name;
    std::function<void(OneShot<PickedPath>::Sender&)> answer;
    const char* status;
    bool preview;
  } cases[] = {
      {"closed", [](OneShot<PickedPath>::Sender& tx) { auto gone = std::move(tx); }, nullptr, false},
      {"cancelled", [](OneShot<PickedPath>::Sender& tx) { tx.send(std::nullopt); }, "已取消离线更新包选择", false},
      {"refused", [](OneShot<PickedPath>::Sender& tx) { tx.send(std::string("/tmp/bad.zip")); },
       "离线包校验未通过：不是 ZIP", false},
      {"chosen", [](OneShot<PickedPath>::Sender& tx) { tx.send(std::string("/tmp/good.zip")); },
       "已载入离线包 `good.zip`（SHA-256 前12位：0123456789ab...）", true},
  };
  for (const Case& c : cases) {
    Harness h;
    QorvTaxPlannerApp& app = h.signed_in_app();
    app.mutable_services().inspect_offline_package =
        [](const std::string& path) -> common::Result<OfflinePackagePreview> {
      if (path != "/tmp/good.zip") return common::fail("不是 ZIP");
      return OfflinePackagePreview{path, "good.zip", "0123456789abcdef", "ZIP", 10};
    };
    // An earlier preview is planted so that the refused row proves a failed inspection removes it,
    // instead of leaving the old package on offer.
    app.offline_package_preview = OfflinePackagePreview{};
    app.status_message = "before";
    auto [tx, rx] = OneShot<PickedPath>::make();
    app.offline_package_picker_rx.emplace(std::move(rx));
    c.answer(tx);
    app.begin_frame({});
    // The receiver is released after any outcome, a vanished sender included; if it stayed, the
    // picker would look open for good.
    EXPECT_FALSE(app.offline_package_picker_rx.has_value()) << c.name;
    EXPECT_EQ(app.status_message, c.status ? c.status : "before") << c.name;
    if (c.status && std::string(c.name) != "cancelled") {
      EXPECT_EQ(app.updater_message, c.status) << c.name;
      EXPECT_EQ(app.offline_package_preview.has_value(), c.preview) << c.name;
    }
  }
}

}  // namespace
}  // namespace app
