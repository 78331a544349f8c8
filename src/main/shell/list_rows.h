// What the rows of the long lists show (the archive, the entities, the
// existing projects, the Pareto candidates), worked out once per change of
// the list, of its filter or of the selection rather than in every frame:
// the filtered positions, the row texts with their formatted amounts, the
// sums over a list, the position of the selected item, and the row heights
// of the clipped drawing. A page brings its view up to date at the start
// of its frame (follow_*), then draws the rows in sight from it.
//
// A list is taken for another one when its stamp (where its items live and
// how many) moves, or when an item of a row drawn lately is no longer the
// one its texts were made of; the shell replaces, erases from or clears a
// list whenever it changes it. A row text is made on first sight and made
// again when its item changed. GUI-free; UI thread.
//
// [SECTION] Stamps, lazy rows and the position index
// [SECTION] Archive
// [SECTION] Entity page
// [SECTION] Entity directory
// [SECTION] Existing projects
// [SECTION] Pareto candidates
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "main/shell/shell_types.h"
#include "ui_style/row_heights.h"

namespace app {

class QorvTaxPlannerApp;

// [SECTION] Stamps, lazy rows and the position index

// Where a list's items live and how many there are.
struct ListStamp {
  const void* data = nullptr;
  std::size_t size = 0;
  bool operator==(const ListStamp&) const = default;
};
template <class T>
ListStamp stamp_of(const std::vector<T>& list) {
  return {list.data(), list.size()};
}

// Whether two items show the same in a list's rows (what the rows and
// their filters read, a number that is not one equal to another such).
bool same_shown(const SavedPlanRecord& a, const SavedPlanRecord& b);
bool same_shown(const InternalEntity& a, const InternalEntity& b);
bool same_shown(const ExistingProject& a, const ExistingProject& b);
bool same_shown(const ai::ParetoCandidateSolution& a, const ai::ParetoCandidateSolution& b);

// Row texts made on first sight, each with a copy of the item it was made
// from: a row whose item has changed in place is made again, and the rows
// fetched lately tell whether the list is still the one they were made of.
template <class Item, class Row>
class LazyRows {
 public:
  void reset(std::size_t count) {
    rows_.clear();
    rows_.resize(count);
    recent_.clear();
    next_ = 0;
  }
  std::size_t size() const { return rows_.size(); }
  bool made(std::size_t n) const { return n < rows_.size() && rows_[n].has_value(); }

  // The row at `n` for `item`, made by `make()` when absent or made from an
  // item that showed otherwise.
  template <class Make>
  const Row& get(std::size_t n, const Item& item, const Make& make) {
    std::optional<Entry>& slot = rows_.at(n);
    if (!slot || !same_shown(slot->item, item)) slot.emplace(Entry{item, make()});
    remember(n);
    return slot->row;
  }
  // Whether every row fetched lately still shows `item_at(n)`, which is
  // null when the list has no item for the row any more.
  template <class ItemAt>
  bool recent_rows_current(const ItemAt& item_at) const {
    for (std::size_t n : recent_) {
      const Item* now = item_at(n);
      if (!rows_[n] || !now || !same_shown(rows_[n]->item, *now)) return false;
    }
    return true;
  }

 private:
  struct Entry {
    Item item;
    Row row;
  };
  // About two screens of rows.
  static constexpr std::size_t kRecent = 48;
  void remember(std::size_t n) {
    if (recent_.size() < kRecent) {
      recent_.push_back(n);
    } else {
      recent_[next_] = n;
      next_ = (next_ + 1) % kRecent;
    }
  }
  std::vector<std::optional<Entry>> rows_;
  std::vector<std::size_t> recent_;
  std::size_t next_ = 0;
};

// The position of each key in a list, found by a look at the last answer,
// then by an index built on the first miss after a change.
template <class Key>
class PositionIndex {
 public:
  void reset() {
    index_.clear();
    built_ = false;
    last_.reset();
  }
  // The position of `key` among the `count` keys that `key_at(n)` gives;
  // none when absent.
  template <class KeyAt>
  std::optional<std::size_t> find(const Key& key, std::size_t count, const KeyAt& key_at) {
    if (last_ && *last_ < count && key_at(*last_) == key) return last_;
    if (!built_) {
      index_.reserve(count);
      // The first of equal keys, as a walk from the top would find it.
      for (std::size_t n = count; n-- > 0;) index_[key_at(n)] = n;
      built_ = true;
    }
    const auto at = index_.find(key);
    if (at == index_.end()) return std::nullopt;
    last_ = at->second;
    return last_;
  }

