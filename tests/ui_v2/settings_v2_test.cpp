/*
 * Draws the settings page and its updater panel in headless frames, then checks which widgets were
 * recorded, where they lie and what a click changes in the app state. A test sets fields on the
 * signed-in app, lets the layout settle, looks widgets up by kind and text, and clicks once they
 * have a place. The drawing closures read the app at each frame, so one closure shows a state
 * changed since it was made. Widths on both sides of 960 for the page and 860 for the panel's
 * content pin the points where the layouts switch.
 */
#include "ui_v2/settings_v2.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "main/gui/gui_emblem.h"
#include "main/gui/sign_in_screen.h"
#include "support/gui_harness.h"
#include "support/shell_fakes.h"
#include "support/update_states.h"
#include "ui_style/palette.h"
#include "updater/panic.h"

namespace app::testing {
namespace {

namespace ext = ui_style::ext;

// The settings page over the fake shell, drawn headless in a window tall
// enough for everything, with seams that record instead of acting.
class SettingsPageTest : public ::testing::Test {
 protected:
  SettingsPageTest() : app(h.signed_in_app()) {
    gui.set_display(ImVec2(1400, 3200));
    // The picker's frame decision is local and dropped, so whatever the picker asks of the frame
    // through it has no effect in these tests.
    chrome.theme_picker = [this] {
      FrameDecision decision;
      render_theme_picker(app, decision);
    };
    chrome.emblem = [this](float size, float rounding) { draw_app_emblem(emblem, size, rounding); };
    seams.set_clipboard = [this](const std::string& text) { clipboard.push_back(text); };
    // The token arrives as a view, so emplace_back makes an owned string that outlives the
    // caller's buffer. Returning Ok sends the page down its success path, which the token test
    // relies on.
    seams.store_github_token = [this](std::string_view token) {
      stored_tokens.emplace_back(token);
      return common::Status::Ok();
    };
    // Counts the call and reports success, so a restart click can be tested without starting a
    // process.
    seams.start_installed_version = [this] {
      ++restarts;
      return common::Status::Ok();
    };
  }

  // The closure keeps the width by value and the fixture by pointer, so it can be settled and then
  // clicked with the same layout. The window is 16 wider than the page it holds.
  std::function<void()> page(float width) {
    return [this, width] {
      GuiHarness::window(
          width + 16.0f, [&] { ui_v2::settings_v2(app, width, chrome, seams); }, 3200.0f);
    };
  }
  // The panel alone in a column `width` wide (its content is 28 narrower).
  std::function<void()> panel(float width, SettingsRequests* raised = nullptr) {
    // `raised` is captured as a pointer and must outlive the closure. Each frame starts with fresh
    // requests and overwrites the target, so after several frames it holds those of the last one.
    return [this, width, raised] {
      GuiHarness::window(
          width + 16.0f,
          [&] {
            // The panel is called directly here, so this body opens the column region itself and
            // must close it again in the same frame.
            ext::begin_region(ext::Flow::Column, width);
            SettingsRequests requests;
            ui_v2::render_updater_settings_panel(app, update_jobs_running(app), requests, chrome.emblem);
            if (raised) *raised = requests;
            ext::end_region();
          },
          3200.0f);
    };
  }
  // A few frames, so measured and equal heights have settled.
  void settle(const std::function<void()>& body) {
    // The count is fixed, with no test for a stable layout: positions compared afterwards assume
    // that four frames are enough.
    for (int i = 0; i < 4; ++i) {
      gui.frame(body);
    }
  }
  // The match is on the whole text: the layout test needs 锁定工作台 to be absent while 立即锁定工作台 is
  // drawn.
  bool shows(WidgetKind kind, std::string_view text) const { return gui.find(kind, text) != nullptr; }
  bool enabled(std::string_view button) const {
    // A missing button is reported as a failure of its own. Without that,
    // EXPECT_FALSE(enabled(...)) would pass for a button that is not drawn at all.
    const RecordedWidget* w = gui.find(WidgetKind::Button, button);
    EXPECT_NE(w, nullptr) << button;
    return w && w->enabled;
  }
  // The results keep the order of recording and point into gui.widgets, so they must be used
  // before another frame is drawn.
  std::vector<const RecordedWidget*> all(WidgetKind kind, std::string_view text) const {
    std::vector<const RecordedWidget*> out;
    for (const RecordedWidget& w : gui.widgets) {
      if (w.kind == kind && w.text == text) out.push_back(&w);
    }
    return out;
  }

