// [SECTION] The prompt and reply helpers
// [SECTION] Category, order and prompt
// [SECTION] Checking and merging a reply
// [SECTION] The review

#include "ai/contract_review.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ai/endpoint.h"
#include "common/fixed_point.h"
#include "common/text.h"
#include "common/wan.h"

namespace ai {

// [SECTION] The prompt and reply helpers

const char* const kContractReviewSystemText =
    "你是Zorvik集团智能税务筹划系统的【合同解析与子项拆解 AI 引擎】。请阅读以下总包/主合同文本，输出严格 JSON "
    "对象（不要输出多余 Markdown 解释）：\n"
    "{\n"
    "  \"project_name\": \"工程项目全称\",\n"
    "  \"project_code\": \"合同编号\",\n"
    "  \"owner_name\": \"发包人/甲方名称\",\n"
    "  \"project_location\": \"工程地点\",\n"
    "  \"contract_gross_wan\": 16500.0,\n"
    "  \"main_contractor_code\": \"A01或A06或A11等\",\n"
    "  \"main_vat_rate\": 0.09,\n"
    "  \"is_cross_region\": false,\n"
    "  \"objective\": \"BALANCED 或 TAX_MIN 或 PROFIT_MAX 或 RISK_CONCENTRATION\",\n"
    "  \"ai_summary\": \"100字以内的合同核心条款与税务筹划要点摘要\",\n"
    "  \"sub_projects\": [\n"
    "    {\"name\": \"工作包名称\", \"category\": \"MATERIAL|LABOR|EQUIPMENT|SUBCONTRACT\", \"amount_wan\": 6200.0, "
    "\"internal_ratio\": 0.88, \"prefer_high_deduction_mode\": true}\n"
    "  ]\n"
    "}";

namespace {

using domain::SubProjectCategory;

using common::format_fixed;

// The word as a quoted literal with its special characters escaped.
std::string quoted(std::string_view word) {
  std::string out = "\"";
  // Working by code point keeps Chinese text whole in the message; only quotes, backslashes and
  // control characters are changed.
  for (char32_t c : common::decode_utf8(word)) {
    switch (c) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      case U'\0': out += "\\0"; break;
      default:
        if (common::is_control_code_point(c)) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
          out += buf;
        } else {
          common::append_utf8(out, c);
        }
    }
  }
  return out + "\"";
}

// The share cap follows from the category alone; the model is not asked for it. The return after
// the switch covers a value outside the four enumerators.
double max_share_of(SubProjectCategory c) {
  switch (c) {
    case SubProjectCategory::Subcontract: return 0.5;
    case SubProjectCategory::Material: return 0.45;
    case SubProjectCategory::Labor: return 0.65;
    case SubProjectCategory::Equipment: return 0.55;
  }
  return 0.5;
}

