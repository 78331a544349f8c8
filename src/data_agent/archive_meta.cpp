// [SECTION] Reading a payload's dates
// [SECTION] The index of saved plans
// [SECTION] Summaries and years
#include "data_agent/archive_meta.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "ai/service_text.h"
#include "common/threads.h"
#include "common/wan.h"
#include "data_agent/payload_scan.h"
#include "planner/plan.h"
#include "planner/request.h"

namespace data_agent {

namespace {

using nlohmann::json;

// [SECTION] Reading a payload's dates

// Builds the value of the top-level member "request" (the last one, as the
// full parse keeps it) and drops everything else, while the parser still
// checks the whole text: the dates of a payload of tens of kilobytes without
// building its plan.
class RequestMemberReader {
 public:
  // Every value callback returns true so that parsing goes on to the end of the text; a false
  // would stop it at that point.
  bool null() { return put(nullptr); }
  bool boolean(bool value) { return put(value); }
  bool number_integer(json::number_integer_t value) { return put(value); }
  bool number_unsigned(json::number_unsigned_t value) { return put(value); }
  bool number_float(json::number_float_t value, const json::string_t&) { return put(value); }
  bool string(json::string_t& value) { return put(std::move(value)); }
  bool binary(json::binary_t&) { return put(nullptr); }
  bool start_object(std::size_t) { return open(json::object()); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  // A key at depth 1 belongs to the top-level object and decides afresh whether the next value is
  // captured, so a member after "request" switches capturing off again. Deeper keys matter only
  // while a container of the request is open.
  bool key(json::string_t& name) {
    if (depth_ == 1) {
      capturing_ = top_is_object_ && name == "request";
    } else if (!open_.empty()) {
      key_ = std::move(name);
    }
    return true;
  }
  // Returning false makes sax_parse report failure, and the caller then drops whatever part of the
  // request was already built.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  // The request member of a well-formed object payload, if any.
  std::optional<json> take() { return std::move(request_); }

 private:
  // A container of the request being built, with its key in its parent.
  struct Open {
    json value;
    json::string_t key;
  };

  // True for the value directly under "request", scalar or container, and for everything nested in
  // it. The first case relies on depth_ still being 1, so open() has to ask before it raises
  // depth_.
  bool inside() const { return !open_.empty() || (depth_ == 1 && capturing_); }
  bool put(json value) {
    if (inside()) place(std::move(value), key_);
    return true;
  }
  bool open(json empty) {
    if (depth_ == 0) top_is_object_ = empty.is_object();
    // The key is stored with the container because nested keys overwrite key_ before the container
    // closes. For {"request":{"a":{"b":1}}} the inner object is pushed with "a", then key_ becomes
    // "b" for the 1, and closing puts the object into its parent under "a".
    if (inside()) open_.push_back(Open{std::move(empty), key_});
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    // No open container means the one that ended lies outside the request. While one is open,
    // every nested container is pushed too, so the last entry is the one that ends here.
    if (open_.empty()) return true;
    Open done = std::move(open_.back());
    // Popped before placing, since place() takes the new last entry as the parent, and an empty
    // stack as the sign that the request itself is finished.
    open_.pop_back();
    place(std::move(done.value), done.key);
    return true;
  }
  void place(json value, const json::string_t& key) {
    if (open_.empty()) {
      request_ = std::move(value);  // a repeated member: the last one counts
    } else if (json& parent = open_.back().value; parent.is_array()) {
      parent.push_back(std::move(value));
    } else {
      parent[key] = std::move(value);  // a repeated key: the last value counts
    }
  }

  int depth_ = 0;
  bool top_is_object_ = false;
  bool capturing_ = false;
  std::vector<Open> open_;
  json::string_t key_;
  std::optional<json> request_;
};

ArchivePayloadDates dates_of_request(const json& member) {
  ArchivePayloadDates dates;
  // A member that does not deserialize as a request leaves both dates absent.
  if (auto request = planner::NewProjectPlanRequest::deserialize(member); request.ok()) {
    dates.contract_signed_date = request->tax_evidence.contract_signed_date;
    dates.tax_period = request->tax_evidence.tax_period;
  }
  return dates;
}

}  // namespace

ArchivePayloadDates read_archive_payload_dates_by_reader(std::string_view text) {
  RequestMemberReader reader;
  // The result counts only after the whole text has parsed: a syntax error behind a complete
  // request still gives no dates.
  if (!json::sax_parse(text.begin(), text.end(), &reader)) return {};
  const std::optional<json> member = reader.take();
  return member ? dates_of_request(*member) : ArchivePayloadDates{};
}

ArchivePayloadDates read_archive_payload_dates(std::string_view text) {
  const PayloadScan scan = scan_payload(text);
  // The scan covers the whole payload before any value is built, so a broken part outside the
  // request also ends here with no dates.
  if (!scan.valid || !scan.request) return {};
  // Only the request is built: a few kilobytes of a payload of tens.
  const json member = json::parse(scan.request->begin(), scan.request->end(), nullptr, /*allow_exceptions=*/false);
  return member.is_discarded() ? ArchivePayloadDates{} : dates_of_request(member);
}

ParsedArchiveMeta archive_meta_with_dates(const db::SavedPlanRecord& row, const ArchivePayloadDates& dates) {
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
  m.contract_signed_date = dates.contract_signed_date;
  m.tax_period = dates.tax_period;

  // The order is the priority: tax period, signing date, project code, project name, creation
  // time. A tax period of "2024-03" gives 2024 even when the row was created in 2025. The braces
  // hold copies of the strings.
  for (const std::optional<std::string>& text :
       {m.tax_period, m.contract_signed_date, std::optional<std::string>(m.project_code),
        std::optional<std::string>(m.project_name), std::optional<std::string>(m.created_at)}) {
    if (!text) continue;
    // The assignment also clears the year when a text holds none, so fiscal_year stays empty if
    // all five fail.
    if ((m.fiscal_year = extract_year_from_str(*text))) break;
  }
  return m;
}

ParsedArchiveMeta parse_archive_dates(const db::SavedPlanRecord& row) {
  return archive_meta_with_dates(row, read_archive_payload_dates(row.payload()));
}

// [SECTION] The index of saved plans

ArchiveIndex::ArchiveIndex(std::size_t rows) : states_(std::make_unique<std::atomic<std::uint8_t>[]>(rows)) {
  // The state array has exactly this many slots and does not grow, so at most `rows` entries may
  // be added.
  entries_.reserve(rows);
}

std::shared_ptr<const ArchiveIndex> ArchiveIndex::unread(const std::vector<db::SavedPlanRecord>& plans,
                                                         const ArchiveIndex* previous) {
  std::unordered_map<std::int64_t, std::size_t> known;
  if (previous) {
    for (std::size_t k = 0; k < previous->entries_.size(); ++k) {
      // `previous` may still be in use by its readers, so only rows seen as read are lent; the
      // acquire makes their dates visible here. Rows unread or failed there are read anew. Of
      // duplicate ids the first is kept.
      if (previous->states_[k].load(std::memory_order_acquire) == kRead) known.emplace(previous->entries_[k].id, k);
    }
  }
  auto index = std::make_shared<ArchiveIndex>(plans.size());
  for (const db::SavedPlanRecord& row : plans) {
    const std::size_t position = index->entries_.size();
    Entry entry{row.id, row.payload_json, {}};
    const auto it = known.find(row.id);
    // Equal bytes read alike, whatever storage holds them.
    if (it != known.end() && previous->entries_[it->second].payload == row.payload_json) {
      entry.dates = previous->entries_[it->second].dates;
      // Relaxed is enough while the index is being filled, as no other thread can see it yet.
      index->states_[position].store(kRead, std::memory_order_relaxed);
    } else {
      index->states_[position].store(kUnread, std::memory_order_relaxed);
      index->unread_rows_.push_back(position);
    }
    index->entries_.push_back(std::move(entry));
  }
  // Counts only the rows still to read: with 100 plans of which 97 are lent, it starts at 3. With
  // nothing left to read, the index is complete at once.
  index->remaining_.store(index->unread_rows_.size(), std::memory_order_release);
  return index;
}

std::shared_ptr<const ArchiveIndex> ArchiveIndex::build(const std::vector<db::SavedPlanRecord>& plans,
                                                        const ArchiveIndex* previous,
                                                        const std::atomic<bool>* cancelled) {
  std::shared_ptr<const ArchiveIndex> index = unread(plans, previous);
  const std::size_t rows = index->unread_rows_.size();
  // Up to 64 unread rows are read by the calling thread alone; from 65 on, up to 4 threads share
  // them, as far as there are usable cores.
  const unsigned workers = rows > 64 ? std::min(4u, common::usable_cores()) : 1u;
  if (!index->read_rest(cancelled, workers, common::Helpers::Yield)) return nullptr;
  // Checked again because read_rest also returns true when the flag went up only after the last
  // row was done.
  if (cancelled && cancelled->load(std::memory_order_relaxed)) return nullptr;
  return index;
}

void ArchiveIndex::row_done(std::size_t position, RowState state) const {
  // The state is stored before the counter drops, so whoever sees the counter at 0 finds every row
  // read or failed. Only the last row notifies, since waiters need nothing but the 0.
  states_[position].store(state, std::memory_order_release);
  if (remaining_.fetch_sub(1, std::memory_order_acq_rel) == 1) remaining_.notify_all();
}

void ArchiveIndex::read_row(std::size_t position) const {
  const Entry& entry = entries_[position];
  try {
    // The entry is const but its dates are mutable. Writing them without a lock relies on the
    // claim: one reader alone holds this position, and others look at the dates only after the
    // state says read.
    entry.dates = read_archive_payload_dates(entry.payload.view());
  } catch (...) {
    // The row stays for the caller to read; the waiters are not left hanging.
    row_done(position, kFailed);
    throw;
  }
  row_done(position, kRead);
}

bool ArchiveIndex::read_rest(const std::atomic<bool>* cancelled, unsigned workers, common::Helpers helpers) const {
  auto stopped = [cancelled] { return cancelled && cancelled->load(std::memory_order_relaxed); };
  // Reading the payloads is nearly all the work, and each stands alone: a
  // few threads share the rows. One row a claim: helpers at a lower
  // priority yield to the frames, and a waiter waits only for the row each
  // other reader is in.
  const std::size_t rows = unread_rows_.size();
  auto claim_and_read = [&](std::size_t) {
    // The flag is checked before claiming, never after: a claimed row is offered to no other
    // reader, so leaving it unread would keep remaining_ above 0 and its waiters blocked for good.
    if (stopped()) return;
    // The counter hands each k to one reader only, across all concurrent calls. It may run past
    // the end, hence the bound check on the next line.
    const std::size_t k = next_claim_.fetch_add(1, std::memory_order_relaxed);
    if (k < rows) read_row(unread_rows_[k]);
  };
  // The min keeps the subtraction from wrapping. With 10 unread rows, one reader plans 10 tasks; a
  // second joining after 4 claims plans 6. That makes 16 claims in all, the last 6 of which find
  // no row.
  const std::size_t left = rows - std::min(rows, next_claim_.load(std::memory_order_relaxed));
  common::run_tasks(left, std::max(1u, workers), claim_and_read, helpers);
  // A stopped reader does not wait for others, but still reports true if they have finished every
  // row already.
  if (stopped()) return complete();
  // Rows claimed by other readers are each one payload away.
  for (std::size_t r = remaining_.load(std::memory_order_acquire); r != 0;
       r = remaining_.load(std::memory_order_acquire)) {
    // Blocks while the counter is seen to hold r. A wake-up may find it changed but not 0, so the
    // loop loads it again.
    remaining_.wait(r, std::memory_order_acquire);
  }
  return true;
}

bool ArchiveIndex::listed_at(std::size_t position, const db::SavedPlanRecord& row) const {
  const Entry& e = entries_[position];
  // Compares storage, not text, which costs the same for a payload of any length. An equal text
  // held elsewhere does not match. The caller must have checked the position.
  return e.id == row.id && e.payload.shares_storage_with(row.payload_json);
}

bool ArchiveIndex::lists(const std::vector<db::SavedPlanRecord>& plans) const {
  if (plans.size() != entries_.size()) return false;
  for (std::size_t k = 0; k < plans.size(); ++k) {
    if (!listed_at(k, plans[k])) return false;
  }
  return true;
}

const ArchivePayloadDates* ArchiveIndex::dates_for(std::size_t position, const db::SavedPlanRecord& row) const {
  if (position >= entries_.size() || !listed_at(position, row)) return nullptr;
  // The pointer leads into this index and is valid only as long as the index lives. The acquire
  // pairs with the release in row_done, so the dates are fully written when seen.
  return states_[position].load(std::memory_order_acquire) == kRead ? &entries_[position].dates : nullptr;
}

bool ArchiveIndex::covers(const std::vector<db::SavedPlanRecord>& plans) const {
  if (plans.size() != entries_.size()) return false;
  for (std::size_t k = 0; k < plans.size(); ++k) {
    // Stricter than lists(): a row that is unread or whose reading failed also gives false.
    if (!dates_for(k, plans[k])) return false;
  }
  return true;
}

// [SECTION] Summaries and years

std::string archive_split_summary(std::string_view payload_text) {
  const json payload = json::parse(payload_text.begin(), payload_text.end(), nullptr, /*allow_exceptions=*/false);
  if (payload.is_discarded()) return kDefaultSplitSummary;
  // Older saves hold the plan alone.
  const bool has_plan_member = payload.is_object() && payload.contains("plan");
  auto plan = planner::NewProjectPlanResponse::deserialize(has_plan_member ? payload.at("plan") : payload);
  if (!plan.ok() || plan->sub_project_summaries.empty()) return kDefaultSplitSummary;
  std::vector<std::string> parts;
  // Only the first four packages are named, which keeps the summary to one short line; the rest
  // are left out without a mark.
  for (std::size_t k = 0; k < plan->sub_project_summaries.size() && k < 4; ++k) {
    const auto& s = plan->sub_project_summaries[k];
    parts.push_back(s.sub_project_name + std::string("(内分") + common::format_wan(s.internal_gross_amount, 1) + "万/" +
                    std::to_string(s.assigned_entity_count) + "家)");
  }
  return ai::text::join(parts, "、");
}

ParsedArchiveMeta parse_archive_meta(const db::SavedPlanRecord& row) {
  // The payload is gone through twice, here for its dates and below for its plan, so a request
  // that does not read does not cost the row its split summary.
  ParsedArchiveMeta m = parse_archive_dates(row);
  m.split_summary = archive_split_summary(row.payload());
  return m;
}

std::optional<std::uint16_t> extract_year_from_str(std::string_view text) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // Every byte offset is tried, so matches may start inside a longer number: "2012024" skips 2012
  // as too early and yields 2024 from offset 3. Adding 4 to i, rather than subtracting from the
  // size, keeps texts under four bytes from wrapping.
  for (std::size_t i = 0; i + 4 <= text.size(); ++i) {
    if (text[i] != '2' || text[i + 1] != '0' || !digit(text[i + 2]) || !digit(text[i + 3])) continue;
    const int y = 2000 + (text[i + 2] - '0') * 10 + (text[i + 3] - '0');
    if (y >= 2015 && y <= 2099) return static_cast<std::uint16_t>(y);
  }
  return std::nullopt;
}

void push_unique_citation(std::vector<AgentCitation>& citations, std::string kind, std::string target_id,
                          std::string label) {
  // With the list full, later records are dropped, so the order in which callers push decides
  // which citations survive.
  if (citations.size() >= kMaxCitations) return;
  const bool seen = std::any_of(citations.begin(), citations.end(),
                                [&](const AgentCitation& c) { return c.kind == kind && c.target_id == target_id; });
  if (seen) return;
  citations.push_back(AgentCitation{std::move(kind), std::move(target_id), std::move(label)});
}

}  // namespace data_agent
