// Immutable texts shared between all copies of their holders, and the arena
// the saved-plan listing reads its payloads into. Any thread: a text never
// changes once made, and its storage goes with its last holder.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace db {

// An immutable text shared by all copies: a saved plan's payload is read once
// and then held alike by the state, the job snapshots and the pages.
// Compares by content; a default one is empty.
class SharedText {
 public:
  SharedText() = default;
  SharedText(std::string text);
  SharedText(const char* text) : SharedText(std::string(text)) {}

  std::string_view view() const { return data_ ? std::string_view(data_.get(), size_) : std::string_view(); }

  bool operator==(const SharedText& other) const { return view() == other.view(); }
  // Whether both hold the very same storage (and so, since a text never
  // changes, the same bytes) without comparing them.
  bool shares_storage_with(const SharedText& other) const { return data_ == other.data_ && size_ == other.size_; }

 private:
  friend class TextArena;
  SharedText(std::shared_ptr<const char> data, std::size_t size) : data_(std::move(data)), size_(size) {}

  std::shared_ptr<const char> data_;  // keeps its block (or string) alive
  std::size_t size_ = 0;
};

// Blocks of fresh memory for a TextArena, made ahead by threads of their
// own: fresh memory can come slowly one page at a time (in a virtual
// machine, say) and much faster from several threads at once. A supply made
// before the texts are read (while a database is checked, say) has its
// blocks ready when the copies start. Any thread.
//
// Threads: the supply owns its helpers (at most 3, at a lower priority) and
// nothing else starts or stops them. Stop order, in ~BlockSupply: raise the
// stop flag (a helper drops the block it is making at its next huge page),
// wake the helpers, join them all; blocks not taken go with the supply. The
// supply belongs to one load, the listing that reads into it or the load
// that started it early, and goes when that load ends, whichever way.
class BlockSupply {
 public:
  // Below this many expected bytes no supply is worth its threads.
  static constexpr std::size_t kFrom = std::size_t{64} << 20;
  // Blocks made ahead of the copies at most; what a generous estimate may
  // cost for a moment, released as soon as the supply goes.
  static constexpr std::size_t kMostAhead = 32;

  // Makes one block of TextArena::kBlockBytes on a helper thread, or none;
  // it may give up once `stop` is set. The real one maps the block and
  // faults it in; tests pass their own.
  using MakeBlock = std::function<std::shared_ptr<char>(const std::atomic<bool>& stop)>;

  // Starts making blocks for about `expected_bytes` of texts; null when that
  // is less than kFrom or no thread could be started.
  static std::shared_ptr<BlockSupply> start(std::size_t expected_bytes);
  // The same with blocks made by `make`.
  static std::shared_ptr<BlockSupply> start(std::size_t expected_bytes, MakeBlock make);
  // Stops the threads in the order above.
  ~BlockSupply();
  BlockSupply(const BlockSupply&) = delete;
  BlockSupply& operator=(const BlockSupply&) = delete;

  // A ready block, else null at once: the caller then makes its own rather
  // than wait for one in the making, since the helpers run at a lower
  // priority than any reader and busy frames can starve them. Either way one
  // block fewer is wanted.
  std::shared_ptr<char> take();
  // Blocks made and not taken yet: what a test waits on rather than time.
  std::size_t ready() const;

 private:
  struct State;
  BlockSupply(std::size_t blocks, MakeBlock make);
  std::unique_ptr<State> state_;
};

// Copies texts one after another into large blocks, each released when the
// last text in it goes. Blocks ask for transparent huge pages: holding
// thousands of payloads of tens of kilobytes then costs a few page faults
// instead of one per 4 KiB, which dominates a listing otherwise. Texts larger
// than a quarter block get storage of their own. Not thread-safe; the texts
// it returns are.
class TextArena {
 public:
  static constexpr std::size_t kBlockBytes = std::size_t{8} << 20;

  // `supply` (may be null) gives the blocks it has ready; the arena makes
  // the others itself.
  explicit TextArena(std::shared_ptr<BlockSupply> supply = nullptr) : supply_(std::move(supply)) {}

  SharedText copy(std::string_view text);
  // Blocks taken ready-made from the supply so far (for tests).
  std::size_t blocks_made_ahead() const { return taken_ahead_; }

 private:
  std::shared_ptr<BlockSupply> supply_;
  std::shared_ptr<char> block_;
  std::size_t used_ = 0;
  std::size_t capacity_ = 0;
  std::size_t taken_ahead_ = 0;
};

}  // namespace db
