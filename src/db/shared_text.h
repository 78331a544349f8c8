// Immutable texts shared between all copies of their holders, and the arena
// the saved-plan listing reads its payloads into. Any thread: a text never
// changes once made, and its storage goes with its last holder.
#pragma once

#include <cstddef>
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

// Copies texts one after another into large blocks, each released when the
// last text in it goes. Blocks ask for transparent huge pages: holding
// thousands of payloads of tens of kilobytes then costs a few page faults
// instead of one per 4 KiB, which dominates a listing otherwise. Texts larger
// than a quarter block get storage of their own. Not thread-safe; the texts
// it returns are.
class TextArena {
 public:
  static constexpr std::size_t kBlockBytes = std::size_t{8} << 20;
  // Below this many expected bytes no blocks are made ahead.
  static constexpr std::size_t kAheadFrom = 8 * kBlockBytes;

  TextArena();
  // About `expected_bytes` of texts are to come. When that is many blocks,
  // threads of the arena's own make the next blocks and fault their memory
  // in ahead of the copies: fresh memory can come slowly one page at a time
  // (in a virtual machine, say) and faster from several threads at once.
  // A copy that needs a block takes a ready one, waits for the one under
  // way (begun earlier than a new one would be) or else makes its own.
  explicit TextArena(std::size_t expected_bytes);
  // Stops the threads; blocks made ahead and not used are released.
  ~TextArena();
  TextArena(const TextArena&) = delete;
  TextArena& operator=(const TextArena&) = delete;

  SharedText copy(std::string_view text);
  // Blocks taken ready-made from the threads so far (for tests).
  std::size_t blocks_made_ahead() const { return taken_ahead_; }

 private:
  class Supply;
  std::unique_ptr<Supply> supply_;
  std::shared_ptr<char> block_;
  std::size_t used_ = 0;
  std::size_t capacity_ = 0;
  std::size_t taken_ahead_ = 0;
};

}  // namespace db
