// The frame drawn from the application state: every sign-in state, the
// signed-in shell with and without a fault, with jobs running, at narrow and
// wide widths, the password window and locking.
#include <gtest/gtest.h>

#include <atomic>

#include "main/gui/frame_draw.h"
#include "main/gui/input_queue.h"
#include "support/gui_harness.h"
#include "support/shell_fakes.h"
#include "ui_style/palette.h"

namespace app::testing {
namespace {

namespace ext = ui_style::ext;

// Draws whole application frames over fake services and checks three things: the widgets recorded,
// the application's state and the decision each frame returns. A test sets the state directly or
// clicks a widget by its text, settles the layout over several frames and then looks up what was
// drawn. The fixture keeps the application, the GUI and the drawing context alive between frames,
// since panel heights and window sizes carry over from one to the next. Two tests outside the
// fixture hold background work back until they run it, to see the frames in between.
class FrameTest : public ::testing::Test {
 protected:
  // The light palette flag is global and outlives the fixture; left on by the theme test, it would
  // colour the tests that follow.
  void TearDown() override { ui_style::ACTIVE_LIGHT = false; }

  // Draws one frame of the state; returns its decision.
  FrameDecision draw(FrameInput input = {}) {
    FrameDecision decision;
    gui.frame([&] { decision = draw_app_frame(state(), context, input); });
    return decision;
  }
  // Draws until the panels' measured heights and auto-sized windows settle.
  void settle() {
    // Draws at least three frames and at most six. The draw stands first in the condition, so it
    // happens even while i is below 2: a state that never asks for a repaint stops after the third
    // frame, one that always asks stops after the sixth.
    for (int i = 0; i < 6; ++i) {
      if (!draw().repaint_now && i >= 2) break;
    }
  }
  // The click draws its own frames from the same state with default input, so what a button does
  // is already in the state when this returns. Widgets that appear as a result may need a further
  // frame or a settle.
  bool click(WidgetKind kind, std::string_view text) {
    return gui.click(kind, text, [&] { draw_app_frame(state(), context, {}); });
  }
  QorvTaxPlannerApp& state() { return shell.app(); }
  // Settles before returning, so that a test can look up or click widgets of the shell at once.
  QorvTaxPlannerApp& signed_in() {
    QorvTaxPlannerApp& a = shell.signed_in_app();
    settle();
    return a;
  }

