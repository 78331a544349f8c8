// Sign-in submit rules, the theme choice and the password change.
#include "common/data_folder.h"
#include "main/shell/app_state.h"
#include "ui_style/palette.h"
#include "updater/panic.h"

namespace app {
namespace {

// Runs the account's work as a body of the spawner; its finishing step comes
// back through the receiver. None when no thread could be had.
std::optional<OneShot<LocalAccount::AuthFinish>::Receiver> spawn_auth_work(JobSpawner& spawner,
                                                                           const LocalAccount::AuthWork& work) {
  auto [tx, rx] = OneShot<LocalAccount::AuthFinish>::make();
  // Sender is move-only, so a lambda holding it directly could not be copied. Sharing it also ties
  // closing to the body: when the last copy goes without a send, the receiver sees Disconnected.
  auto sender = std::make_shared<OneShot<LocalAccount::AuthFinish>::Sender>(std::move(tx));
  const common::Status started = spawner.spawn([work, sender] {
    // A check that throws sends nothing; the closed channel is reported.
    try {
      sender->send(work());
    } catch (...) {
      updater::record_caught_exception(std::current_exception());
    }
  });
  if (!started.ok()) return std::nullopt;
  return std::optional<OneShot<LocalAccount::AuthFinish>::Receiver>(std::move(rx));
}

}  // namespace

bool QorvTaxPlannerApp::signed_in() const { return local_auth->state() == AccountState::SignedIn; }

// True only when the sign-in completes during this call. False covers a refusal, a failed check
// and a check handed to a thread alike; in the last case the result arrives through
// poll_auth_check.
bool QorvTaxPlannerApp::submit_auth() {
  if (auth_check_running()) return false;
  LocalAccount::AuthWork work;
  // Each case either fills `work` or returns, so nothing below runs an empty one. A new state has
  // to do the same.
  switch (local_auth->state()) {
    case AccountState::NeedsSetup:
      // Byte for byte: a trailing blank is a different password.
      if (login_password != login_password_confirm) {
        local_auth->set_message("两次输入的密码不一致");
        return false;
      }
      work = local_auth->prepare_setup(login_username, login_password);
      break;
    case AccountState::Locked: work = local_auth->prepare_sign_in(login_username, login_password); break;
    case AccountState::SignedIn:
    case AccountState::Unavailable: return false;
  }
  if (env_.verify_password_in_background) {
    auth_check_rx = spawn_auth_work(*env_.spawner, work);
    if (auth_check_rx) return false;
    // No thread to be had: the check runs here instead.
  }
  // The first call does the check and yields the finishing step; the second runs that step and
  // yields the status. In the background path the spawned body makes the first call and
  // poll_auth_check the second, so the finishing step stays on the polling thread.
  return finish_auth(work()());
}

bool QorvTaxPlannerApp::poll_auth_check() {
  if (!auth_check_rx) return false;
  std::optional<LocalAccount::AuthFinish> finish;
  switch (auth_check_rx->try_recv(finish)) {
    case RecvStatus::Empty: return false;
    // The finishing step has already been moved into `finish`, so the receiver can go first; later
    // polls then return at the top.
    case RecvStatus::Message: auth_check_rx.reset(); return finish_auth((*finish)());
    case RecvStatus::Disconnected:
      auth_check_rx.reset();
      local_auth->set_message(kJobPanicText);
      return false;
  }
  return false;
}

// Both the inline and the polled path end here. A failure only sets the message and leaves the
// typed passwords in place; success wipes them.
bool QorvTaxPlannerApp::finish_auth(const common::Status& outcome) {
  if (!outcome.ok()) {
    local_auth->set_message(outcome.error());
    return false;
  }
  login_password.clear();
  login_password_confirm.clear();
  local_auth->set_message("");
  last_activity = env_.clock->monotonic_now();
  // Returns at once unless signed_in() holds, so the finishing step must have run before this.
  open_business_data();
  return true;
}

// The choice takes effect in memory even if saving it fails; the failure is only reported.
FrameDecision QorvTaxPlannerApp::choose_theme(ThemeChoice choice) {
  FrameDecision decision;
  theme_choice = choice;
  if (const common::Status saved = env_.services.save_theme(common::data_folder(), choice); !saved.ok()) {
    const std::string text = "主题已临时切换，但保存外观设置失败：" + saved.error();
    status_message = text;
    local_auth->set_message(text);
  }
  sync_theme(decision);
  // Set even when sync_theme finds no change, as when Auto gives way to a fixed choice that
  // resolves to the same palette.
  decision.repaint_now = true;
  return decision;
}

// Works out light or dark from the choice, the system theme and the clock, and returns whether it
// flipped. The decision is only added to, never cleared, so requests already in it survive.
bool QorvTaxPlannerApp::sync_theme(FrameDecision& decision) {
  const bool light = resolve_theme_light(theme_choice, env_.system_theme(), env_.clock->now());
  const bool changed = light != active_light;
  if (changed) {
    active_light = light;
    // Must move together with active_light: the comparison above looks at the member alone, so a
    // palette flag out of step would not be noticed.
    ui_style::ACTIVE_LIGHT = light;
    decision.theme_changed = true;
    decision.repaint_now = true;
  }
  // Asks for another frame within a minute, since under Auto the result can change with no input
  // from the user.
  if (theme_choice == ThemeChoice::Auto) decision.want_repaint_after(std::chrono::seconds(60));
  return changed;
}

// True only when the change succeeded during this call. The dialog is not closed here, whereas
// poll_password_change closes it itself.
bool QorvTaxPlannerApp::submit_password_change() {
  if (password_change_running()) return false;
  if (change_pw_new != change_pw_confirm) {
    status_message = "新密码两次输入不一致，原登录凭证未更改";
    return false;
  }
  const LocalAccount::AuthWork work = local_auth->prepare_change_password(change_pw_old, change_pw_new);
  if (env_.verify_password_in_background) {
    password_change_rx = spawn_auth_work(*env_.spawner, work);
    if (password_change_rx) return false;
    // No thread to be had: the change runs here instead.
  }
  return finish_password_change(work()());
}

// True whenever an outcome arrived, good or bad, because status_message has changed;
// poll_auth_check returns true for success only.
bool QorvTaxPlannerApp::poll_password_change() {
  if (!password_change_rx) return false;
  std::optional<LocalAccount::AuthFinish> finish;
  switch (password_change_rx->try_recv(finish)) {
    case RecvStatus::Empty: return false;
    case RecvStatus::Message:
      password_change_rx.reset();
      // A failed change keeps the dialog open with its fields filled, so the user can correct
      // them.
      if (finish_password_change((*finish)())) close_password_dialog();
      return true;
    case RecvStatus::Disconnected:
      password_change_rx.reset();
      status_message = std::string("密码未更改：") + kJobPanicText;
      return true;
  }
  return false;
}

bool QorvTaxPlannerApp::finish_password_change(const common::Status& outcome) {
  if (!outcome.ok()) {
    status_message = "密码未更改：" + outcome.error();
    return false;
  }
  status_message = "本机登录密码已更新；下次解锁请使用新密码";
  return true;
}

// Dropping the receiver does not stop a body already running; its result is simply never read, so
// its finishing step does not run.
void QorvTaxPlannerApp::close_password_dialog() {
  password_change_rx.reset();
  password_dialog_open = false;
  change_pw_old.clear();
  change_pw_new.clear();
  change_pw_confirm.clear();
}

}  // namespace app