// The pointer refers into obj, so it is valid only while obj lives unchanged. A non-object gives
// nullptr instead of an exception, which lets the checks probe package elements that turn out to
// be numbers or strings. A key holding JSON null still gives a non-null pointer.
const nlohmann::json* member(const nlohmann::json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  const auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// Missing, non-string and blank values all end as nullopt. The check takes that as a refusal for a
// package name, while the merge takes it as "keep the local value".
std::optional<std::string> nonblank_text(const nlohmann::json& obj, const char* key) {
  const nlohmann::json* v = member(obj, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  std::string t = common::trim(v->get_ref<const std::string&>());
  if (t.empty()) return std::nullopt;
  return t;
}

// Only JSON numbers count; a string such as "6200" is not converted.
std::optional<double> number(const nlohmann::json& obj, const char* key) {
  const nlohmann::json* v = member(obj, key);
  if (v == nullptr || !v->is_number()) return std::nullopt;
  const double d = v->get<double>();
  // A NaN would pass both limits of the amount check, being neither below 50 nor above 500000, so
  // non-finite values are dropped here.
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

}  // namespace

// [SECTION] Category, order and prompt

common::Result<SubProjectCategory> parse_ai_subproject_category(std::string_view word) {
  // The whole word must match an entry: " material " becomes MATERIAL and is found, but
  // "MATERIAL|LABOR", copied from the prompt's template, is refused.
  const std::string key = common::ascii_upper(common::trim(word));
  struct Entry {
    std::string_view word;
    SubProjectCategory category;
  };
  static const Entry kWords[] = {
      {"A", SubProjectCategory::Subcontract},        {"SUBCONTRACT", SubProjectCategory::Subcontract},
      {"专业分包", SubProjectCategory::Subcontract}, {"专业分包工程", SubProjectCategory::Subcontract},
      {"B", SubProjectCategory::Material},           {"MATERIAL", SubProjectCategory::Material},
      {"材料", SubProjectCategory::Material},        {"建材", SubProjectCategory::Material},
      {"材料采购", SubProjectCategory::Material},    {"C", SubProjectCategory::Labor},
      {"LABOR", SubProjectCategory::Labor},          {"劳务", SubProjectCategory::Labor},
      {"建筑劳务", SubProjectCategory::Labor},       {"劳务分包", SubProjectCategory::Labor},
      {"D", SubProjectCategory::Equipment},          {"EQUIPMENT", SubProjectCategory::Equipment},
      {"设备", SubProjectCategory::Equipment},       {"机械", SubProjectCategory::Equipment},
      {"设备租赁", SubProjectCategory::Equipment},
  };
  for (const auto& e : kWords)
    if (key == e.word) return e.category;
  return common::fail("AI 子项目类别无效：" + quoted(word) + "，仅支持 SUBCONTRACT/MATERIAL/LABOR/EQUIPMENT");
}

std::vector<domain::AiModelEndpoint> contract_review_attempt_order(
    const std::vector<domain::AiModelEndpoint>& endpoints) {
  std::vector<domain::AiModelEndpoint> order = enabled_ai_endpoints(endpoints);
  // A "flash" model gets key 0 whatever its own priority. With priorities 5 (flash), 1 and 2, the
  // order is flash, 1, 2. The search is case-sensitive.
  auto key = [](const domain::AiModelEndpoint& e) -> std::int64_t {
    return e.model_name.find("flash") != std::string::npos ? 0 : e.priority;
  };
  std::stable_sort(order.begin(), order.end(),
                   [&](const domain::AiModelEndpoint& a, const domain::AiModelEndpoint& b) { return key(a) < key(b); });
  for (auto& e : order) {
    // The caps only lower a setting: a timeout of 3000 ms stays 3000, one of 20000 becomes 6500.
    // The entries are copies, so the caller's endpoints keep their own limits.
    e.timeout_ms = std::min<std::uint64_t>(e.timeout_ms, 6500);
    e.max_tokens = std::min<std::uint32_t>(e.max_tokens, 750);
  }
  return order;
}

std::string contract_review_user_text(const ContractImportAnalysisResult& local,
                                      const std::vector<domain::InternalEntity>& entities, std::string_view text) {
  std::string candidates;
  for (const auto& e : entities) {
    // The merge applies the same role and independence test before it accepts a contractor code,
    // so keep the two conditions in step.
    if (e.role != domain::BusinessRole::A || !e.is_independent_legal_entity) continue;
    if (!candidates.empty()) candidates += "\n";
    // An entity already over its limit is shown with 0 left rather than a negative room: limit 100
    // with revenue 120 gives 0.
    const double room = std::max(0.0, e.annual_capacity_limit - e.current_recognized_revenue);
    candidates += e.code + ": " + e.name + " (剩余容量 " + common::format_wan(room, 0) + "万, 存量留抵 " +
                  common::format_wan(e.vat_credit_carryover, 0) + "万)";
  }
  // The contract text is limited by code points, not bytes, so the cut cannot fall inside a
  // multi-byte character.
  return "【导入合同文件名】：" + local.source_file_name + "\n【系统内可选 A 类主包】：\n" + candidates +
         "\n\n【合同正文】：\n" + common::take_code_points(text, 2800);
}

// [SECTION] Checking and merging a reply

common::Result<nlohmann::json> check_contract_review_reply(std::string_view reply) {
  // The first failed check decides the refusal. Packages and a total, if given, are judged
  // strictly; the other fields are not looked at here, because the merge falls back to local
  // values for them.
  std::optional<nlohmann::json> obj = extract_json_object(reply);
  if (!obj) return common::fail("模型返回畸形 JSON 或非对象；已拒绝应用");
  const nlohmann::json* packages = member(*obj, "sub_projects");
  if (packages == nullptr || !packages->is_array() || packages->empty())
    return common::fail("模型缺子项目清单或清单为空；拒绝用默认工作包伪造结果");
  std::size_t n = 0;
  for (const auto& p : *packages) {
    // Packages are numbered from 1 in the refusal texts.
    const std::string no = std::to_string(++n);
    if (!nonblank_text(p, "name")) return common::fail("AI 工作包 " + no + " 缺名称");
    const nlohmann::json* category = member(p, "category");
    if (category == nullptr || !category->is_string()) return common::fail("AI 工作包 " + no + " 缺类别");
    // The parsed category is discarded; the call only makes an unknown word refuse the whole
    // reply. The merge parses the word again and relies on it being valid.
    QORV_RETURN_IF_ERROR(parse_ai_subproject_category(category->get_ref<const std::string&>()));
    const auto amount = number(p, "amount_wan");
    // Both limits are inclusive: 50 and 500000 pass, 49.9 is refused. One bad package rejects the
    // whole reply, so no partial list reaches the merge.
    if (!amount || *amount < 50) return common::fail("AI 工作包 " + no + " 缺合法金额，拒绝猜测");
    if (*amount > 500000) return common::fail("AI 工作包 " + no + " 金额越界");
  }
  // The total may be absent, but a key that is present must hold a number of at least 100; null or
  // a string refuses the reply. There is no upper limit here, as the merge ignores a total above
  // 500000.
  if (member(*obj, "contract_gross_wan") != nullptr) {
    const auto total = number(*obj, "contract_gross_wan");
    if (!total || *total < 100) return common::fail("AI 合同总额格式错误");
  }
  return std::move(*obj);
}

// Requires a reply that passed check_contract_review_reply: the package list, names, categories
// and amounts are dereferenced below without another test. The result starts as a copy of the
// local record, so fields the reply leaves out keep their local values.
ContractImportAnalysisResult merge_contract_review_reply(const ContractImportAnalysisResult& local,
                                                         const nlohmann::json& reply,
                                                         const std::vector<domain::InternalEntity>& entities,
                                                         const domain::AiModelEndpoint& endpoint,
                                                         std::uint64_t elapsed_ms) {
  ContractImportAnalysisResult r = local;
  r.engine_label = endpoint.name + " (" + endpoint.model_name + " · " + std::to_string(elapsed_ms) + "ms)";
  if (auto v = nonblank_text(reply, "project_name")) r.project_name = *v;
  if (auto v = nonblank_text(reply, "project_code")) r.project_code = *v;
  if (auto v = nonblank_text(reply, "owner_name")) r.owner_name = *v;
  if (auto v = nonblank_text(reply, "project_location")) r.project_location = *v;
  // This must come before the package loop, which limits each amount by the total settled here. A
  // total outside 100 to 500000 leaves the local one in place.
  if (auto v = number(reply, "contract_gross_wan"); v && *v >= 100 && *v <= 500000) r.contract_gross_wan = *v;
  if (const nlohmann::json* v = member(reply, "main_contractor_code"); v && v->is_string()) {
    const std::string code = common::ascii_upper(common::trim(v->get_ref<const std::string&>()));
    for (const auto& e : entities) {
      // The code is taken only if it names a known independent entity of role A. An invented or
      // unsuitable code leaves the local contractor unchanged.
      if (e.role == domain::BusinessRole::A && e.is_independent_legal_entity && e.code == code) {
        r.main_contractor_code = code;
        break;
      }
    }
  }
  if (const nlohmann::json* v = member(reply, "is_cross_region"); v && v->is_boolean())
    r.is_cross_region = v->get<bool>();
  if (const nlohmann::json* v = member(reply, "objective"); v && v->is_string()) {
    const std::string word = common::ascii_upper(v->get<std::string>());
    // Any unlisted word gives Balanced, even over a different local objective. Only a missing or
    // non-string value keeps the local one.
    r.objective = word == "TAX_MIN"              ? planner::PlanningObjective::TaxMin
                  : word == "PROFIT_MAX"         ? planner::PlanningObjective::ProfitMax
                  : word == "RISK_CONCENTRATION" ? planner::PlanningObjective::RiskConcentration
                                                 : planner::PlanningObjective::Balanced;
  }
  if (auto v = nonblank_text(reply, "ai_summary")) r.summary = *v;
  // A rate strictly between 0.01 and 0.05 is treated as a 3% suggestion, so 0.03 adds the note and
  // 0.09 does not. The note is appended after the summary is replaced, or it would be overwritten.
  if (auto rate = number(reply, "main_vat_rate"); rate && std::fabs(*rate - 0.03) < 0.02)
    r.summary += " AI建议3%仅作为待人工确认提示；未通过资格门禁，仍以9%一般计税模拟。";
  // The reply's rate is never copied into the record; the merged record has 9% whatever the model
  // or the local reading said.
  r.main_vat_rate = 0.09;

  // The reply's packages replace the local ones completely; the two lists are never mixed.
  r.sub_projects.clear();
  std::size_t n = 0;
  for (const auto& p : *member(reply, "sub_projects")) {
    planner::SubProjectInput s;
    s.id = "SUB-HT-0" + std::to_string(++n);
    s.name = *nonblank_text(p, "name");
    s.category = parse_ai_subproject_category(member(p, "category")->get_ref<const std::string&>()).value();
    // No single package may exceed 85% of the contract total: 9500 in a contract of 10000 is cut
    // to 8500.
    const double amount = std::clamp(*number(p, "amount_wan"), 50.0, 0.85 * r.contract_gross_wan);
    // The reply counts in 万 and the package in whole yuan, so 6200 becomes 62000000.
    s.total_amount_gross = std::round(common::wan_to_yuan(amount));
    // A missing or non-numeric ratio becomes 0.88, and others are pulled into 0.3 to 1.0, so 1.2
    // gives 1.0.
    s.internal_ratio = std::clamp(number(p, "internal_ratio").value_or(0.88), 0.3, 1.0);
    const nlohmann::json* mode = member(p, "prefer_high_deduction_mode");
    // Without a boolean from the model, the mode is on for every category except labor.
    s.prefer_high_deduction_mode =
        mode && mode->is_boolean() ? mode->get<bool>() : s.category != SubProjectCategory::Labor;
    s.max_single_entity_share = max_share_of(s.category);
    r.sub_projects.push_back(std::move(s));
  }
  return r;
}

// [SECTION] The review

common::Result<ContractImportAnalysisResult> ai_analyze_contract_and_autofill(
    const ChatContext& ctx, const std::vector<domain::AiModelEndpoint>& endpoints,
    const std::vector<domain::InternalEntity>& entities, const ContractReading& local) {
  // Keep this list unchanged until the merge: the answer's index is looked up in it, not in the
  // caller's endpoints.
  const std::vector<domain::AiModelEndpoint> order = contract_review_attempt_order(endpoints);
  if (order.empty()) return local.record;

  // A reply that fails the checks counts as that endpoint's failure.
  nlohmann::json accepted;
  // The check also hands over its parsed object through the captured variable, so the merge uses
  // exactly what was checked and the reply is not parsed twice.
  const AnswerCheck check = [&accepted](const std::string& reply) -> common::Status {
    QORV_ASSIGN_OR_RETURN(accepted, check_contract_review_reply(reply));
    return common::Status::Ok();
  };
  const FailoverOutcome out = call_model_with_failover(
      ctx, order,
      ModelPrompt::single(kContractReviewSystemText, contract_review_user_text(local.record, entities, local.text)),
      check);
  if (out.answer) {
    // The merge needs the full endpoint record for the engine label, so it is fetched from the
    // order by the answer's index.
    return merge_contract_review_reply(local.record, accepted, entities, order[out.answer->endpoint.index],
                                       out.answer->elapsed_ms);
  }
  // Reached only without an accepted answer. The failure carries the reasons and no record, so the
  // caller goes on with the local reading it already holds.
  const std::string attempts = join_failed_endpoints(out.failures, [](const FailedAttempt& a) {
    return std::optional<std::string>(a.endpoint.name + ": " + failure_reason(a.failure));
  });
  return common::fail("合同 AI 复核失败；本地合同解析仍保留，参数未被覆盖：" + attempts);
}

common::Result<ContractImportAnalysisResult> ai_analyze_contract_and_autofill(
    const std::vector<domain::AiModelEndpoint>& endpoints, const std::vector<domain::InternalEntity>& entities,
    const ContractReading& local) {
  return ai_analyze_contract_and_autofill(default_chat_context(), endpoints, entities, local);
}

}  // namespace ai
