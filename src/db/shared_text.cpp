#include "db/shared_text.h"

#include <sys/mman.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "common/threads.h"

namespace db {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kPage = 4096;
// Threads making blocks ahead.
constexpr unsigned kMaxHelpers = 3;

// A block starting on a huge-page boundary, so that the system can back it
// with huge pages; none when the mapping fails.
std::shared_ptr<char> map_block(std::size_t bytes) {
  const std::size_t length = bytes + kHugePage;
  void* raw = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto address = reinterpret_cast<std::uintptr_t>(raw);
  char* aligned = reinterpret_cast<char*>((address + kHugePage - 1) & ~(kHugePage - 1));
  // Only a hint: without huge pages the block is ordinary memory.
  (void)::madvise(aligned, bytes, MADV_HUGEPAGE);
  return std::shared_ptr<char>(aligned, [raw, length](char*) { ::munmap(raw, length); });
}

// Faults every page of a block no one else sees yet; false when `stop` was
// raised first (the block is then only partly faulted).
// A huge page at a time: the address-space lock each call holds stays short,
// so the other threads' mappings (the renderer's) do not wait behind it, and
// a stop is seen within one huge page.
bool fault_in(char* block, std::size_t bytes, const std::atomic<bool>& stop) {
  for (std::size_t at = 0; at < bytes; at += kHugePage) {
    if (stop.load(std::memory_order_relaxed)) return false;
    const std::size_t length = std::min(kHugePage, bytes - at);
    if (::madvise(block + at, length, MADV_POPULATE_WRITE) == 0) continue;
    // Older kernels: one write a page (the memory is zero already).
    volatile char* p = block + at;
    for (std::size_t page = 0; page < length; page += kPage) p[page] = 0;
  }
  return true;
}

std::shared_ptr<char> map_and_fault(const std::atomic<bool>& stop) {
  std::shared_ptr<char> block = map_block(TextArena::kBlockBytes);
  if (block && !fault_in(block.get(), TextArena::kBlockBytes, stop)) return nullptr;
  return block;
}

}  // namespace

struct BlockSupply::State {
  explicit State(MakeBlock make_block) : make(std::move(make_block)) {}

  const MakeBlock make;
  std::atomic<bool> stop{false};  // also read by `make` without the lock
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::shared_ptr<char>> ready;
  std::size_t wanted = 0;
  std::size_t making = 0;
  std::vector<std::thread> threads;

  void run() {
    // Memory made ahead must not slow the frames or the reader.
    common::lower_this_thread_priority();
    std::unique_lock<std::mutex> lock(mutex);
    while (true) {
      changed.wait(lock, [this] { return stopping() || (wanted > 0 && ready.size() + making < kMostAhead); });
      if (stopping()) return;
      --wanted;
      ++making;
      lock.unlock();
      std::shared_ptr<char> block = make(stop);
      lock.lock();
      --making;
      if (block) ready.push_back(std::move(block));
    }
  }

  bool stopping() const { return stop.load(std::memory_order_relaxed); }
};

std::shared_ptr<BlockSupply> BlockSupply::start(std::size_t expected_bytes) {
  return start(expected_bytes, map_and_fault);
}

std::shared_ptr<BlockSupply> BlockSupply::start(std::size_t expected_bytes, MakeBlock make) {
  if (expected_bytes < kFrom) return nullptr;
  std::shared_ptr<BlockSupply> supply(new BlockSupply(expected_bytes / TextArena::kBlockBytes + 1, std::move(make)));
  return supply->state_->threads.empty() ? nullptr : supply;
}

BlockSupply::BlockSupply(std::size_t blocks, MakeBlock make) : state_(std::make_unique<State>(std::move(make))) {
  state_->wanted = blocks;
  // One thread even on a single core: the reader then finds its blocks made.
  const unsigned threads = std::clamp(common::usable_cores() - 1, 1u, kMaxHelpers);
  for (unsigned i = 0; i < threads; ++i) {
    try {
      state_->threads.emplace_back([state = state_.get()] { state->run(); });
    } catch (const std::system_error&) {
      break;  // the copies make their own blocks
    }
  }
}

BlockSupply::~BlockSupply() {
  {
    // Under the lock, so that no helper misses the wake-up between its check and its wait.
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stop.store(true, std::memory_order_relaxed);
  }
  state_->changed.notify_all();
  for (std::thread& t : state_->threads) t.join();
}

std::shared_ptr<char> BlockSupply::take() {
  State& s = *state_;
  std::shared_ptr<char> block;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.ready.empty()) {
      block = std::move(s.ready.front());
      s.ready.pop_front();
    } else if (s.wanted > 0) {
      --s.wanted;  // the caller makes this one
    }
  }
  // A slot ahead came free.
  s.changed.notify_all();
  return block;
}

std::size_t BlockSupply::ready() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->ready.size();
}

SharedText::SharedText(std::string text) {
  auto holder = std::make_shared<const std::string>(std::move(text));
  size_ = holder->size();
  data_ = std::shared_ptr<const char>(holder, holder->data());
}

SharedText TextArena::copy(std::string_view text) {
  if (text.empty()) return SharedText();
  if (text.size() > kBlockBytes / 4) return SharedText(std::string(text));
  if (capacity_ - used_ < text.size()) {
    block_ = supply_ ? supply_->take() : nullptr;
    if (block_) {
      ++taken_ahead_;
    } else {
      block_ = map_block(kBlockBytes);
    }
    used_ = 0;
    capacity_ = block_ ? kBlockBytes : 0;
    if (!block_) return SharedText(std::string(text));
  }
  char* at = block_.get() + used_;
  std::memcpy(at, text.data(), text.size());
  used_ += text.size();
  return SharedText(std::shared_ptr<const char>(block_, at), text.size());
}

}  // namespace db
