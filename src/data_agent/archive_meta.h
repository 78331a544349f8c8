// Saved plans, years and cited records as the data agent reads and writes
// them. Pure; any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/threads.h"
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

// What the agent reads of one stored payload: the dates of its request. Both
// are absent unless the whole payload reads as JSON, is an object and its
// member "request" (the last one) reads as a request.
struct ArchivePayloadDates {
  std::optional<std::string> contract_signed_date;
  std::optional<std::string> tax_period;

  bool operator==(const ArchivePayloadDates&) const = default;
};
ArchivePayloadDates read_archive_payload_dates(std::string_view payload);
// The same through the general JSON reader, which builds the request while
// it reads the whole text; what read_archive_payload_dates is held to.
ArchivePayloadDates read_archive_payload_dates_by_reader(std::string_view payload);
// parse_archive_dates(row) for dates already read from the row's payload.
ParsedArchiveMeta archive_meta_with_dates(const db::SavedPlanRecord& row, const ArchivePayloadDates& dates);

// The dates of every payload of one listing of saved plans, read once (when
// the listing is loaded or changes) and then shared by the state and the
// agent's jobs. Made unread, it is finished by whoever needs it first: the
// reader started after sign-in and a question asked meanwhile share the
// rows left, and each row is read once. Any thread.
class ArchiveIndex {
 public:
  // Reads the payloads of `plans` in order; a row of `previous` with the
  // same id and the same payload text lends its dates instead. None when
  // `cancelled` was set meanwhile.
  //
  // Threads: a large listing is shared with up to 3 helpers at a lower
  // priority (common::run_tasks), owned by this call. Stop order: raising
  // `cancelled` makes every helper stop at its next row; the call joins them
  // all before it returns. The state raises the flag of an index read on a
  // job when it drops the listing: on locking, on a newer listing, and when
  // it ends (the job itself is detached and never joined). A question's job
  // helping to finish that index is not stopped by the flag: it reads the
  // rows left, as it would otherwise read every row itself.
  static std::shared_ptr<const ArchiveIndex> build(const std::vector<db::SavedPlanRecord>& plans,
                                                   const ArchiveIndex* previous = nullptr,
                                                   const std::atomic<bool>* cancelled = nullptr);
  // The index of `plans` with only the rows `previous` lends read: cheap
  // (no payload is read), so the listing's loader makes it off the frames.
  static std::shared_ptr<const ArchiveIndex> unread(const std::vector<db::SavedPlanRecord>& plans,
                                                    const ArchiveIndex* previous = nullptr);

  // Reads the rows no reader has claimed yet, on up to `workers` threads
  // (this one included, run_tasks owning and joining the helpers), then
  // waits for the rows other readers are in. Whether the index is complete
  // on return: false when `cancelled` stopped this reader first.
  bool read_rest(const std::atomic<bool>* cancelled = nullptr, unsigned workers = 1,
                 common::Helpers helpers = common::Helpers::AsCaller) const;
  // Whether every row is read.
  bool complete() const { return remaining_.load(std::memory_order_acquire) == 0; }
  // Whether this index was made for `plans`: the same rows in the same
  // order, holding the very payload texts, read or not.
  bool lists(const std::vector<db::SavedPlanRecord>& plans) const;

  // The dates of the row at `position` of a listing when it holds the very
  // payload this index read there; none otherwise, and for a row not read
  // yet (the caller reads it).
  const ArchivePayloadDates* dates_for(std::size_t position, const db::SavedPlanRecord& row) const;
  // Whether dates_for finds every row of `plans`.
  bool covers(const std::vector<db::SavedPlanRecord>& plans) const;
  std::size_t size() const { return entries_.size(); }

  // For make_shared only: room for `rows` rows.
  explicit ArchiveIndex(std::size_t rows);

 private:
  struct Entry {
    std::int64_t id = 0;
    db::SharedText payload;             // also keeps the text alive, so its storage is never reused
    mutable ArchivePayloadDates dates;  // written once, by the reader that claimed the row
  };
  // kFailed: the reading threw; dates_for leaves the row to the caller.
  enum RowState : std::uint8_t { kUnread, kRead, kFailed };
  bool listed_at(std::size_t position, const db::SavedPlanRecord& row) const;
  void read_row(std::size_t position) const;
  void row_done(std::size_t position, RowState state) const;

  std::vector<Entry> entries_;
  std::vector<std::size_t> unread_rows_;
  // A row's dates are written before its state leaves kUnread (release);
  // readers of the dates acquire that state.
  std::unique_ptr<std::atomic<std::uint8_t>[]> states_;
  mutable std::atomic<std::size_t> next_claim_{0};
  mutable std::atomic<std::size_t> remaining_{0};
};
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
