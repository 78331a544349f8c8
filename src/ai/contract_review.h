// The model review of a contract's local reading: the enabled endpoints
// (models named "flash" first) asked for the project data as one JSON
// object over the text the reading was made from; every reply is checked
// strictly and the first that passes is merged onto the local reading. A
// reply may never invent packages or amounts. Blocks on model calls; job
// threads only, except the pure helpers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/chat_client.h"
#include "ai/contract_baseline.h"
#include "common/failure.h"
#include "domain/endpoint.h"
#include "domain/entity.h"

namespace ai {

// The reviewed record of `local` (the baseline's record and extracted text;
// the file is not read again, so the models see exactly what the baseline
// saw). Failure: "合同 AI 复核失败；本地合同解析仍保留，参数未被覆盖：{}" with one
// "{name}: {reason}" per endpoint joined by "；". Without any enabled
// endpoint: the local record. Cancelled through the context: that failure
// with the endpoints tried before.
common::Result<ContractImportAnalysisResult> ai_analyze_contract_and_autofill(
    const ChatContext& ctx, const std::vector<domain::AiModelEndpoint>& endpoints,
    const std::vector<domain::InternalEntity>& entities, const ContractReading& local);
common::Result<ContractImportAnalysisResult> ai_analyze_contract_and_autofill(
    const std::vector<domain::AiModelEndpoint>& endpoints, const std::vector<domain::InternalEntity>& entities,
    const ContractReading& local);

// [SECTION] Pure helpers
// The category of a word (trimmed, ASCII letters upper-cased). Failure:
// "AI 子项目类别无效：\"{word}\"，仅支持 SUBCONTRACT/MATERIAL/LABOR/EQUIPMENT" with the
// word as received, quoted and escaped.
common::Result<domain::SubProjectCategory> parse_ai_subproject_category(std::string_view word);

// The endpoints in the order asked: enabled ones, stable-sorted by 0 for a
// model name containing "flash", else by priority; each a copy capped at
// 6500 ms and 750 tokens.
std::vector<domain::AiModelEndpoint> contract_review_attempt_order(
    const std::vector<domain::AiModelEndpoint>& endpoints);

// The prompt texts.
extern const char* const kContractReviewSystemText;
std::string contract_review_user_text(const ContractImportAnalysisResult& local,
                                      const std::vector<domain::InternalEntity>& entities, std::string_view text);

// The reply's object when it passes every check, else the refusal reason.
common::Result<nlohmann::json> check_contract_review_reply(std::string_view reply);
// A checked reply merged onto the local record.
ContractImportAnalysisResult merge_contract_review_reply(const ContractImportAnalysisResult& local,
                                                         const nlohmann::json& reply,
                                                         const std::vector<domain::InternalEntity>& entities,
                                                         const domain::AiModelEndpoint& endpoint,
                                                         std::uint64_t elapsed_ms);

}  // namespace ai
