// Saved plans, years and cited records as the data agent reads and writes
// them. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/app_database.h"
#include "db/chat_records.h"

namespace data_agent {

using db::AgentCitation;

// One saved plan as the agent reads it: the row's figures, the dates of the
// stored request, a one-line split summary of the stored plan and a year.
struct ParsedArchiveMeta {
  std::string project_code;
  std::string project_name;
  std::string main_contractor_name;
  std::string created_at;
  std::optional<std::string> contract_signed_date;
  std::optional<std::string> tax_period;
  std::string split_summary;  // "含税拆分快照" when the plan has no packages or does not read
  std::int64_t archive_id = 0;
  double contract_gross_amount = 0.0;
  double total_internal_allocated_gross = 0.0;
  double l2_total_group_tax_cash = 0.0;
  double l2_projected_group_margin = 0.0;
  double overall_score = 0.0;
  std::optional<std::uint16_t> fiscal_year;

  bool operator==(const ParsedArchiveMeta&) const = default;
};

inline constexpr const char kDefaultSplitSummary[] = "含税拆分快照";
inline constexpr std::size_t kMaxCitations = 8;

// Never fails: an unreadable payload leaves the dates absent and the
// default split summary; the row's own fields are always copied.
ParsedArchiveMeta parse_archive_meta(const db::SavedPlanRecord& row);
// The same but for the split summary, left at the default: only the stored
// request is built, the rest of the payload is only checked.
ParsedArchiveMeta parse_archive_dates(const db::SavedPlanRecord& row);
// The split summary parse_archive_meta gives a row with this payload.
std::string archive_split_summary(std::string_view payload);

// The first "20dd" (ASCII digits, byte by byte, no word boundary) whose
// value lies in 2015..=2099; none otherwise.
std::optional<std::uint16_t> extract_year_from_str(std::string_view text);

// Appends (kind, target_id, label) unless the list holds 8 citations or one
// with the same kind and target_id already (the earlier label stays).
void push_unique_citation(std::vector<AgentCitation>& citations, std::string kind, std::string target_id,
                          std::string label);

}  // namespace data_agent
