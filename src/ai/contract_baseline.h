// The local, deterministic reading of a contract document: text extraction,
// keyword fields, amount, date, clues, main contractor, work packages and a
// summary. No model is called. Runs child processes (the extraction) and
// blocks; job threads only, except the pure helpers below.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/contract_extraction.h"
#include "common/failure.h"
#include "domain/entity.h"
#include "planner/request.h"

namespace ai {

struct ContractImportAnalysisResult {
  std::string source_file_name;
  std::string source_path;
  std::string source_format;
  std::string engine_label;
  std::string owner_name;
  std::string project_location;
  std::string project_name;
  std::string project_code;
  std::string main_contractor_code;
  std::vector<planner::SubProjectInput> sub_projects;
  planner::TaxEvidenceInput tax_evidence;
  std::string summary;
  std::uint64_t extracted_char_count = 0;
  double contract_gross_wan = 0.0;
  double main_vat_rate = 0.09;
  bool is_cross_region = false;
  planner::PlanningObjective objective = planner::PlanningObjective::Balanced;

  bool operator==(const ContractImportAnalysisResult&) const = default;
};

struct ContractReading {
  ContractImportAnalysisResult record;
  std::string text;  // the extracted text the record was read from
};

inline constexpr const char kLocalContractEngineLabel[] = "本地极速解析引擎 + 枚举非支配筛选 帕累托寻优内核";

// The reading of the file. Failure: the extraction's two messages, unchanged.
common::Result<ContractReading> extract_contract_fast_baseline(const ContractTools& tools,
                                                               const std::vector<domain::InternalEntity>& entities,
                                                               const std::string& path);
common::Result<ContractReading> extract_contract_fast_baseline(const std::vector<domain::InternalEntity>& entities,
                                                               const std::string& path);

// The reading of an already extracted text (`path` only names the source).
ContractReading read_contract_text(const std::vector<domain::InternalEntity>& entities, const std::string& path,
                                   std::string text);

// [SECTION] Pure helpers
// The value after the first keyword (in list order) that yields one of more
// than one character: separators skipped, the rest of its line up to "。",
// "》", "】", "；" or ";", trimmed, at most `limit` characters.
std::optional<std::string> extract_after_keyword(std::string_view text, const std::vector<std::string_view>& keywords,
                                                 std::size_t limit);
// The first number followed by a unit of 亿, 万 or 元 (元 only from 1000000
// on), in 万, rounded to a whole number (halves away from zero).
std::optional<double> extract_number_with_unit_wan(std::string_view text);
// The contract amount in 万 (always 100 to 500000; 10500 when none is found).
double find_contract_amount_wan(std::string_view text);
// The first valid signing date after a date keyword, as "YYYY-MM-DD".
std::optional<std::string> find_signing_date(std::string_view text);
// The code of the first independent class-A entity the text names.
std::optional<std::string> find_main_contractor(std::string_view text,
                                                const std::vector<domain::InternalEntity>& entities);
// The four slot packages read from the text's lines (amounts in 万, not yet
// filled from shares); nullopt for a slot no line filled.
struct SlotFill {
  std::string name;
  double amount_wan = 0.0;
};
std::vector<std::optional<SlotFill>> read_work_package_slots(std::string_view text, double contract_wan);

}  // namespace ai