  GuiHarness gui;
  // Must stay declared before `app`, which is a reference obtained from it: members are
  // initialised in declaration order.
  Harness h;
  QorvTaxPlannerApp& app;
  EmblemTexture emblem;
  ui_v2::SettingsChrome chrome;
  SettingsSeams seams;
  std::vector<std::string> clipboard;
  std::vector<std::string> stored_tokens;
  int restarts = 0;
};

// Every text in the lists is checked at both widths, present at one and absent at the other, so a
// layout that drew both variants would fail.
TEST_F(SettingsPageTest, CardsStackWithNarrowTextsBelow960AndStandInThreeColumnsFrom960) {
  struct Case {
    float width;
    bool wide;
  } cases[] = {{959.0f, false}, {960.0f, true}};
  const std::vector<std::string> narrow = {"当前用户: admin", "修改密码", "锁定工作台",
                                           "支持跟随系统偏好或根据本地作息自动切换明暗模式。"};
  const std::vector<std::string> wide = {"当前登录用户: admin",
                                         "修改管理员密码",
                                         "立即锁定工作台",
                                         "采用 PBKDF2-HMAC-SHA256 (31万次迭代) + CSPRNG 安全随机盐保全。",
                                         "支持跟随系统外观自动切换，或按本地时间在07:00-19:00自动启用日间浅色。",
                                         "V2 专有数据库路径:"};
  for (const Case& c : cases) {
    settle(page(c.width));
    for (const std::string& text : narrow) {
      // The kind follows from how the text begins: 修改密码 starts with 修改 and is looked up as a
      // button, 当前用户: admin matches neither prefix and is looked up as a label.
      const WidgetKind kind = text.find("修改") == 0 || text.find("锁定") == 0 ? WidgetKind::Button : WidgetKind::Label;
      EXPECT_EQ(shows(kind, text), !c.wide) << c.width << " " << text;
    }
    for (const std::string& text : wide) {
      // The wide lock button begins with 立即, and 锁定 comes later in it, so the prefix test of the
      // narrow list would take it for a label.
      const WidgetKind kind = text.find("修改") == 0 || text.find("立即") == 0 ? WidgetKind::Button : WidgetKind::Label;
      EXPECT_EQ(shows(kind, text), c.wide) << c.width << " " << text;
    }
    // The narrow layout joins caption and path in one label, the wide one draws the path as a
    // label of its own. As whole texts are compared, neither form can stand in for the other. The
    // build number below works the same way.
    EXPECT_EQ(shows(WidgetKind::Label, "数据文件路径: " + resolve_db_path().string()), !c.wide) << c.width;
    EXPECT_EQ(shows(WidgetKind::Label, resolve_db_path().string()), c.wide) << c.width;
    EXPECT_EQ(shows(WidgetKind::Label, "构建编号: " + build_label()), !c.wide) << c.width;
    EXPECT_EQ(shows(WidgetKind::Label, "编译构建 ID: " + build_label()), c.wide) << c.width;
    for (const char* badge : {"高对比/防疲劳", "PBKDF2 门禁", "V2 隔离"}) {
      EXPECT_EQ(shows(WidgetKind::Badge, badge), c.wide) << c.width << " " << badge;
    }
    EXPECT_EQ(shows(WidgetKind::Banner, "V2 私有数据库运行良好，物理隔离旧版数据。"), c.wide) << c.width;
    EXPECT_TRUE(shows(WidgetKind::Selectable, "◉ 自动")) << "the theme picker";

    // The settings cards come first; the panel's channel cards follow from 860.
    std::vector<const RecordedWidget*> cards = all(WidgetKind::Card, "v2_card");
    // Three settings cards and two channel cards. The count is asserted before the resize because
    // resizing a shorter vector to 3 would fill it with null pointers.
    ASSERT_EQ(cards.size(), 5u);
    cards.resize(3);
    for (std::size_t i = 1; i < 3; ++i) {
      if (c.wide) {
        EXPECT_FLOAT_EQ(cards[i]->min.y, cards[0]->min.y);
        EXPECT_FLOAT_EQ(cards[i]->max.y, cards[0]->max.y) << "equal heights";
        // Comparing with the right edge of the card before, not its left one, also rules out
        // overlapping columns.
        EXPECT_GT(cards[i]->min.x, cards[i - 1]->max.x);
      } else {
        EXPECT_FLOAT_EQ(cards[i]->min.x, cards[0]->min.x);
        EXPECT_FLOAT_EQ(cards[i]->min.y, cards[i - 1]->max.y + 14.0f) << "stacked 14 apart";
      }
    }
  }
}

TEST_F(SettingsPageTest, ProtectionStateShowsTheFailureBanner) {
  // The banner has a fixed text that does not include this message. The width of 1000 matters for
  // the second check, since the healthy banner is absent below 960 anyway.
  app.db_fault_message = "完整性校验失败";
  settle(page(1000.0f));
  EXPECT_TRUE(shows(WidgetKind::Banner, "数据库副本完整性校验失败，已进入保护模式。"));
  EXPECT_FALSE(shows(WidgetKind::Banner, "V2 私有数据库运行良好，物理隔离旧版数据。"));
}

TEST_F(SettingsPageTest, PanelOffersTheChannelCardsFrom860) {
  // The panel's content is its width less 2 × 14.
  for (const float content : {859.0f, 860.0f}) {
    const bool cards = content >= 860.0f;
    // Adds the 28 back to get the wanted content width: 859 needs a panel of 887, 860 one of 888.
    settle(panel(content + 28.0f));
    EXPECT_EQ(shows(WidgetKind::Label, "01 · 在线双通道更新（主通道 + GitHub 备用）"), cards) << content;
    EXPECT_EQ(shows(WidgetKind::Button, "存入凭证库"), cards) << content;
    EXPECT_EQ(shows(WidgetKind::Button, "保存通道配置"), cards) << content;
    // The offline install button has a different caption in each layout, so this line and the next
    // hold opposite expectations.
    EXPECT_EQ(shows(WidgetKind::Button, "✓ 校验签名并执行离线更新"), cards) << content;
    EXPECT_EQ(shows(WidgetKind::Button, "✓ 执行离线更新"), !cards) << content;
    EXPECT_TRUE(shows(WidgetKind::Button, "↻ 手动检查更新")) << content;
    EXPECT_TRUE(shows(WidgetKind::Button, "选择本地离线更新包...")) << content;
    EXPECT_TRUE(shows(WidgetKind::Button, "复制版本诊断信息")) << content;
    EXPECT_TRUE(shows(WidgetKind::Label, version_header_text())) << content;
    const std::vector<const RecordedWidget*> frames = all(WidgetKind::Card, "v2_card");
    ASSERT_EQ(frames.size(), cards ? 2u : 0u) << content;
    if (cards) {
      EXPECT_FLOAT_EQ(frames[0]->min.y, frames[1]->min.y);
      EXPECT_FLOAT_EQ(frames[0]->max.y, frames[1]->max.y) << "equal heights";
      EXPECT_FLOAT_EQ(frames[0]->max.x - frames[0]->min.x, frames[1]->max.x - frames[1]->min.x) << "equal columns";
    }
  }
}

// The install button needs both a newer version and an asset for this target. Taking away either
// one hides the button, while the version line, notes and digest stay.
TEST_F(SettingsPageTest, UpdateDetailsFollowTheCheckResult) {
  struct Case {
    const char* name;
    std::function<void(AvailableUpdateInfo&)> change;
    bool install_button;
  } cases[] = {
      {"newer with an asset", [](AvailableUpdateInfo&) {}, true},
      {"no asset for this target",
       [](AvailableUpdateInfo& i) {
         // The digest is left set: the loop dereferences it for every case and expects it on the
         // page even without an asset.
         i.asset_name.reset();
         i.asset_url.reset();
       },
       false},
      {"not newer", [](AvailableUpdateInfo& i) { i.update_available = false; }, false},
      {"empty date and a fallback",
       [](AvailableUpdateInfo& i) {
         i.release_date.clear();
         i.channel = UpdateChannel::GitHubReleases;
         i.fallback_notice = "主通道暂不可达（超时），已自动切换至 GitHub Releases 备用通道完成检查。";
       },
       true},
  };
  settle(panel(1000.0f));
  EXPECT_EQ(gui.find_containing(WidgetKind::Label, "远端最新"), nullptr);
  EXPECT_FALSE(shows(WidgetKind::Button, "⚡ 备份数据库并在线下载升级"));
  for (const Case& c : cases) {
    // Starts from a new offer each time, so one case's changes do not carry over into the next.
    AvailableUpdateInfo info = offered_update();
    c.change(info);
    app.available_update = info;
    settle(panel(1000.0f));
    EXPECT_TRUE(shows(WidgetKind::Label, remote_version_line(info))) << c.name;
    EXPECT_TRUE(shows(WidgetKind::Label, info.release_notes)) << c.name;
    EXPECT_TRUE(shows(WidgetKind::Label, "远端摘要: " + *info.asset_digest)) << c.name;
    if (info.fallback_notice) {
      EXPECT_TRUE(shows(WidgetKind::Label, *info.fallback_notice)) << c.name;
    }
    EXPECT_EQ(shows(WidgetKind::Button, "⚡ 备份数据库并在线下载升级"), c.install_button) << c.name;
  }
  // Still shows the last case of the loop: its channel gives the name in brackets, and its cleared
  // release date is drawn as a dash.
  EXPECT_TRUE(shows(WidgetKind::Label, "远端最新: v2.4.0 (GitHub Releases 备用通道) · 发布日期: -"));
}

TEST_F(SettingsPageTest, OfflineCardShowsThePreviewOrWhatIsKept) {
  settle(panel(1000.0f));
  EXPECT_TRUE(
      shows(WidgetKind::Label,
            "尚未选择离线更新包。更新全过程严格保留独立 SQLite 库（qorv_tax_planner_v2.sqlite3）与本机账户凭证。"));
  app.offline_package_preview = zip_preview();
  settle(panel(1000.0f));
  EXPECT_TRUE(shows(WidgetKind::Label, "已就绪离线包: qorv-desk-tax-planner-2.4.0.zip"));
  EXPECT_TRUE(shows(WidgetKind::Label, "类型: 跨平台压缩发布包 (.zip) · 体积: 5.00 MB"));
  EXPECT_TRUE(shows(WidgetKind::Label, "SHA-256: " + zip_preview().sha256_hex));
  EXPECT_TRUE(shows(WidgetKind::Label, "本地路径: /home/user/下载/qorv-desk-tax-planner-2.4.0.zip"));
  // Searching for the opening words is enough to show that the hint has gone, whatever follows
  // them.
  EXPECT_EQ(gui.find_containing(WidgetKind::Label, "尚未选择离线更新包"), nullptr);
}

TEST_F(SettingsPageTest, RestartBoxOnlyAfterAReplacementAndItsClickRestarts) {
  // A message alone gives a banner without the restart button, even when it speaks of a finished
  // package. The button waits for update_restart_pending.
  app.updater_message = "已完成离线包 SHA-256 核验（3b7e1f0c9a2d...）并解压就绪。";
  settle(page(1000.0f));
  EXPECT_TRUE(shows(WidgetKind::Banner, *app.updater_message));
  EXPECT_FALSE(shows(WidgetKind::Button, "↻ 立即重启应用切换至新版本"));

  struct Case {
    std::optional<std::string> missing;
  } cases[] = {{std::nullopt}, {std::string("快照出错：磁盘已满")}};
  for (const Case& c : cases) {
    app.update_restart_pending = true;
    app.installed_without_snapshot = c.missing;
    settle(page(1000.0f));
    EXPECT_TRUE(shows(WidgetKind::Label, restart_box_text(c.missing)));
  }
  // The state is that of the loop's last case, so the restart is clicked while the box reports a
  // missing snapshot.
  ASSERT_TRUE(gui.click(WidgetKind::Button, "↻ 立即重启应用切换至新版本", page(1000.0f)));
  EXPECT_EQ(restarts, 1);
  EXPECT_TRUE(app.close_requested);
}

TEST_F(SettingsPageTest, RunningJobsDisableWhatTheyForbid) {
  app.available_update = offered_update();
  app.enqueue_job(JobKind::UpdateCheck, [](const std::atomic<bool>&) { return JobResult{JobFailed{"x"}}; });
  settle(page(1000.0f));
  EXPECT_FALSE(shows(WidgetKind::Button, "↻ 手动检查更新"));
  // A running check changes the caption but leaves the button enabled; it takes the install job
  // queued next to disable it.
  EXPECT_TRUE(enabled("正在检查更新...")) << "a second check may start";

  app.enqueue_job(JobKind::UpdateInstall, [](const std::atomic<bool>&) { return JobResult{JobFailed{"x"}}; });
  settle(page(1000.0f));
  for (const char* off :
       {"正在检查更新...", "⚡ 备份数据库并在线下载升级", "选择本地离线更新包...", "✓ 校验签名并执行离线更新"}) {
    EXPECT_FALSE(enabled(off)) << off;
  }
  // These buttons stay usable during an install, so the block covers the update actions and not
  // the whole page.
  for (const char* on : {"保存通道配置", "存入凭证库", "复制版本诊断信息", "立即锁定工作台"})
    EXPECT_TRUE(enabled(on)) << on;

  // The content is 800 - 28 = 772 wide, which gives the layout without channel cards. Its check
  // button keeps the plain caption although the check job still counts as running.
  settle(panel(800.0f));
  for (const char* off : {"↻ 手动检查更新", "选择本地离线更新包...", "✓ 执行离线更新"})
    EXPECT_FALSE(enabled(off)) << off;
}

// The check button took the width of its text, which a started check
// changes: the button after it moved under the pointer.
TEST_F(SettingsPageTest, TheCheckButtonKeepsItsWidthWhileACheckRuns) {
  settle(page(1000.0f));
  // Both widgets are copied by value because the click and the settling below draw new frames,
  // which replace the recorded list.
  const RecordedWidget check = *gui.find(WidgetKind::Button, "↻ 手动检查更新");
  const RecordedWidget save = *gui.find(WidgetKind::Button, "保存通道配置");
  ASSERT_TRUE(gui.click(WidgetKind::Button, "↻ 手动检查更新", page(1000.0f)));
  // Without a started check the caption would not change, and the comparison of widths would prove
  // nothing.
  ASSERT_TRUE(update_jobs_running(app).check);
  settle(page(1000.0f));
  const RecordedWidget* checking = gui.find(WidgetKind::Button, "正在检查更新...");
  const RecordedWidget* save_now = gui.find(WidgetKind::Button, "保存通道配置");
  ASSERT_TRUE(checking && save_now);
  EXPECT_FLOAT_EQ(checking->min.x, check.min.x);
  EXPECT_FLOAT_EQ(checking->max.x, check.max.x);
  EXPECT_FLOAT_EQ(save_now->min.x, save.min.x);
}

TEST_F(SettingsPageTest, TheTokenIsMaskedAndNeverDrawn) {
  app.github_token_input = "ghp_secretvalue42";
  settle(page(1000.0f));
  // Goes through every recorded widget, not just the input field, so a token leaking into a label
  // or banner is caught too.
  for (const RecordedWidget& w : gui.widgets) {
    EXPECT_EQ(w.text.find("ghp_secretvalue42"), std::string::npos) << ext::widget_kind_name(w.kind) << " " << w.text;
  }
  ASSERT_TRUE(gui.click(WidgetKind::Button, "存入凭证库", page(1000.0f)));
  // ElementsAre demands exactly one entry, so a click that stored the token twice would fail. The
  // input must then be empty, which keeps the token out of the app state once it is stored.
  EXPECT_THAT(stored_tokens, ::testing::ElementsAre("ghp_secretvalue42"));
  EXPECT_EQ(app.github_token_input, "");
  EXPECT_EQ(app.status_message, "GitHub 只读访问令牌已安全存入系统凭证库");
}

TEST_F(SettingsPageTest, ClicksReachTheirActions) {
  struct Case {
    const char* name;
    float width;
    WidgetKind kind;
    const char* text;
    // A nullptr here makes an empty std::function, which the loop tests before calling; such a
    // case runs on the signed-in app as it comes.
    std::function<void(QorvTaxPlannerApp&)> setup;
    std::function<void(const QorvTaxPlannerApp&)> expect;
  } cases[] = {
      {"narrow password", 959.0f, WidgetKind::Button, "修改密码", nullptr,
       [](const QorvTaxPlannerApp& a) { EXPECT_TRUE(a.password_dialog_open); }},
      {"wide password", 960.0f, WidgetKind::Button, "修改管理员密码", nullptr,
       [](const QorvTaxPlannerApp& a) { EXPECT_TRUE(a.password_dialog_open); }},
      {"narrow lock", 959.0f, WidgetKind::Button, "锁定工作台", nullptr,
       [](const QorvTaxPlannerApp& a) { EXPECT_FALSE(a.signed_in()); }},
      {"wide lock", 960.0f, WidgetKind::Button, "立即锁定工作台", nullptr,
       [](const QorvTaxPlannerApp& a) { EXPECT_FALSE(a.signed_in()); }},
      {"release list channel", 1000.0f, WidgetKind::Selectable, "GitHub Releases 备用通道", nullptr,
       [](const QorvTaxPlannerApp& a) {
         EXPECT_EQ(a.updater_config.preferred_channel, UpdateChannel::GitHubReleases);
       }},
      {"fallback off", 1000.0f, WidgetKind::Checkbox, "主通道不可达时自动回退尝试 GitHub Releases 备用源", nullptr,
       [](const QorvTaxPlannerApp& a) { EXPECT_FALSE(a.updater_config.auto_fallback_to_github); }},
      {"save", 1000.0f, WidgetKind::Button, "保存通道配置", nullptr,
       [](const QorvTaxPlannerApp& a) { EXPECT_EQ(a.status_message, "已保存双通道更新配置"); }},
      {"wide check", 1000.0f, WidgetKind::Button, "↻ 手动检查更新", nullptr,
       [](const QorvTaxPlannerApp& a) { EXPECT_TRUE(update_jobs_running(a).check); }},
      {"narrow check", 700.0f, WidgetKind::Button, "↻ 手动检查更新", nullptr,
       [](const QorvTaxPlannerApp& a) { EXPECT_TRUE(update_jobs_running(a).check); }},
      {"online install", 1000.0f, WidgetKind::Button, "⚡ 备份数据库并在线下载升级",
       [](QorvTaxPlannerApp& a) { a.available_update = offered_update(); },
       [](const QorvTaxPlannerApp& a) { EXPECT_TRUE(update_jobs_running(a).install); }},
      {"choose package", 1000.0f, WidgetKind::Button, "选择本地离线更新包...", nullptr,
       [](const QorvTaxPlannerApp& a) { EXPECT_EQ(a.status_message, "正在打开系统离线更新包选择窗口..."); }},
      {"offline install", 1000.0f, WidgetKind::Button, "✓ 校验签名并执行离线更新",
       [](QorvTaxPlannerApp& a) { a.offline_package_preview = zip_preview(); },
       [](const QorvTaxPlannerApp& a) { EXPECT_TRUE(update_jobs_running(a).install); }},
      {"narrow offline install", 700.0f, WidgetKind::Button, "✓ 执行离线更新",
       [](QorvTaxPlannerApp& a) { a.offline_package_preview = zip_preview(); },
       [](const QorvTaxPlannerApp& a) { EXPECT_TRUE(update_jobs_running(a).install); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own app, since a click can sign the user out, open a dialog or start a
    // job that would disturb the next case. The drawing harness, chrome and seams are still the
    // fixture's, so the theme picker goes on drawing for the fixture's app.
    Harness fresh;
    QorvTaxPlannerApp& a = fresh.signed_in_app();
    if (c.setup) c.setup(a);
    // Captures the loop's locals by reference, so it must not be kept beyond this iteration.
    auto body = [&] {
      GuiHarness::window(
          c.width + 16.0f, [&] { ui_v2::settings_v2(a, c.width, chrome, seams); }, 3200.0f);
    };
    settle(body);
    ASSERT_TRUE(gui.click(c.kind, c.text, body));
    c.expect(a);
  }
}

TEST_F(SettingsPageTest, DiagnosticsGoToTheToolkitClipboard) {
  ImGui::SetClipboardText("");
  auto body = [this] {
    GuiHarness::window(
        1016.0f, [&] { ui_v2::settings_v2(app, 1000.0f, chrome); }, 3200.0f);
  };
  settle(body);
  ASSERT_TRUE(gui.click(WidgetKind::Button, "复制版本诊断信息", body));
  // The summary is built a second time for the comparison, so two calls in one run must give the
  // same text.
  EXPECT_EQ(std::string(ImGui::GetClipboardText()), updater::diagnostic_summary_text());
  EXPECT_EQ(app.status_message, "已复制完整软件版本与运行诊断信息到剪贴板");
}

}  // namespace
}  // namespace app::testing
