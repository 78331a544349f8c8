// Update-panel states shared by the settings tests, the screenshot tour and
// the page benchmark: a check result offering 2.4.0 and an inspected ZIP.
#pragma once

#include <string>

#include "main/shell/app_state.h"

namespace app::testing {

// A newer release on the manifest channel with an asset for this target.
inline AvailableUpdateInfo offered_update() {
  AvailableUpdateInfo info;
  info.current_version = "2.3.0";
  info.latest_version = "2.4.0";
  info.release_date = "2026-12-01";
  info.release_notes = "包含跨平台稳定性加固、全域智能问数工作台与双通道更新支持。";
  info.asset_name = "qorv-desk-tax-planner-x86_64-unknown-linux-gnu.zip";
  info.asset_url = "https://updates.example.com/qorv-desk/qorv-desk-tax-planner-x86_64-unknown-linux-gnu.zip";
  info.asset_digest = "sha256:9f2c4e1b7a0d3c5e8f6a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f6a";
  info.channel = UpdateChannel::CloudflareManifest;
  info.update_available = true;
  return info;
}

// A ZIP package of exactly 5 MiB.
inline OfflinePackagePreview zip_preview() {
  OfflinePackagePreview p;
  p.path = "/home/user/下载/qorv-desk-tax-planner-2.4.0.zip";
  p.file_name = "qorv-desk-tax-planner-2.4.0.zip";
  p.sha256_hex = "3b7e1f0c9a2d4e6b8c0f1a3e5d7b9c2e4f6a8b0d1c3e5f7a9b2d4c6e8f0a1b3c";
  p.kind_label = "跨平台压缩发布包 (.zip)";
  p.size_bytes = 5242880;
  return p;
}

// The settings page as a user sees it right after a check found 2.4.0.
inline void show_offered_update(QorvTaxPlannerApp& app) {
  app.page = NavPage::Settings;
  app.updater_config.manifest_url = "https://updates.example.com/qorv-desk/manifest.json";
  app.updater_config.github_owner = "qorv";
  app.updater_config.github_repo = "qorv-desk-tax-planner";
  app.available_update = offered_update();
  app.last_update_check_at = "2026-12-02 09:30:00";
  app.updater_message = "发现新版本 v2.4.0（当前 v2.3.0 · Cloudflare 自定义域名主通道）";
  app.offline_package_preview.reset();
  app.update_restart_pending = false;
  app.installed_without_snapshot.reset();
}

}  // namespace app::testing
