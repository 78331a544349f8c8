// The logic prefix of every frame: theme sync, the sign-in gate, activity
// and the idle lock, dropped files, the file pickers and the job pump.
#include "main/shell/app_state.h"
#include "main/shell/snapshot_actions.h"

namespace app {

namespace {
// The comparison is strict and works on truncated seconds: 1799.9 s counts as 1799 and stays open,
// while 1800 s locks.
constexpr auto kIdleLockSeconds = 1799;  // more than this many whole seconds lock
}

// Runs the steps in a fixed order, and the two early returns are what keep data loads, dropped
// files, pickers and job results from being handled while signed out or on the frame that locks.
FrameDecision QorvTaxPlannerApp::begin_frame(const FrameInput& input) {
  FrameDecision decision;
  sync_theme(decision);

  if (!signed_in() && poll_auth_check()) decision.repaint_now = true;
  if (!signed_in()) {
    if (jobs.any_running()) cancel_all_jobs_including_install();
    decision.auth_screen_only = true;
    return decision;
  }

  const auto now = env_.clock->monotonic_now();
  // Activity is recorded before the idle time is measured, so input arriving in this frame brings
  // the idle time to zero.
  if (input.user_activity) last_activity = now;
  auto idle = std::chrono::duration_cast<std::chrono::seconds>(now - last_activity).count();
  if (idle < 0) idle = 0;
  if (idle > kIdleLockSeconds) {
    lock_session();
    decision.auth_screen_only = true;
    decision.repaint_now = true;
    return decision;
  }
  // An untouched window draws no frames by itself, so a frame is requested each minute to let the
  // idle test above run.
  decision.want_repaint_after(std::chrono::seconds(60));
  if (poll_data_load()) decision.want_repaint_after(std::chrono::milliseconds(125));
  if (poll_password_change()) decision.repaint_now = true;

  for (const std::optional<std::string>& dropped : input.dropped_files) {
    if (dropped) import_contract_from_path(*dropped);
  }
  poll_pickers(decision);
  if (pump_background_jobs()) decision.want_repaint_after(std::chrono::milliseconds(125));
  // A step that ends wakes the loop: no frame is asked for meanwhile.
  (void)poll_snapshot(*this);
  return decision;
}

// Each picker has its own one-shot receiver, and an empty receiver means no dialog is awaited. The
// answer is a nested optional: the outer level is filled by a message, the inner one is empty when
// the user cancelled.
void QorvTaxPlannerApp::poll_pickers(FrameDecision& decision) {
  if (contract_picker_rx) {
    std::optional<PickedPath> answer;
    switch (contract_picker_rx->try_recv(answer)) {
      case RecvStatus::Empty: decision.want_repaint_after(std::chrono::milliseconds(120)); break;
      case RecvStatus::Message:
        // The answer is already in the local variable, so the used-up receiver can go before the
        // import starts and is not polled again next frame.
        contract_picker_rx.reset();
        if (*answer) {
          import_contract_from_path(**answer);
        } else {
          status_message = "已取消合同文件选择";
        }
        break;
      case RecvStatus::Disconnected:
        contract_picker_rx.reset();
        status_message = "合同文件选择任务已断开";
        break;
    }
  }
  if (offline_package_picker_rx) {
    std::optional<PickedPath> answer;
    switch (offline_package_picker_rx->try_recv(answer)) {
      case RecvStatus::Empty: decision.want_repaint_after(std::chrono::milliseconds(120)); break;
      case RecvStatus::Disconnected: offline_package_picker_rx.reset(); break;
      case RecvStatus::Message: {
        offline_package_picker_rx.reset();
        if (!*answer) {
          status_message = "已取消离线更新包选择";
          break;
        }
        auto preview = env_.services.inspect_offline_package(**answer);
        std::string text;
        if (preview.ok()) {
          text = "已载入离线包 `" + preview->file_name + "`（SHA-256 前12位：" + preview->sha256_hex.substr(0, 12) +
                 "...）";
          // The text above reads the name and hash first, because this move empties the preview.
          offline_package_preview = std::move(preview).value();
        } else {
          text = "离线包校验未通过：" + preview.error();
          // A rejected package also clears the one loaded earlier, so the page cannot offer an
          // older package beside the error text.
          offline_package_preview.reset();
        }
        updater_message = text;
        status_message = text;
        break;
      }
    }
  }
}

void QorvTaxPlannerApp::trigger_offline_package_picker() {
  // A picker still open is forgotten: its answer is never read.
  offline_package_picker_rx.emplace(spawn_picker(*env_.spawner, env_.services.pick_offline_package));
  status_message = "正在打开系统离线更新包选择窗口...";
}

}  // namespace app