 private:
  std::unordered_map<Key, std::size_t> index_;
  bool built_ = false;
  std::optional<std::size_t> last_;
};

// [SECTION] Archive

struct ArchiveRowText {
  std::string title;   // "#{id} · {project_name}"
  std::string amount;  // the contract amount in 万
};
ArchiveRowText archive_row_text(const SavedPlanRecord& record);

// The card of a saved plan in the archive management list.
struct ArchiveCardText {
  std::string heading;  // "归档 #{}  ·  {} ({})"
  std::string score;    // "评分 {:.1}  |  保存时间：{}"
  // Main contractor, contract, internal split, L2 tax and margin.
  std::array<std::string, 4> figures;
  std::array<bool, 4> simulated{};  // which of them are simulated values
};
ArchiveCardText archive_card_text(const SavedPlanRecord& record);

struct ArchiveView {
  ListStamp stamp;
  LazyRows<SavedPlanRecord, ArchiveRowText> rows;
  LazyRows<SavedPlanRecord, ArchiveCardText> cards;
  PositionIndex<std::int64_t> by_id;
  ui_style::RowHeights list_heights, stacked_heights, card_heights;
  // The plan whose deletion, confirmed on its card, waits for its snapshot.
  std::optional<std::int64_t> deleting;
};
void follow_archives(ArchiveView& view, const std::vector<SavedPlanRecord>& plans);
// The listed plan with `id`; none when it is not listed.
const SavedPlanRecord* listed_plan(ArchiveView& view, const std::vector<SavedPlanRecord>& plans,
                                   std::optional<std::int64_t> id);

// The archive page's view brought up to date and its selection repaired
// as repair_archive_selection does (kept while it names a listed plan,
// else the newest; none for an empty list); the selected plan's position.
std::optional<std::size_t> archive_page_selection(QorvTaxPlannerApp& app);

// [SECTION] Entity page

struct EntityRowText {
  std::string title;   // "{code} · {name}"
  std::string amount;  // "容量: {}" of the remaining capacity
};
EntityRowText entity_row_text(const InternalEntity& entity);

struct EntityPageView {
  ListStamp stamp;
  std::string search;  // as typed
  bool filtered = false;
  // Positions in the entity list of the entities the page shows.
  std::vector<std::size_t> shown;
  LazyRows<InternalEntity, EntityRowText> rows;  // by position in `shown`
  PositionIndex<std::string> by_code;            // positions in `shown`
  ui_style::RowHeights list_heights, stacked_heights;
};
// The shown positions follow the list and the search text.
void follow_entity_page(EntityPageView& view, const std::vector<InternalEntity>& entities, std::string_view search);
// The position in `shown` of the entity with `code`; none when not shown.
std::optional<std::size_t> shown_position(EntityPageView& view, const std::vector<InternalEntity>& entities,
                                          const std::optional<std::string>& code);

// The entity page's view brought up to date with the entities and the
// search text, and its selection repaired as repair_entity_selection does
// (none when nothing is shown, kept while it names a shown entity, else
// the first shown); the selected entity's position in `shown`.
std::optional<std::size_t> entity_page_selection(QorvTaxPlannerApp& app);

// [SECTION] Entity directory

struct DirectoryRowText {
  std::string class_text;              // "A类"
  std::string rates;                   // "9% / 企25%"
  std::array<std::string, 3> amounts;  // revenue, capacity, carry-over in 万
  std::string net;                     // the net position in 万
};
DirectoryRowText directory_row_text(const InternalEntity& entity);

struct DirectoryView {
  ListStamp stamp;
  std::uint8_t sector = 0;
  std::string search;
  bool filtered = false;
  std::vector<std::size_t> shown;
  LazyRows<InternalEntity, DirectoryRowText> rows;  // by position in `shown`
};
void follow_directory(DirectoryView& view, const std::vector<InternalEntity>& entities, std::uint8_t sector,
                      std::string_view search);

// [SECTION] Existing projects

struct ProjectRowText {
  std::string title;      // "{code} · {name}"
  std::string secondary;  // "主包: {main_entity_code}"
  std::string amount;     // the contract total in 万
};
ProjectRowText project_row_text(const ExistingProject& project);

// The card of a project in the ledger.
struct ProjectCardText {
  std::string status;  // "[{}] · 主承包单位：{} {}"
  // Contract, revenue, internal trade, external cost, "tax / remainder".
  std::array<std::string, 5> values;
};
ProjectCardText project_card_text(const ExistingProject& project);

// The ledger's four sums, in 万, and the hint with the number of projects.
struct ProjectLedgerText {
  std::array<std::string, 4> sums;
  std::string count_hint;  // "共 {} 个重点在建工程项目"
};
ProjectLedgerText project_ledger_text(const std::vector<ExistingProject>& projects);

struct ProjectView {
  ListStamp stamp;
  LazyRows<ExistingProject, ProjectRowText> rows;
  LazyRows<ExistingProject, ProjectCardText> cards;
  std::optional<ProjectLedgerText> ledger;
  ui_style::RowHeights list_heights, stacked_heights, card_heights;
};
void follow_projects(ProjectView& view, const std::vector<ExistingProject>& projects);
// The ledger's sums, worked out once per list.
const ProjectLedgerText& ledger_text(ProjectView& view, const std::vector<ExistingProject>& projects);

// [SECTION] Pareto candidates

struct CandidateRowText {
  std::string rank;                    // "★ 前沿 #{}" or "候选 #{}"
  std::string contractor;              // "{code} · {name}"
  std::string group_tax;               // "{万} ({:.1}%)"
  std::array<std::string, 2> amounts;  // margin and carry-over digested in 万
  std::string hub_share;               // "{:.1}%"
};
CandidateRowText candidate_row_text(const ai::ParetoCandidateSolution& candidate);

struct CandidateView {
  ListStamp stamp;
  LazyRows<ai::ParetoCandidateSolution, CandidateRowText> rows;
};
void follow_candidates(CandidateView& view, const std::vector<ai::ParetoCandidateSolution>& candidates);

// Every long list's view; locking drops them with the lists.
struct ListViews {
  ArchiveView archives;
  EntityPageView entity_page;
  DirectoryView directory;
  ProjectView projects;
  CandidateView candidates;
};

}  // namespace app
