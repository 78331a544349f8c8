#include "data_agent/archive_meta.h"

#include <algorithm>

#include "ai/service_text.h"
#include "planner/plan.h"
#include "planner/request.h"

namespace data_agent {

ParsedArchiveMeta parse_archive_meta(const db::SavedPlanRecord& row) {
  ParsedArchiveMeta m;
  m.project_code = row.project_code;
  m.project_name = row.project_name;
  m.main_contractor_name = row.main_contractor_name;
  m.created_at = row.created_at;
  m.split_summary = kDefaultSplitSummary;
  m.archive_id = row.id;
  m.contract_gross_amount = row.contract_gross_amount;
  m.total_internal_allocated_gross = row.total_internal_allocated_gross;
  m.l2_total_group_tax_cash = row.l2_total_group_tax_cash;
  m.l2_projected_group_margin = row.l2_projected_group_margin;
  m.overall_score = row.overall_score;

  const nlohmann::json payload = nlohmann::json::parse(row.payload_json, nullptr, /*allow_exceptions=*/false);
  if (!payload.is_discarded()) {
    if (payload.is_object()) {
      if (const auto it = payload.find("request"); it != payload.end()) {
        if (auto request = planner::NewProjectPlanRequest::deserialize(*it); request.ok()) {
          m.contract_signed_date = request->tax_evidence.contract_signed_date;
          m.tax_period = request->tax_evidence.tax_period;
        }
      }
    }
    // Older saves hold the plan alone.
    const bool has_plan_member = payload.is_object() && payload.contains("plan");
    auto plan = planner::NewProjectPlanResponse::deserialize(has_plan_member ? payload.at("plan") : payload);
    if (plan.ok() && !plan->sub_project_summaries.empty()) {
      std::vector<std::string> parts;
      for (std::size_t k = 0; k < plan->sub_project_summaries.size() && k < 4; ++k) {
        const auto& s = plan->sub_project_summaries[k];
        parts.push_back(s.sub_project_name + std::string("(内分") + ai::text::fixed(s.internal_gross_amount / 10000.0, 1) + "万/" +
                        std::to_string(s.assigned_entity_count) + "家)");
      }
      m.split_summary = ai::text::join(parts, "、");
    }
  }

  for (const std::optional<std::string>& text :
       {m.tax_period, m.contract_signed_date, std::optional<std::string>(m.project_code),
        std::optional<std::string>(m.project_name), std::optional<std::string>(m.created_at)}) {
    if (!text) continue;
    if ((m.fiscal_year = extract_year_from_str(*text))) break;
  }
  return m;
}

std::optional<std::uint16_t> extract_year_from_str(std::string_view text) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  for (std::size_t i = 0; i + 4 <= text.size(); ++i) {
    if (text[i] != '2' || text[i + 1] != '0' || !digit(text[i + 2]) || !digit(text[i + 3])) continue;
    const int y = 2000 + (text[i + 2] - '0') * 10 + (text[i + 3] - '0');
    if (y >= 2015 && y <= 2099) return static_cast<std::uint16_t>(y);
  }
  return std::nullopt;
}

void push_unique_citation(std::vector<AgentCitation>& citations, std::string kind, std::string target_id,
                          std::string label) {
  if (citations.size() >= kMaxCitations) return;
  const bool seen = std::any_of(citations.begin(), citations.end(), [&](const AgentCitation& c) {
    return c.kind == kind && c.target_id == target_id;
  });
  if (seen) return;
  citations.push_back(AgentCitation{std::move(kind), std::move(target_id), std::move(label)});
}

}  // namespace data_agent
