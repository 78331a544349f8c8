/*
 * Supplies two stops built on the same offered update, the second laying a finished installation
 * over it.
 */
#include "support/update_states.h"
#include "tour_stops.h"

namespace app::tour {

std::vector<TourStop> settings_tour_stops() {
  return {
      {"settings", [](QorvTaxPlannerApp& app) { testing::show_offered_update(app); }},
      {"settings-installed",
       [](QorvTaxPlannerApp& app) {
         testing::show_offered_update(app);
         app.offline_package_preview = testing::zip_preview();
         // These assignments only imitate a finished installation; they download and replace
         // nothing.
         app.update_restart_pending = true;
         app.updater_message =
             "已通过「Cloudflare 自定义域名主通道」完成 v2.4.0 下载、SHA-256 "
             "校验与原子替换，点击「立即重启应用」即可切换至新版本。";
       }},
  };
}

}  // namespace app::tour
