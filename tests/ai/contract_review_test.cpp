// [SECTION] Category, order and checks
// [SECTION] Merging a reply
// [SECTION] The whole review

#include "ai/contract_review.h"

#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/entities.h"
#include "support/fake_chat_server.h"
#include "support/model_outcomes.h"
#include "support/result_matchers.h"
#include "support/stub_tools.h"

namespace ai {
namespace {

using domain::AiModelEndpoint;
using domain::BusinessRole;
using domain::SubProjectCategory;
using nlohmann::json;
using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;
using testing_support::chat_reply_body;
using testing_support::entity;
using testing_support::FailsWith;
using testing_support::FakeChatServer;
using testing_support::IsOk;
using testing_support::ScriptedReply;
using testing_support::TempFolder;

// Builds the entity list shared by the merge and review tests. Two independent class-A companies
// stand beside a branch (A02, marked by the final false) and a class-B trader, so a test can tell
// which codes may become main contractor. Amounts here are in yuan, while prompts and replies
// count in units of 10,000 yuan (万).
std::vector<domain::InternalEntity> group() {
  auto a1 = entity("A01", "蜀都建工集团有限公司", BusinessRole::A);
  // With the revenue on the next line the room left is 5e9 - 1.2e9 = 3.8e9 yuan, which the prompt
  // test expects as 380000万.
  a1.annual_capacity_limit = 5e9;
  a1.current_recognized_revenue = 1.2e9;
  // 12345678 / 10000 = 1234.5678, so the prompt shows the rounded figure 1235万.
  a1.vat_credit_carryover = 12345678;
  auto a2 = entity("A02", "蜀都建工第二分公司", BusinessRole::A, false);
  auto a6 = entity("A06", "锦城建设有限公司", BusinessRole::A);
  a6.annual_capacity_limit = 1e8;
  a6.current_recognized_revenue = 3e8;  // over capacity: room 0
  return {a1, a2, entity("B01", "蜀都建材贸易有限公司", BusinessRole::B), a6};
}

// The timeout of 20000 ms and the 2048 tokens lie above the review's caps of 6500 ms and 750
// tokens, so a test can see that capping took place. Tests that expect an HTTP exchange pass the
// address of a fake server as url.
AiModelEndpoint endpoint(std::string name, std::string model, std::int32_t priority, const std::string& url = "") {
  AiModelEndpoint e;
  e.name = std::move(name);
  e.provider_tag = "local_tarnel";
  e.endpoint_url = url.empty() ? "http://127.0.0.1:3425" : url;
  e.model_name = std::move(model);
  e.priority = priority;
  e.enabled = true;
  e.timeout_ms = 20000;
  e.max_tokens = 2048;
  e.temperature = 0.2;
  return e;
}

// [SECTION] Category, order and checks

TEST(ContractReviewCategory, WordsAndTheRefusalMessage) {
  struct Case {
    std::string word;
    // Decides which half of the check runs: a set value must equal the parsed category, while
    // nullopt means the parser has to fail with exactly the message below.
    std::optional<SubProjectCategory> category;
    std::string message;
  };
  const std::string tail = "，仅支持 SUBCONTRACT/MATERIAL/LABOR/EQUIPMENT";
  // The accepted words cover English names in any case, a letter code with blanks around it, and
  // Chinese phrases matched by a part of them. "劳务分包" holds both the labor and the subcontract
  // word and must come out as Labor, so the labor word has precedence. The last row shows that a
  // refused word is quoted as received: the leading blank stays, and quote, backslash and newline
  // are escaped.
  const std::vector<Case> cases = {
      {"material", SubProjectCategory::Material, ""},
      {" c ", SubProjectCategory::Labor, ""},
      {"劳务分包", SubProjectCategory::Labor, ""},
      {"Equipment", SubProjectCategory::Equipment, ""},
      {"A", SubProjectCategory::Subcontract, ""},
      {"专业分包工程", SubProjectCategory::Subcontract, ""},
      {"建材", SubProjectCategory::Material, ""},
      {"X", std::nullopt, "AI 子项目类别无效：\"X\"" + tail},
      {" 钢\"材\\\n", std::nullopt, "AI 子项目类别无效：\" 钢\\\"材\\\\\\n\"" + tail},
  };
  for (const auto& c : cases) {
    const auto got = parse_ai_subproject_category(c.word);
    if (c.category) {
      ASSERT_THAT(got, IsOk()) << c.word;
      EXPECT_EQ(*got, *c.category) << c.word;
    } else {
      EXPECT_THAT(got, FailsWith(c.message)) << c.word;
    }
  }
}

TEST(ContractReviewOrder, FlashModelsFirstAndCappedCopies) {
  // The expected order is what a stable sort gives when a flash model counts as priority 0. "neg"
  // at -1 still leads; flash30, zero and flash10 then tie at 0 and keep their list order, although
  // their own priorities are 30, 0 and 10; "plain5" comes last. Changing the sequence of this list
  // therefore changes the expected result.
  std::vector<AiModelEndpoint> list = {endpoint("plain5", "gpt", 5), endpoint("flash30", "x-flash", 30),
                                       endpoint("zero", "gpt", 0),   endpoint("flash10", "y-flash", 10),
                                       endpoint("neg", "gpt", -1),   endpoint("Flash", "FLASH", 1),
                                       endpoint("off", "z-flash", 0)};
  // A disabled endpoint must vanish from the attempts, even with a flash model and priority 0.
  list.back().enabled = false;
  // Both limits of flash30 are set below the caps, to show that capping takes the smaller value
  // and never raises a limit.
  list[1].timeout_ms = 3000;
  list[1].max_tokens = 500;
  const auto order = contract_review_attempt_order(list);
  std::vector<std::string> names;
  for (const auto& e : order) names.push_back(e.name);
  EXPECT_THAT(names, testing::ElementsAre("neg", "flash30", "zero", "flash10", "Flash", "plain5"));
  EXPECT_EQ(order[1].timeout_ms, 3000u);
  EXPECT_EQ(order[1].max_tokens, 500u);
  // "neg" came in with 20000 ms and 2048 tokens, so both values here are the caps themselves.
  EXPECT_EQ(order[0].timeout_ms, 6500u);
  EXPECT_EQ(order[0].max_tokens, 750u);
}

TEST(ContractReviewCheck, RefusalReasons) {
  // A package that passes each check. Where a row combines it with something else, the refusal
  // must come from that other part, and a faulty second package must be reported as number 2.
  const std::string pkg = R"({"name":"钢材","category":"MATERIAL","amount_wan":1000})";
  struct Case {
    const char* what;
    std::string reply;
    std::string refusal;  // empty: accepted
  };
  // Package numbers in the messages count from 1. Numbers sent as text are refused, not converted,
  // and a contract total that is present but null is refused although leaving the key out is fine.
  // A total of 600000 passes here because the upper bound is applied later: the merge ignores it
  // and keeps the local amount. A package amount of 600000, in contrast, is refused at once.
  const std::vector<Case> cases = {
      {"free text", "抱歉，我无法读取该合同。", "模型返回畸形 JSON 或非对象；已拒绝应用"},
      {"missing list", R"({"project_name":"x"})", "模型缺子项目清单或清单为空；拒绝用默认工作包伪造结果"},
      {"empty list", R"({"sub_projects":[]})", "模型缺子项目清单或清单为空；拒绝用默认工作包伪造结果"},
      {"list not an array", R"({"sub_projects":{"a":1}})", "模型缺子项目清单或清单为空；拒绝用默认工作包伪造结果"},
      {"blank name", R"({"sub_projects":[{"name":"  ","category":"B","amount_wan":100}]})", "AI 工作包 1 缺名称"},
      {"element not an object", R"({"sub_projects":[)" + pkg + R"(, 7]})", "AI 工作包 2 缺名称"},
      {"category missing", R"({"sub_projects":[)" + pkg + R"(,{"name":"n","amount_wan":100}]})", "AI 工作包 2 缺类别"},
      {"category not a text", R"({"sub_projects":[{"name":"n","category":3,"amount_wan":100}]})", "AI 工作包 1 缺类别"},
      {"unknown category", R"({"sub_projects":[{"name":"n","category":"steel","amount_wan":100}]})",
       "AI 子项目类别无效：\"steel\"，仅支持 SUBCONTRACT/MATERIAL/LABOR/EQUIPMENT"},
      {"amount 30", R"({"sub_projects":[{"name":"n","category":"B","amount_wan":30}]})",
       "AI 工作包 1 缺合法金额，拒绝猜测"},
      {"amount as text", R"({"sub_projects":[{"name":"n","category":"B","amount_wan":"100"}]})",
       "AI 工作包 1 缺合法金额，拒绝猜测"},
      {"amount 600000", R"({"sub_projects":[{"name":"n","category":"B","amount_wan":600000}]})",
       "AI 工作包 1 金额越界"},
      {"contract 80", R"({"contract_gross_wan":80,"sub_projects":[)" + pkg + "]}", "AI 合同总额格式错误"},
      {"contract null", R"({"contract_gross_wan":null,"sub_projects":[)" + pkg + "]}", "AI 合同总额格式错误"},
      {"contract as text", R"({"contract_gross_wan":"12000","sub_projects":[)" + pkg + "]}", "AI 合同总额格式错误"},
      {"contract 600000 passes the check", R"({"contract_gross_wan":600000,"sub_projects":[)" + pkg + "]}", ""},
      {"fenced reply", "```json\n{\"sub_projects\":[" + pkg + "]}\n```", ""},
  };
  for (const auto& c : cases) {
    const auto got = check_contract_review_reply(c.reply);
    if (c.refusal.empty()) {
      EXPECT_THAT(got, IsOk()) << c.what;
    } else {
      EXPECT_THAT(got, FailsWith(c.refusal)) << c.what;
    }
  }
}

// [SECTION] Merging a reply

class ContractReviewMerge : public testing::Test {
 protected:
  // Fills the local reading with values that differ from those in the replies, so a test can tell
  // a kept value from an overwritten one. ProfitMax matters for the objective rows: unknown text
  // must give Balanced, while a value that is not text must leave ProfitMax alone.
  ContractReviewMerge() {
    local_.source_file_name = "c.txt";
    local_.source_path = "/d/c.txt";
    local_.source_format = "TXT";
    local_.engine_label = kLocalContractEngineLabel;
    local_.project_name = "本地名";
    local_.project_code = "QORV-2026-HT01";
    local_.owner_name = "业主发包方";
    local_.project_location = "四川省成都市";
    local_.main_contractor_code = "A06";
    local_.summary = "本地摘要";
    local_.extracted_char_count = 321;
    // In units of 10,000 yuan. It sets the ceiling for a single package: 0.85 × 10000 = 8500.
    local_.contract_gross_wan = 10000;
    local_.tax_evidence.contract_signed_date = "2026-03-05";
    local_.tax_evidence.simplified_basis = planner::SimplifiedTaxBasis::LaborOnly;
    local_.objective = planner::PlanningObjective::ProfitMax;
  }
  // Runs a reply through the same two steps as a review, check first and then merge, since the
  // merge takes the checked value and not the raw text. Replies used with this helper must
  // therefore pass the check.
  ContractImportAnalysisResult merge(const std::string& reply_text) {
    const auto checked = check_contract_review_reply(reply_text);
    EXPECT_THAT(checked, IsOk()) << reply_text;
    // The last argument is the elapsed time in milliseconds, which ends up in the engine label as
    // "1234ms".
    return merge_contract_review_reply(local_, *checked, group(), endpoint("Flash", "auto/x-flash", 10), 1234);
  }
  ContractImportAnalysisResult local_;
};

TEST_F(ContractReviewMerge, PackagesAreBoundedAndCompleted) {
  // Each package leaves out or distorts something different: a ratio above 1, a ratio below the
  // floor, no ratio at all, and a ratio sent as text. Together they show which values are bounded
  // and which are replaced by a default.
  const auto r = merge(R"({"sub_projects":[
      {"name":" 钢材集采 ","category":"material","amount_wan":9000,"internal_ratio":1.5},
      {"name":"劳务","category":"C","amount_wan":60,"internal_ratio":0.1},
      {"name":"机械","category":"设备","amount_wan":123.45678,"prefer_high_deduction_mode":false},
      {"name":"分包","category":"A","amount_wan":500,"internal_ratio":"0.9"}]})");
  // Fatal on purpose, because the lines below index the list up to 3.
  ASSERT_EQ(r.sub_projects.size(), 4u);
  const auto& p = r.sub_projects;
  EXPECT_EQ(p[0].id, "SUB-HT-01");
  EXPECT_EQ(p[0].name, "钢材集采");
  EXPECT_EQ(p[0].total_amount_gross, 85000000);  // 9000 bounded to 0.85 × 10000
  // The ratio is held between 0.3 and 1.0: 1.5 drops to 1.0 here, and 0.1 rises to 0.3 for the
  // labor package.
  EXPECT_EQ(p[0].internal_ratio, 1.0);
  // The reply has no such key, so the default depends on the category: true for this material
  // package, false for labor.
  EXPECT_TRUE(p[0].prefer_high_deduction_mode);
  // The share limit is derived from the category, as the reply does not mention it: material 0.45,
  // labor 0.65, equipment 0.55, subcontract 0.5.
  EXPECT_EQ(p[0].max_single_entity_share, 0.45);
  EXPECT_EQ(p[1].category, SubProjectCategory::Labor);
  EXPECT_EQ(p[1].total_amount_gross, 600000);
  EXPECT_EQ(p[1].internal_ratio, 0.3);
  EXPECT_FALSE(p[1].prefer_high_deduction_mode);  // labor without the key
  EXPECT_EQ(p[1].max_single_entity_share, 0.65);
  // 123.45678 × 10000 = 1234567.8, rounded to the nearest yuan.
  EXPECT_EQ(p[2].total_amount_gross, 1234568);  // whole yuan
  EXPECT_FALSE(p[2].prefer_high_deduction_mode);
  // 0.88 is the default for a missing ratio, and the text "0.9" in the next package is treated as
  // missing too.
  EXPECT_EQ(p[2].internal_ratio, 0.88);
  EXPECT_EQ(p[2].max_single_entity_share, 0.55);
  EXPECT_EQ(p[3].internal_ratio, 0.88);  // not a number
  EXPECT_EQ(p[3].max_single_entity_share, 0.5);
  EXPECT_EQ(r.engine_label, "Flash (auto/x-flash · 1234ms)");
}