  // Members are destroyed from the last to the first: the drawing context, then the GUI, and the
  // application behind them at the end.
  Harness shell;
  GuiHarness gui;
  GuiContext context;
};

// The account state alone decides the card. Setup shows three inputs (name, password,
// confirmation), a locked account two, and an unavailable one no form at all, only the reason.
TEST_F(FrameTest, SignInCardByAccountState) {
  struct Case {
    AccountState state;
    const char* title;
    const char* button;  // null: no form
    std::size_t inputs;
  } cases[] = {
      {AccountState::NeedsSetup, "首次使用 · 创建本机账户", "创建账户并进入", 3},
      {AccountState::Locked, "欢迎回来", "登录工作台", 2},
      {AccountState::Unavailable, "本机认证不可用", nullptr, 0},
  };
  for (const Case& c : cases) {
    // Every case has its own application and GUI, so that nothing typed or measured for one state
    // shows up in the next. The account state is set before the application is first asked for.
    Harness h;
    h.account->state = c.state;
    if (c.state == AccountState::Unavailable) h.account->message = "认证文件权限过宽";
    GuiHarness g;
    GuiContext ctx;
    FrameDecision d;
    for (int i = 0; i < 3; ++i) g.frame([&] { d = draw_app_frame(h.app(), ctx, {}); });
    EXPECT_TRUE(d.auth_screen_only);
    EXPECT_NE(g.find(WidgetKind::Label, c.title), nullptr) << c.title;
    EXPECT_EQ(g.count(WidgetKind::Input), c.inputs) << c.title;
    // Compares two yes/no answers. Where no form is expected, the sign-in button's text stands in
    // for the null, since the lookup needs a string, and the button must be absent.
    EXPECT_EQ(g.find(WidgetKind::Button, c.button ? c.button : "登录工作台") != nullptr, c.button != nullptr);
    // The theme picker is offered in every state.
    EXPECT_NE(g.find(WidgetKind::Selectable, "◉ 自动"), nullptr);
    EXPECT_NE(g.find(WidgetKind::Image, "qorv_app_emblem_128"), nullptr);
    if (c.state == AccountState::Unavailable) {
      EXPECT_NE(g.find(WidgetKind::Banner, "认证文件权限过宽"), nullptr);
    }
    // Nothing of the shell is drawn.
    EXPECT_EQ(g.find_containing(WidgetKind::Button, "首页总览"), nullptr);
  }
}

// The password is checked on a worker. Meanwhile the button is greyed out
// at once (a second click starts nothing), and a later frame opens the shell.
TEST(SignInScreenTest, TheButtonWaitsForThePasswordCheck) {
  Harness h;
  // Makes the password check wait for run_all below; the tests that leave this off see the result
  // as soon as the click returns.
  h.verify_in_background = true;
  QorvTaxPlannerApp& app = h.app();
  app.login_password = h.account->password;
  GuiHarness g;
  GuiContext ctx;
  FrameDecision d;
  const auto draw = [&] { d = draw_app_frame(app, ctx, {}); };
  for (int i = 0; i < 3; ++i) g.frame(draw);
  ASSERT_TRUE(g.click(WidgetKind::Button, "登录工作台", draw));
  EXPECT_TRUE(app.auth_check_running());
  EXPECT_TRUE(d.repaint_now) << "the greyed-out button is drawn without waiting for input";
  // The click's own frames may have drawn the button before the check began, so its greyed-out
  // look is read from a fresh frame.
  g.frame(draw);
  const RecordedWidget* button = g.find(WidgetKind::Button, "登录工作台");
  ASSERT_NE(button, nullptr);
  EXPECT_FALSE(button->enabled);
  EXPECT_FALSE(app.signed_in());

  // Finishes the held check. The result is looked for only after another frame, because that is
  // where the shell opens.
  h.spawner->run_all();
  g.frame(draw);
  EXPECT_TRUE(app.signed_in());
  EXPECT_FALSE(d.auth_screen_only);
}

// The password change runs on a worker. Meanwhile both buttons of its
// window are greyed out and the window stays; a later frame closes it.
TEST(PasswordWindowTest, TheButtonsWaitForTheChange) {
  Harness h;
  h.verify_in_background = true;
  QorvTaxPlannerApp& app = h.app();
  app.login_password = h.account->password;
  // Signs in without the GUI. The check is held back here too, so it has to be run before the
  // frames below can show the shell.
  app.submit_auth();
  h.spawner->run_all();
  GuiHarness g;
  GuiContext ctx;
  FrameDecision d;
  const auto draw = [&] { d = draw_app_frame(app, ctx, {}); };
  app.password_dialog_open = true;
  // Enough frames for the sign-in to be taken over and for the password window to open and find
  // its size.
  for (int i = 0; i < 4; ++i) g.frame(draw);
  ASSERT_TRUE(app.signed_in());
  app.change_pw_old = h.account->password;
  app.change_pw_new = app.change_pw_confirm = "NewPassw0rd";
  ASSERT_TRUE(g.click(WidgetKind::Button, "校验旧密码并更新", draw));
  EXPECT_TRUE(app.password_change_running());
  g.frame(draw);
  for (const char* text : {"取消", "校验旧密码并更新"}) {
    const RecordedWidget* button = g.find(WidgetKind::Button, text);
    ASSERT_NE(button, nullptr) << text;
    EXPECT_FALSE(button->enabled) << text;
  }
  EXPECT_TRUE(app.password_dialog_open);
  // Nothing may have changed yet: the account keeps its old password until the held work runs.
  EXPECT_EQ(h.account->password, "Passw0rd");

  h.spawner->run_all();
  g.frame(draw);
  EXPECT_EQ(h.account->password, "NewPassw0rd");
  EXPECT_FALSE(app.password_dialog_open);
  // The frame that closes the window may still have drawn it, so its absence is checked one frame
  // later.
  g.frame(draw);
  EXPECT_EQ(g.find(WidgetKind::Button, "校验旧密码并更新"), nullptr);
}

TEST_F(FrameTest, CreatingTheAccountOpensTheShell) {
  // Set before the application is first asked for, so that it starts out without an account.
  shell.account->state = AccountState::NeedsSetup;
  state().login_username = "admin";
  state().login_password = "Passw0rdX";
  state().login_password_confirm = "Passw0rdX ";
  settle();
  // A confirmation that differs by a trailing blank is refused.
  ASSERT_TRUE(click(WidgetKind::Button, "创建账户并进入"));
  // The refusal is set during the click; this frame draws it as a banner.
  draw();
  EXPECT_NE(gui.find(WidgetKind::Banner, "两次输入的密码不一致"), nullptr);
  EXPECT_EQ(shell.account->state, AccountState::NeedsSetup);

  // Only the confirmation is corrected. The name and password must have survived the refusal, or
  // the second attempt would fail.
  state().login_password_confirm = "Passw0rdX";
  ASSERT_TRUE(click(WidgetKind::Button, "创建账户并进入"));
  EXPECT_EQ(shell.account->state, AccountState::SignedIn);
  // The password must not stay in the application's state once it has served its purpose.
  EXPECT_TRUE(state().login_password.empty());
  settle();
  EXPECT_NE(gui.find(WidgetKind::Label, "首页总览 · 集团与当前项目"), nullptr);
  // The dashboard over the fake store's empty entity list.
  EXPECT_NE(gui.find(WidgetKind::EmptyState, "尚无可用法人数据"), nullptr);
  EXPECT_NE(gui.find(WidgetKind::Label, "已登录：admin"), nullptr);
}

// Checks the entries in the navigation and then walks through three pages, looking each time for
// the header buttons that belong to the page and for the absence of those that do not.
TEST_F(FrameTest, NavigationListsEveryEntryAndSwitchesPages) {
  signed_in();
  // Nine entries in three sections; the two analysis views have none.
  std::size_t nav = 0;
  for (const auto& w : gui.widgets) {
    // Entries are told from other buttons by their height of exactly 40. Changing that height, or
    // giving it to another button, changes this count.
    if (w.kind == WidgetKind::Button && w.max.y - w.min.y == 40.0f) ++nav;
  }
  EXPECT_EQ(nav, 9u);
  for (const char* section : kNavSections) EXPECT_NE(gui.find(WidgetKind::Label, section), nullptr) << section;
  const auto* current = gui.find(WidgetKind::Button, "◈  首页总览");
  ASSERT_NE(current, nullptr);
  EXPECT_TRUE(current->selected);
  // The Dashboard header has no buttons.
  EXPECT_EQ(gui.find(WidgetKind::Button, "导出 CSV"), nullptr);

  ASSERT_TRUE(click(WidgetKind::Button, "02  方案结果"));
  // The page switches during the click, but the new header is looked up only after the layout has
  // settled.
  EXPECT_EQ(state().page, NavPage::Results);
  settle();
  EXPECT_NE(gui.find(WidgetKind::Label, "方案结果 · 分配、税务、策略与风险"), nullptr);
  ASSERT_NE(gui.find(WidgetKind::Button, "导出 CSV"), nullptr);
  ASSERT_NE(gui.find(WidgetKind::Button, "保存当前方案"), nullptr);
  // Saving without a writable plan reports it in the status line.
  ASSERT_TRUE(click(WidgetKind::Button, "保存当前方案"));
  EXPECT_FALSE(state().status_message.empty());

  ASSERT_TRUE(click(WidgetKind::Button, "01  新建方案"));
  settle();
  EXPECT_NE(gui.find(WidgetKind::Button, "导入合同"), nullptr);
  EXPECT_EQ(gui.find(WidgetKind::Button, "导出 CSV"), nullptr);
}

// At 980 points the status line and the build note are stacked, at 1360 they share a row. At both
// widths the header buttons, the title and the page below must keep clear of each other.
TEST_F(FrameTest, PanelsDoNotOverlapAtNarrowAndWideWidths) {
  struct Case {
    float width;
    bool status_side_by_side;
  } cases[] = {{980, false}, {1360, true}};
  for (const Case& c : cases) {
    // The width is set before signing in, so that the shell is laid out for it from its first
    // frame.
    gui.set_display(ImVec2(c.width, 680));
    QorvTaxPlannerApp& app = signed_in();
    app.page = NavPage::Results;
    settle();
    const auto* title = gui.find(WidgetKind::Label, "方案结果 · 分配、税务、策略与风险");
    const auto* save = gui.find(WidgetKind::Button, "保存当前方案");
    const auto* exp = gui.find(WidgetKind::Button, "导出 CSV");
    ASSERT_TRUE(title && save && exp) << c.width;
    // Header buttons stay inside the window and clear of the title.
    EXPECT_LE(save->max.x, c.width);
    // Two vertical spans overlap when each starts above the other's end. A button from 10 to 40
    // and a title from 15 to 35 share a line; with the title from 50 to 70 they do not.
    const bool same_line = save->min.y < title->max.y && title->min.y < save->max.y;
    if (same_line) {
      EXPECT_LE(title->max.x, exp->min.x) << c.width;
    }
    EXPECT_FALSE(exp->max.x > save->min.x && exp->min.x < save->max.x && same_line);

    const auto* status = gui.find(WidgetKind::Label, state().status_message);
    const auto* build = gui.find_containing(WidgetKind::Label, "本机数据隔离");
    ASSERT_TRUE(status && build) << c.width;
    // A note that starts above the status line's lower edge is beside it, otherwise beneath it:
    // with the status from 650 to 665, a note at 650 is beside it and one at 668 below.
    EXPECT_EQ(build->min.y < status->max.y, c.status_side_by_side) << c.width;
    EXPECT_LE(build->max.x, c.width);
    // The page area starts under the header.
    const auto* first = gui.find(WidgetKind::Card, "内部已分配");
    ASSERT_NE(first, nullptr);
    EXPECT_GE(first->min.y, save->max.y);
    // Locks the session so that the next width goes through sign-in again with the same
    // application.
    state().lock_session();
  }
}

// Both faults are set up alike except for their text, so the text decides whether the migration
// button is offered. A missing database file must not lead the user to a migration of keys.
TEST_F(FrameTest, FaultBannerOffersMigrationOnlyForPlaintextTokens) {
  struct Case {
    const char* fault;
    bool migration;
  } cases[] = {{"端点 本机 检出旧版明文密钥：需手动执行逐条安全迁移，禁止直接加载", true},
               {"业务数据库文件不存在", false}};
  for (const Case& c : cases) {
    QorvTaxPlannerApp& app = signed_in();
    app.db_fault_message = c.fault;
    settle();
    EXPECT_NE(gui.find(WidgetKind::Banner, std::string("数据库故障 / 只读保护：") + c.fault), nullptr);
    EXPECT_EQ(gui.find(WidgetKind::Button, "确认备份并逐条迁移旧凭证到 Keychain") != nullptr, c.migration);
    // Back to the sign-in state, from which the next case starts.
    app.lock_session();
  }
}

TEST_F(FrameTest, JobsStripShowsRunningJobsAndCancelsThem) {
  QorvTaxPlannerApp& app = signed_in();
  // The jobs' results do not matter. This test never runs held work, and both jobs must still
  // count as running until they are cancelled.
  app.enqueue_job(JobKind::Review, [](const std::atomic<bool>&) { return JobResult(JobFailed{"x"}); });
  app.enqueue_job(JobKind::Contract, [](const std::atomic<bool>&) { return JobResult(JobFailed{"y"}); });
  // Kept from a single frame because settle drops the decisions of the frames it draws.
  const FrameDecision d = draw();
  settle();
  EXPECT_NE(gui.find(WidgetKind::Badge, "进行中"), nullptr);
  EXPECT_NE(gui.find(WidgetKind::Spinner, ""), nullptr);
  EXPECT_NE(gui.find(WidgetKind::Label, "AI 审查、合同导入/解析 · 可继续编辑其他字段"), nullptr);
  // While jobs run, the frame must ask to be drawn again after a time, or the strip would stand
  // still until the next input.
  ASSERT_TRUE(d.repaint_after.has_value());
  EXPECT_LE(d.repaint_after->count(), 125);
  ASSERT_TRUE(click(WidgetKind::Button, "取消所有后台任务"));
  // Cancelling takes effect within the click; the strip itself disappears with the frames drawn
  // afterwards.
  EXPECT_FALSE(app.jobs_running());
  EXPECT_EQ(app.status_message, "已取消后台任务，迟到结果不会应用");
  settle();
  EXPECT_EQ(gui.find(WidgetKind::Badge, "进行中"), nullptr);
}

// A quick click (pressed and released at once, the pointer moved there in
// the same step) came to the frame with the pointer's motion in one batch,
// and the strip's cancel button did not always act on it.
TEST_F(FrameTest, AQuickClickOnTheCancelButtonActsHoweverSoonItComes) {
  QorvTaxPlannerApp& app = signed_in();
  InputQueue queue;
  ImGuiIO& io = ImGui::GetIO();
  // Feeds one frame's share of the queued input to the toolkit, then draws. The result says
  // whether input is still waiting for a later frame.
  const auto frame = [&] {
    const bool more = queue.apply_frame(io);
    draw();
    return more;
  };
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    app.enqueue_job(JobKind::DataAgent, [](const std::atomic<bool>&) { return JobResult(JobFailed{"x"}); });
    // Every round starts with the pointer away from the button, so that its arrival and the press
    // come together each time, not just in the first round.
    io.MousePos = ImVec2(900, 500);
    for (int i = 0; i < 6; ++i) frame();
    const RecordedWidget* cancel = gui.find(WidgetKind::Button, "取消所有后台任务");
    ASSERT_NE(cancel, nullptr);
    const ImVec2 at((cancel->min.x + cancel->max.x) * 0.5f, (cancel->min.y + cancel->max.y) * 0.5f);
    // The backend reads the pointer where it has just arrived.
    io.MousePos = at;
    queue.push_mouse_button(0, true, at);
    queue.push_mouse_button(0, false, at);
    // The frame is drawn in the loop's condition, hence the empty body. It ends once the queue has
    // nothing left, with ten frames as a bound against a queue that never empties.
    for (int i = 0; i < 10 && frame(); ++i) {
    }
    // One frame more, for the effect of the last input taken from the queue.
    frame();
    EXPECT_FALSE(app.jobs_running());
    EXPECT_EQ(app.status_message, "已取消后台任务，迟到结果不会应用");
    // The release must have arrived as well; a button held down would spoil the next round's
    // click.
    EXPECT_FALSE(io.MouseDown[0]);
  }
  // The toolkit's own value for a pointer that is nowhere, so that nothing is left hovered.
  io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
}

// The strip offered its cancel button while only an installation ran,
// which that button never cancels.
TEST_F(FrameTest, JobsStripOffersNoCancelForAnInstallationAlone) {
  QorvTaxPlannerApp& app = signed_in();
  app.available_update = AvailableUpdateInfo{};
  app.trigger_online_update_install();
  settle();
  EXPECT_NE(gui.find(WidgetKind::Label, "安装更新 · 可继续编辑其他字段"), nullptr);
  EXPECT_EQ(gui.find(WidgetKind::Button, "取消所有后台任务"), nullptr);

  // A job that can be cancelled brings the button back. Cancelling stops that job alone, the
  // message says that the installation goes on, and the button goes away again.
  app.enqueue_job(JobKind::Review, [](const std::atomic<bool>&) { return JobResult(JobFailed{"x"}); });
  settle();
  ASSERT_TRUE(click(WidgetKind::Button, "取消所有后台任务"));
  EXPECT_EQ(app.status_message, "已取消后台任务，迟到结果不会应用；更新安装仍在进行");
  EXPECT_TRUE(app.jobs.is_running(JobKind::UpdateInstall));
  settle();
  EXPECT_EQ(gui.find(WidgetKind::Button, "取消所有后台任务"), nullptr);
}

TEST_F(FrameTest, FailureStatusIsRepeatedAsABanner) {
  QorvTaxPlannerApp& app = signed_in();
  // Only the status text differs between the two halves of the test: the failure appears as a
  // banner, while the note of a successful save stays out of it.
  app.status_message = "归档写入失败（未声称成功）：磁盘已满";
  settle();
  EXPECT_NE(gui.find(WidgetKind::Banner, app.status_message), nullptr);
  app.status_message = "已保存【项目】至 SQLite，记录 #3";
  settle();
  EXPECT_EQ(gui.find(WidgetKind::Banner, app.status_message), nullptr);
}

// A refused change keeps the window and what was typed in it, so that a slip can be corrected. A
// successful one closes the window, clears all three fields and changes the account's password.
TEST_F(FrameTest, PasswordWindowFlow) {
  QorvTaxPlannerApp& app = signed_in();
  app.password_dialog_open = true;
  settle();
  ASSERT_NE(gui.find(WidgetKind::Button, "校验旧密码并更新"), nullptr);
  app.change_pw_old = shell.account->password;
  app.change_pw_new = "NewPassw0rd";
  app.change_pw_confirm = "NewPassw0rd!";
  // The two new entries differ by one character at the end. Work is not held back in this fixture,
  // so the outcome can be read straight after the click.
  ASSERT_TRUE(click(WidgetKind::Button, "校验旧密码并更新"));
  EXPECT_TRUE(app.password_dialog_open);
  EXPECT_EQ(app.change_pw_confirm, "NewPassw0rd!");
  settle();
  EXPECT_NE(gui.find(WidgetKind::Banner, "新密码两次输入不一致，原登录凭证未更改"), nullptr);

  app.change_pw_confirm = "NewPassw0rd";
  ASSERT_TRUE(click(WidgetKind::Button, "校验旧密码并更新"));
  EXPECT_FALSE(app.password_dialog_open);
  EXPECT_TRUE(app.change_pw_old.empty() && app.change_pw_new.empty() && app.change_pw_confirm.empty());
  EXPECT_EQ(shell.account->password, "NewPassw0rd");
  settle();
  EXPECT_EQ(gui.find(WidgetKind::Button, "校验旧密码并更新"), nullptr);
}

// The password window opened with a vertical scroll bar although its fields
// and buttons fit.
TEST_F(FrameTest, PasswordWindowFitsItsContentWithoutAScrollBar) {
  // Both cases use the same open window: first without a banner, then with one, which makes the
  // content taller. The window has to grow to fit it.
  QorvTaxPlannerApp& app = signed_in();
  app.password_dialog_open = true;
  const struct {
    const char* what;
    std::string status;
    const char* last;  // the lowest widget
    WidgetKind kind;
  } cases[] = {
      {"fields and buttons", "", "校验旧密码并更新", WidgetKind::Button},
      {"with the banner", "新密码两次输入不一致，原登录凭证未更改", "新密码两次输入不一致，原登录凭证未更改",
       WidgetKind::Banner},
  };
  for (const auto& c : cases) {
    app.status_message = c.status;
    settle();
    // Found by its title, which serves the toolkit as its name; a changed title would make this
    // lookup return null.
    const ImGuiWindow* window = ImGui::FindWindowByName("修改本机登录密码");
    ASSERT_NE(window, nullptr) << c.what;
    EXPECT_FALSE(window->ScrollbarY) << c.what;
    // No scroll range means that the content is not taller than the window, which a hidden scroll
    // bar alone would not prove.
    EXPECT_EQ(window->ScrollMax.y, 0.0f) << c.what;
    const RecordedWidget* last = gui.find(c.kind, c.last);
    ASSERT_NE(last, nullptr) << c.what;
    // The window ends one padding below its lowest widget.
    EXPECT_LE(last->max.y, window->InnerClipRect.Max.y) << c.what;
    // Guards against a window that is too tall as well as one that is too short. At y 100 with a
    // height of 300 and a padding of 12, the lowest widget must end at 388, give or take a point.
    EXPECT_NEAR(window->Pos.y + window->Size.y, last->max.y + window->WindowPadding.y, 1.0f) << c.what;
  }
}

// Takes one draft through an edit, a refused save and an accepted one, then cancels another. The
// draft lives in the application's state: it stays while the window is open and is emptied by a
// successful save or a cancel.
TEST_F(FrameTest, EndpointWindowKeepsEditsAndRefusesUnsafeAddresses) {
  QorvTaxPlannerApp& app = signed_in();
  AiModelEndpoint draft = endpoint(7, "http://plain.example/v1");
  // In a label the toolkit takes ## as the start of a hidden ID part; the window must still work
  // for a name that contains it.
  draft.name = "网关##1";
  draft.provider_tag = "local_tarnel";
  draft.auth_token = "sk-frame-secret";
  app.endpoint_edit_draft = draft;
  settle();

  // Edits are carried from frame to frame; the key is never on screen.
  ASSERT_TRUE(click(WidgetKind::Button, "auto/hy4free"));
  ASSERT_TRUE(app.endpoint_edit_draft.has_value());
  EXPECT_EQ(app.endpoint_edit_draft->model_name, "auto/hy4free");
  EXPECT_EQ(app.endpoint_edit_draft->auth_token, "sk-frame-secret");
  // Goes through every recorded text, so the key would be found in a label or a hint just as in
  // its own field.
  for (const auto& w : gui.widgets) EXPECT_EQ(w.text.find("sk-frame-secret"), std::string::npos) << w.text;

  // A refused save keeps the draft as it was before this frame's edits.
  ASSERT_TRUE(click(WidgetKind::Button, "保存端点配置并立即审查"));
  ASSERT_TRUE(app.endpoint_edit_draft.has_value());
  EXPECT_EQ(app.endpoint_edit_draft->model_name, "auto/hy4free");
  // A search that may only match at position 0 tests for a prefix; the rest of the message is left
  // open.
  EXPECT_EQ(app.status_message.rfind("端点地址不安全，拒绝保存：", 0), 0u);
  EXPECT_EQ(app.status_message.find("sk-frame-secret"), std::string::npos);
  // The refusal must come before the store is reached, not from it.
  EXPECT_EQ(shell.store->save_endpoint_calls, 0);

  // Only the address changes, from plain http to https, which shows that the address was the
  // reason for the refusal.
  app.endpoint_edit_draft->endpoint_url = "https://new.example/v1";
  ASSERT_TRUE(click(WidgetKind::Button, "保存端点配置并立即审查"));
  EXPECT_FALSE(app.endpoint_edit_draft.has_value());
  EXPECT_EQ(shell.store->save_endpoint_calls, 1);

  app.endpoint_edit_draft = endpoint(8, "https://x.example");
  settle();
  ASSERT_TRUE(click(WidgetKind::Button, "取消"));
  EXPECT_FALSE(app.endpoint_edit_draft.has_value());
}

// Widgets are recorded in the order in which they are drawn, so a smaller index means drawn
// earlier. Navigation comes first, then the windows for the company, the endpoint and the
// password.
TEST_F(FrameTest, WindowsAreDrawnAfterThePanelsInTheirOrder) {
  QorvTaxPlannerApp& app = signed_in();
  InternalEntity draft;
  draft.code = "A01";
  draft.name = "窗口序测试";
  app.entity_edit_draft = draft;
  app.endpoint_edit_draft = endpoint(7, "https://x.example");
  app.password_dialog_open = true;
  settle();
  // A text that was not drawn fails the test here and yields the list's size, which is larger than
  // any real index, so the comparisons below still have a number to work with.
  auto index_of = [&](std::string_view text) {
    for (std::size_t i = 0; i < gui.widgets.size(); ++i) {
      if (gui.widgets[i].text == text) return i;
    }
    ADD_FAILURE() << "not drawn: " << text;
    return gui.widgets.size();
  };
  const std::size_t nav = index_of("◈  首页总览");
  // The window's title is put together from the draft's code and name set above.
  const std::size_t entity = index_of("调整公司税务与容量水位 · A01 窗口序测试");
  const std::size_t endpoint_window = index_of("保存端点配置并立即审查");
  const std::size_t password = index_of("校验旧密码并更新");
  EXPECT_LT(nav, entity);
  EXPECT_LT(entity, endpoint_window);
  EXPECT_LT(endpoint_window, password);
}

TEST_F(FrameTest, LockButtonReturnsToSignIn) {
  QorvTaxPlannerApp& app = signed_in();
  // Left open on purpose: the password window must not remain on screen over the sign-in card.
  app.password_dialog_open = true;
  settle();
  ASSERT_TRUE(click(WidgetKind::Button, "锁定 / 退出登录"));
  EXPECT_EQ(shell.account->state, AccountState::Locked);
  settle();
  EXPECT_NE(gui.find(WidgetKind::Label, "欢迎回来"), nullptr);
  EXPECT_EQ(gui.find(WidgetKind::Button, "校验旧密码并更新"), nullptr);
}

// The limit itself counts as idle: 1799 seconds keep the shell, 1799 + 1 = 1800 lock it. The frame
// drawn in between has no input and must not restart the count, or the last second would not be
// enough.
TEST_F(FrameTest, IdleLockAfter1800Seconds) {
  signed_in();
  shell.clock->advance(std::chrono::seconds(1799));
  EXPECT_FALSE(draw().auth_screen_only);
  shell.clock->advance(std::chrono::seconds(1));
  const FrameDecision d = draw();
  EXPECT_TRUE(d.auth_screen_only);
  // The locking frame asks for another one at once, and already shows the sign-in card itself, as
  // no further frame is drawn before the lookup.
  EXPECT_TRUE(d.repaint_now);
  EXPECT_NE(gui.find(WidgetKind::Label, "欢迎回来"), nullptr);
}

TEST_F(FrameTest, ThemePickerSwitchesThePaletteAtOnce) {
  // Starts from an explicit choice, since the automatic one need not be dark.
  state().theme_choice = ThemeChoice::Dark;
  settle();
  ASSERT_FALSE(ui_style::ACTIVE_LIGHT);
  ASSERT_TRUE(click(WidgetKind::Selectable, "☀ 浅色"));
  EXPECT_EQ(state().theme_choice, ThemeChoice::Light);
  EXPECT_TRUE(ui_style::ACTIVE_LIGHT);
  // Compared as packed colours, so that both sides go through the same rounding to 8 bits per
  // channel.
  EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[ImGuiCol_WindowBg]),
            ext::to_u32(ui_style::rgb(0xF7F9F7)));
  // The choice may have changed after its entry was drawn, so the marked entry is read from a new
  // frame.
  draw();
  const auto* light = gui.find(WidgetKind::Selectable, "☀ 浅色");
  ASSERT_NE(light, nullptr);
  EXPECT_TRUE(light->selected);
}

}  // namespace
}  // namespace app::testing
