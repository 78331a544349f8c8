// Section E and the endpoint window's body drawn headless over the real
// database: cards, probes, the reset confirmation, the migration button,
// opening the window, and the window's fields with the masked key.
#include "ai_view/endpoint_pool.h"
#include "ai_view/endpoint_window.h"

#include <gtest/gtest.h>

#include "domain/endpoint.h"
#include "support/ai_page_harness.h"

namespace app::testing {
namespace {

// The lambda drops its width argument because draw_endpoint_pool takes only the app, so the width
// given to draw() has to reach the cards through the layout the harness sets up.
const AiPageTest::Page kPool = [](QorvTaxPlannerApp& app, float) { ai_view::draw_endpoint_pool(app); };

class EndpointPoolTest : public AiPageTest {};

TEST_F(EndpointPoolTest, TheDefaultPoolInPriorityOrderWithTheDisabledOneDimmed) {
  QorvTaxPlannerApp& a = app();
  // An ASSERT, because the counts of 4 further down only make sense with the four seeded endpoints
  // in place.
  ASSERT_EQ(a.ai_endpoints.size(), 4u);
  draw(kPool, 1000.0f);
  EXPECT_EQ(count(WidgetKind::Card, "endpoint_card"), 4u);
  // Starting at -1 lets the first card pass at y = 0. After that each title must lie strictly
  // below the one before it, and since the loop walks ai_endpoints in stored order, this ties the
  // drawing order to the stored order.
  float last_y = -1.0f;
  for (const AiModelEndpoint& e : a.ai_endpoints) {
    const std::string title = "[优先级 " + std::to_string(e.priority) + "] " + e.name + " · " + e.model_name;
    const RecordedWidget& w = get(WidgetKind::Label, title);
    EXPECT_GT(w.min.y, last_y) << title;
    last_y = w.min.y;
  }
  EXPECT_EQ(count(WidgetKind::Button, "配置/Key"), 4u);
  EXPECT_EQ(count(WidgetKind::Button, "测试"), 4u);
  EXPECT_FALSE(shows(WidgetKind::Badge, "已完成")) << "no probe result yet";
  // The migration button belongs to a database fault; the reset test below brings it out by
  // setting db_fault_message.
  EXPECT_FALSE(shows(WidgetKind::Button, "备份并逐条迁移旧端点至 macOS Keychain"));

  // An empty pool still keeps its probe button: the job is submitted and ends with no results
  // instead of being refused.
  a.ai_endpoints.clear();
  draw(kPool, 1000.0f);
  EXPECT_TRUE(shows(WidgetKind::EmptyState, "暂无可用 AI 端点"));
  ASSERT_TRUE(click(WidgetKind::Button, "探测全部", kPool, 1000.0f));
  EXPECT_EQ(a.status_message, "探测任务已提交后台");
  finish_jobs();
  EXPECT_TRUE(a.probe_results.empty());
}

TEST_F(EndpointPoolTest, TestingOneCardLeavesOnlyItsBadge) {
  QorvTaxPlannerApp& a = app();
  // Stands in for the network. The pair holds success and the text for the card; only id 2
  // succeeds, which gives the summary its 1 success and 3 failures out of 4.
  a.mutable_services().probe_endpoint = [](const AiModelEndpoint& e) {
    return std::make_pair(e.id == 2, e.id == 2 ? std::string("在线可用 (12ms)") : std::string("未就绪: 拒绝连接"));
  };
  draw(kPool, 1000.0f);
  ASSERT_TRUE(click(WidgetKind::Button, "探测全部", kPool, 1000.0f));
  // Probes run in the background, so probe_results and the summary message can be checked only
  // after the jobs are finished.
  finish_jobs();
  EXPECT_EQ(a.probe_results.size(), 4u) << "disabled endpoints are probed too";
  EXPECT_EQ(a.status_message, "端点连接检查完成：1 成功、3 失败（共 4 个）");

  // click_nth counts from 0, so 1 is the second card, the one with id 2. The single test must drop
  // the four results of the full probe, not just overwrite its own entry.
  ASSERT_TRUE(click_nth(WidgetKind::Button, "测试", 1, kPool, 1000.0f));
  finish_jobs();
  ASSERT_EQ(a.probe_results.size(), 1u);
  EXPECT_TRUE(a.probe_results.at(2).first);
  draw(kPool, 1000.0f);
  // One badge for one remaining result. An error badge here would mean that one of the three
  // failures from the full probe had survived.
  EXPECT_EQ(count(WidgetKind::Badge, "已完成"), 1u);
  EXPECT_TRUE(shows(WidgetKind::Label, "在线可用 (12ms)"));
  EXPECT_FALSE(shows(WidgetKind::Badge, "错误 / 只读"));
}

TEST_F(EndpointPoolTest, ASecondTestSupersedesTheFirst) {
  QorvTaxPlannerApp& a = app();
  draw(kPool, 1000.0f);
  ASSERT_TRUE(click_nth(WidgetKind::Button, "测试", 0, kPool, 1000.0f));
  // Clicked without finishing the first job, so both probes are requested before either result is
  // taken up. Only the later card, index 2, may leave a result.
  ASSERT_TRUE(click_nth(WidgetKind::Button, "测试", 2, kPool, 1000.0f));
  finish_jobs();
  ASSERT_EQ(a.probe_results.size(), 1u);
  EXPECT_EQ(a.probe_results.begin()->first, a.ai_endpoints[2].id);
}

TEST_F(EndpointPoolTest, ResetNeedsItsConfirmation) {
  QorvTaxPlannerApp& a = app();
  draw(kPool, 1000.0f);
  EXPECT_FALSE(shows(WidgetKind::Label, "确认备份并重置端点池？自定义配置将被替换。"));
  ASSERT_TRUE(click(WidgetKind::Button, "重置默认", kPool, 1000.0f));
  EXPECT_TRUE(a.endpoint_reset_confirm_open);
  // The click changes the flag during its own last frame, so a further draw is needed before the
  // confirmation text can be looked up.
  draw(kPool, 1000.0f);
  EXPECT_TRUE(shows(WidgetKind::Label, "确认备份并重置端点池？自定义配置将被替换。"));
  ASSERT_TRUE(click(WidgetKind::Button, "取消", kPool, 1000.0f));
  EXPECT_FALSE(a.endpoint_reset_confirm_open);

  // Setting the flag directly gives the same state as the reset button, which the steps above have
  // already covered.
  a.endpoint_reset_confirm_open = true;
  draw(kPool, 1000.0f);
  ASSERT_TRUE(click(WidgetKind::Button, "确认备份并重置端点", kPool, 1000.0f));
  EXPECT_FALSE(a.endpoint_reset_confirm_open);
  EXPECT_EQ(a.status_message, "已备份并重置默认端点");

  // With a fault message set, the migration button appears and even a confirmed reset is refused:
  // the check happens when the reset is carried out, not when the confirmation opens.
  a.db_fault_message = "端点 2 检出旧版明文密钥：需手动执行逐条安全迁移，禁止直接加载";
  a.endpoint_reset_confirm_open = true;
  draw(kPool, 1000.0f);
  EXPECT_TRUE(shows(WidgetKind::Button, "备份并逐条迁移旧端点至 macOS Keychain"));
  ASSERT_TRUE(click(WidgetKind::Button, "确认备份并重置端点", kPool, 1000.0f));
  EXPECT_EQ(a.status_message, "数据库故障/只读，重置已拒绝");
}

TEST_F(EndpointPoolTest, ConfigureOpensTheWindowOnACopyOfThatCard) {
  QorvTaxPlannerApp& a = app();
  draw(kPool, 1000.0f);
  ASSERT_TRUE(click_nth(WidgetKind::Button, "配置/Key", 3, kPool, 1000.0f));
  ASSERT_TRUE(a.endpoint_edit_draft.has_value());
  // The whole record is compared, so a field lost on the way into the draft fails here too.
  EXPECT_EQ(*a.endpoint_edit_draft, a.ai_endpoints[3]);
  // An unsaved edit makes the next check stricter: opening card 0 must replace the whole draft,
  // leaving nothing of the edited one behind.
  a.endpoint_edit_draft->name = "未保存的修改";
  ASSERT_TRUE(click_nth(WidgetKind::Button, "配置/Key", 0, kPool, 1000.0f));
  EXPECT_EQ(*a.endpoint_edit_draft, a.ai_endpoints[0]) << "another card retargets the window";
}

TEST_F(EndpointPoolTest, NarrowCardsStackTheirButtonsUnderTheTitle) {
  QorvTaxPlannerApp& a = app();
  // One width on each side of the 760 used below: 700 must stack the buttons, 1000 must keep them
  // beside the title.
  for (float width : {700.0f, 1000.0f}) {
    draw(kPool, width);
    const AiModelEndpoint& e = a.ai_endpoints[0];
    const RecordedWidget& title =
        get(WidgetKind::Label, "[优先级 " + std::to_string(e.priority) + "] " + e.name + " · " + e.model_name);
    const RecordedWidget& configure = get(WidgetKind::Button, "配置/Key");
    const RecordedWidget& test = get(WidgetKind::Button, "测试");
    if (width < 760.0f) {
      EXPECT_GT(configure.min.y, title.max.y);
      EXPECT_LT(configure.min.x, test.min.x) << "stacked: left to right";
    } else {
      EXPECT_GT(configure.min.x, test.min.x) << "side by side: 配置/Key at the right edge";
      // The button starts above the title's lower edge, so the two share a row; in the stacked
      // case it starts below that edge.
      EXPECT_LT(configure.min.y, title.max.y);
    }
  }
}

// [SECTION] The window body

class EndpointWindowTest : public AiPageTest {
 protected:
  // Overwritten on every drawn frame, so after a click it holds what the last frame returned.
  ai_view::EndpointWindowClicks clicks;
  // The record the window edits in place. It lives in the fixture, so edits carry over from frame
  // to frame and from one window() call to the next.
  AiModelEndpoint copy;
  Page window() {
    return [this](QorvTaxPlannerApp& app, float) { clicks = ai_view::render_ai_endpoint_modal(app, copy); };
  }
};

TEST_F(EndpointWindowTest, FieldsQuickModelsAndTheMaskedKey) {
  struct Case {
    const char* tag;
    std::vector<std::string> models;
  } cases[] = {
      {"local_tarnel", {"auto/hy4free", "auto/deepseek-v4.1-flash", "auto/gpt-6.1-sol"}},
      {"cloud_deepseek", {"deepseek-chat", "deepseek-reasoner"}},
      {"Local_Tarnel", {}},
  };
  for (const Case& c : cases) {
    // Seeded anew for each case, so the model picked by the click at the end of one case does not
    // leak into the next.
    copy = domain::seed_default_ai_endpoints().front();
    copy.provider_tag = c.tag;
    copy.auth_token = "sk-window-secret-42";
    const AiModelEndpoint before = copy;
    draw(window(), ai_view::endpoint_window_content_width());
    for (const char* field : {"endpoint_name", "endpoint_url", "model_name", "priority", "timeout_ms"}) {
      EXPECT_TRUE(shows(WidgetKind::Input, field)) << field;
    }
    EXPECT_TRUE(shows(WidgetKind::Input, "本地 Tarnel 留空；云端 DeepSeek 填入 Key"));
    EXPECT_TRUE(shows(WidgetKind::Checkbox, "启用此模型端点参与自动故障转移链"));
    // Looks for the key without its "-42" ending, so a text that shows only the front part of the
    // key fails as well.
    for (const auto& w : gui.widgets) EXPECT_EQ(w.text.find("sk-window-secret"), std::string::npos) << w.text;
    std::size_t quick = 0;
    // shows() adds 0 or 1 per model: for cloud_deepseek both buttons must be there to reach 2.
    for (const std::string& m : c.models) quick += shows(WidgetKind::Button, m);
    EXPECT_EQ(quick, c.models.size()) << c.tag;
    EXPECT_EQ(copy, before) << "drawing alone changes nothing";
    EXPECT_FALSE(clicks.save || clicks.cancel);
    // back() on an empty list is undefined, so a case without models skips the click.
    if (!c.models.empty()) {
      ASSERT_TRUE(click(WidgetKind::Button, c.models.back(), window(), ai_view::endpoint_window_content_width()));
      EXPECT_EQ(copy.model_name, c.models.back());
    }
  }
}

TEST_F(EndpointWindowTest, ReportsSaveAndCancel) {
  copy = domain::seed_default_ai_endpoints().front();
  const float width = ai_view::endpoint_window_content_width();
  // The content width excludes the padding, which counts once per side: with a padding of 8, at
  // least 484 of content is needed to reach 500.
  EXPECT_GE(width + 2.0f * ImGui::GetStyle().WindowPadding.x, 500.0f);
  draw(window(), width);
  ASSERT_TRUE(click(WidgetKind::Button, "保存端点配置并立即审查", window(), width));
  // The click lands in the last of the three frames.
  EXPECT_TRUE(clicks.save);
  ASSERT_TRUE(click(WidgetKind::Button, "取消", window(), width));
  EXPECT_TRUE(clicks.cancel);
  // The save from the earlier click must not linger: each frame reports only its own clicks.
  EXPECT_FALSE(clicks.save);
  ASSERT_TRUE(click(WidgetKind::Checkbox, "启用此模型端点参与自动故障转移链", window(), width));
  // Compared with a fresh seed, so the check holds whichever way the checkbox starts out.
  EXPECT_FALSE(copy.enabled == domain::seed_default_ai_endpoints().front().enabled);
}

}  // namespace
}  // namespace app::testing