TEST_F(ContractReviewMerge, TenthPackageId) {
  std::string list;
  // Joins ten equal packages with commas; the first gets none, so the list stays valid JSON.
  for (int i = 0; i < 10; ++i) list += std::string(i ? "," : "") + R"({"name":"p","category":"B","amount_wan":100})";
  const auto r = merge(R"({"sub_projects":[)" + list + "]}");
  ASSERT_EQ(r.sub_projects.size(), 10u);
  EXPECT_EQ(r.sub_projects[8].id, "SUB-HT-09");
  // The id is a fixed "0" followed by the running number, not a number padded to two digits, so
  // the tenth id is one character longer than the ninth.
  EXPECT_EQ(r.sub_projects[9].id, "SUB-HT-010");
}

TEST_F(ContractReviewMerge, FieldsPerReplyKey) {
  // Added to every row, because the check refuses a reply without packages before any other field
  // could be merged.
  const std::string pkgs = R"("sub_projects":[{"name":"p","category":"B","amount_wan":100}])";
  struct Case {
    const char* what;
    // JSON members without the outer braces, which the loop below puts around them.
    std::string members;
    std::function<void(const ContractImportAnalysisResult&)> check;
  };
  // A row either shows a reply value taken over or the local value surviving. The row with 600000
  // expects 10000 right after a row that merged 20000, so a merge must leave local_ itself
  // unchanged.
  const std::vector<Case> cases = {
      {"texts trimmed, blanks ignored",
       R"("project_name":" 新名 ","project_code":"  ","owner_name":"甲方公司","project_location":1)",
       [](const auto& r) {
         EXPECT_EQ(r.project_name, "新名");
         // A text of blanks counts as absent, and so does the number sent as location below;
         // neither may erase what the local reading found.
         EXPECT_EQ(r.project_code, "QORV-2026-HT01");
         EXPECT_EQ(r.owner_name, "甲方公司");
         EXPECT_EQ(r.project_location, "四川省成都市");
       }},
      {"contract amount in range", R"("contract_gross_wan":20000)",
       [](const auto& r) { EXPECT_EQ(r.contract_gross_wan, 20000); }},
      {"contract amount above the range keeps the local one", R"("contract_gross_wan":600000)",
       [](const auto& r) { EXPECT_EQ(r.contract_gross_wan, 10000); }},
      {"independent class-A code in any case", R"("main_contractor_code":" a01 ")",
       [](const auto& r) { EXPECT_EQ(r.main_contractor_code, "A01"); }},
      {"branch code ignored", R"("main_contractor_code":"A02")",
       [](const auto& r) { EXPECT_EQ(r.main_contractor_code, "A06"); }},
      {"class-B code ignored", R"("main_contractor_code":"B01")",
       [](const auto& r) { EXPECT_EQ(r.main_contractor_code, "A06"); }},
      {"cross-region flag", R"("is_cross_region":true)", [](const auto& r) { EXPECT_TRUE(r.is_cross_region); }},
      {"objective lower case", R"("objective":"tax_min")",
       [](const auto& r) { EXPECT_EQ(r.objective, planner::PlanningObjective::TaxMin); }},
      {"objective with blanks", R"("objective":" TAX_MIN ")",
       [](const auto& r) { EXPECT_EQ(r.objective, planner::PlanningObjective::Balanced); }},
      {"objective unknown", R"("objective":"MAX")",
       [](const auto& r) { EXPECT_EQ(r.objective, planner::PlanningObjective::Balanced); }},
      {"objective not a text", R"("objective":2)",
       [](const auto& r) { EXPECT_EQ(r.objective, planner::PlanningObjective::ProfitMax); }},
      {"3% rate: note after the model summary", R"("ai_summary":" 摘要 ","main_vat_rate":0.03)",
       [](const auto& r) {
         // The trimmed model summary comes first, then one blank and the fixed note. The proposed
         // 3% changes nothing but this text: the calculation rate stays at 9% until a person
         // confirms it.
         EXPECT_EQ(r.summary, "摘要 AI建议3%仅作为待人工确认提示；未通过资格门禁，仍以9%一般计税模拟。");
         EXPECT_EQ(r.main_vat_rate, 0.09);
       }},
      {"9% rate adds nothing", R"("main_vat_rate":0.09)", [](const auto& r) { EXPECT_EQ(r.summary, "本地摘要"); }},
      {"facts of the local reading stay", R"("tax_evidence":{},"extracted_char_count":1,"source_file_name":"m")",
       [this](const auto& r) {
         // The reply may carry these keys, but they describe the file and the evidence found in
         // it, so the merge must not take them from a model.
         EXPECT_EQ(r.tax_evidence, local_.tax_evidence);
         EXPECT_EQ(r.extracted_char_count, 321u);
         EXPECT_EQ(r.source_file_name, "c.txt");
         EXPECT_EQ(r.source_path, "/d/c.txt");
         EXPECT_EQ(r.source_format, "TXT");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.check(merge("{" + c.members + "," + pkgs + "}"));
  }
}

// [SECTION] The whole review

// The whole review of a local reading against loopback endpoints.
class ContractReviewRun : public testing::Test {
 protected:
  // Produces the local reading from a real file through the baseline extractor, so the tests start
  // from the same input as a review. The contractor named in the text is A01 of group(), and the
  // total is 8000万.
  ContractReviewRun() {
    path_ = dir_.write("总包合同.txt",
                       "工程名称：锦江湾综合体\n承包人：蜀都建工集团有限公司\n签约合同价：8000万元\n"
                       "1、钢筋材料采购：3000万元\n");
    auto reading = extract_contract_fast_baseline(default_contract_tools(), group(), path_);
    EXPECT_THAT(reading, IsOk());
    // Reading the value of a failed result has to be avoided, so local_ stays empty then and the
    // check above has already recorded the failure.
    if (reading.ok()) local_ = std::move(reading).value();
  }
  TempFolder dir_;
  std::string path_;
  // Holds both the extracted record and the text it was read from; the review merges into the
  // former and sends the latter to the models.
  ContractReading local_;
};

TEST_F(ContractReviewRun, RefusedReplyThenAcceptedReply) {
  FakeChatServer flash, other;
  // An HTTP 200 with free text: the transport succeeds, but the reply check refuses it and the
  // review must move on to the next endpoint.
  flash.set_default(ScriptedReply::of(200, chat_reply_body("无法给出 JSON")));
  other.set_default(ScriptedReply::of(
      200,
      chat_reply_body(
          R"({"project_name":"锦江湾综合体（AI）","sub_projects":[{"name":"钢材","category":"MATERIAL","amount_wan":3000}]})")));
  // "Sol" has the better priority, 5 against 10, yet "Fast" must be asked first because of its
  // flash model.
  const std::vector<AiModelEndpoint> endpoints = {endpoint("Sol", "auto/sol", 5, other.base_url()),
                                                  endpoint("Fast", "auto/v4-flash", 10, flash.base_url())};
  const auto got = ai_analyze_contract_and_autofill(default_chat_context(), endpoints, group(), local_);
  ASSERT_THAT(got, IsOk());
  EXPECT_EQ(got->project_name, "锦江湾综合体（AI）");
  // The time is really measured in this test, so the label is compared just up to the duration.
  EXPECT_THAT(got->engine_label, StartsWith("Sol (auto/sol · "));
  EXPECT_EQ(got->main_contractor_code, "A01");  // from the local reading
  ASSERT_EQ(got->sub_projects.size(), 1u);
  // 3000万 is below the ceiling of 0.85 × 8000 = 6800万, so the amount arrives unbounded as
  // 30,000,000 yuan.
  EXPECT_EQ(got->sub_projects[0].total_amount_gross, 30000000);

  ASSERT_EQ(flash.request_count(), 1u);  // the flash model was asked first
  const json body = json::parse(flash.requests()[0].body);
  // The endpoint allows 2048 tokens; the capped value must reach the request that is sent.
  EXPECT_EQ(body["max_tokens"], 750);
  const std::string content = body["messages"][0]["content"];
  EXPECT_THAT(content, StartsWith(std::string(kContractReviewSystemText) + "\n\n【导入合同文件名】：总包合同.txt\n"));
  // A01 is followed directly by A06, so the branch A02 and the class-B entity are not offered to
  // the model. A06 shows 0 and not -20000, its limit minus its revenue.
  EXPECT_THAT(
      content,
      HasSubstr("【系统内可选 A 类主包】：\nA01: 蜀都建工集团有限公司 (剩余容量 380000万, 存量留抵 1235万)\n"
                "A06: 锦城建设有限公司 (剩余容量 0万, 存量留抵 0万)\n\n【合同正文】：\n工程名称：锦江湾综合体"));
}

TEST_F(ContractReviewRun, EveryEndpointFailingKeepsTheLocalReading) {
  FakeChatServer bad;
  bad.set_default(ScriptedReply::of(200, chat_reply_body(R"({"sub_projects":[]})")));
  // Only loopback addresses, should a guard fail: 127.0.0.2 is refused as plain HTTP.
  const std::string port = std::to_string(testing_support::RawSocketServer::closed_port());
  // No credential is configured for the cloud tag, so this endpoint is skipped with a reason of
  // its own.
  AiModelEndpoint cloud = endpoint("Cloud", "deepseek-chat", 40, "https://127.0.0.1:" + port);
  cloud.provider_tag = "cloud_deepseek";
  const std::vector<AiModelEndpoint> endpoints = {endpoint("Local", "auto/m", 10, bad.base_url()), cloud,
                                                  endpoint("Remote", "m", 20, "http://127.0.0.2:" + port)};
  const auto got = ai_analyze_contract_and_autofill(default_chat_context(), endpoints, group(), local_);
  // The reasons follow the attempt order by priority (10, 20, 40), not the list order, in which
  // Cloud stands before Remote. Each starts with the endpoint name.
  EXPECT_THAT(got, FailsWith("合同 AI 复核失败；本地合同解析仍保留，参数未被覆盖：Local: "
                             "模型缺子项目清单或清单为空；拒绝用默认工作包伪造结果；Remote: 端点 URL "
                             "拒绝：明文 HTTP 仅允许 127.0.0.1 或 localhost；Cloud: 未配置云端凭证，跳过该端点"));
}

TEST_F(ContractReviewRun, ResultPerEndpointOutcome) {
  const std::string reply = R"({"sub_projects":[{"name":"钢材","category":"MATERIAL","amount_wan":3000}]})";
  // Three results are possible: an answer is merged, a configured endpoint that fails gives an
  // error with its reason, and no usable endpoint gives the local record as a success.
  for (const auto& o : testing_support::model_outcomes(reply)) {
    SCOPED_TRACE(o.what);
    const testing_support::ScriptedModel model(o);
    const auto got = ai_analyze_contract_and_autofill(model.ctx, model.endpoints, group(), local_);
    if (o.answers) {
      ASSERT_THAT(got, IsOk());
      // The scripted model fixes the duration at 37 ms, so the whole label can be compared here.
      EXPECT_EQ(got->engine_label, "E (auto/m-E · 37ms)");
      ASSERT_EQ(got->sub_projects.size(), 1u);
      EXPECT_EQ(got->sub_projects[0].name, "钢材");
    } else if (o.has_endpoint) {
      EXPECT_THAT(got, FailsWith("合同 AI 复核失败；本地合同解析仍保留，参数未被覆盖：E: " + o.reason));
    } else {
      ASSERT_THAT(got, IsOk());
      EXPECT_EQ(*got, local_.record);
    }
  }
}

TEST_F(ContractReviewRun, NoEnabledEndpointGivesTheLocalReading) {
  AiModelEndpoint off = endpoint("Off", "auto/m", 10);
  off.enabled = false;
  // An empty list and a list with nothing enabled must act alike: no error, and a record equal to
  // the local one.
  for (const auto& list : {std::vector<AiModelEndpoint>{}, std::vector<AiModelEndpoint>{off}}) {
    const auto got = ai_analyze_contract_and_autofill(default_chat_context(), list, group(), local_);
    ASSERT_THAT(got, IsOk());
    EXPECT_EQ(*got, local_.record);
  }
}

// The review read the file a second time, so a file changed (or gone) since
// the baseline gave the models another text than the one the baseline read.
TEST_F(ContractReviewRun, ReviewsTheTextOfTheLocalReadingWithoutReadingTheFileAgain) {
  // Replaces the file after the fixture has taken its reading, so a second read would bring in
  // another project name and a total of 200万.
  dir_.write("总包合同.txt", "工程名称：另一份合同\n签约合同价：200万元\n");
  FakeChatServer server;
  server.set_default(ScriptedReply::of(
      200, chat_reply_body(R"({"sub_projects":[{"name":"钢材","category":"MATERIAL","amount_wan":3000}]})")));
  const auto got = ai_analyze_contract_and_autofill(default_chat_context(),
                                                    {endpoint("L", "auto/m", 1, server.base_url())}, group(), local_);
  ASSERT_THAT(got, IsOk());
  ASSERT_EQ(server.request_count(), 1u);
  const std::string content = json::parse(server.requests()[0].body)["messages"][0]["content"];
  // The contract text closes the prompt, so comparing the end proves that it was passed on whole
  // and unchanged.
  EXPECT_THAT(content, EndsWith("【合同正文】：\n" + local_.text));
  // The reply names no project and no total, so both values here come from the local reading.
  EXPECT_EQ(got->project_name, "锦江湾综合体");  // the local reading's, not the new file's
  EXPECT_EQ(got->contract_gross_wan, 8000);
  EXPECT_EQ(got->extracted_char_count, local_.record.extracted_char_count);
}

}  // namespace
}  // namespace ai
