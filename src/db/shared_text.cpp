#include "db/shared_text.h"

#include <sys/mman.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace db {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kPage = 4096;
// Blocks kept ready at most, and threads making them.
constexpr std::size_t kReadyAhead = 6;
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

// Faults every page of a block no one else sees yet.
void fault_in(char* block, std::size_t bytes) {
  if (::madvise(block, bytes, MADV_POPULATE_WRITE) == 0) return;
  // Older kernels: one write a page (the memory is zero already).
  volatile char* p = block;
  for (std::size_t at = 0; at < bytes; at += kPage) p[at] = 0;
}

}  // namespace

// Threads that make blocks ahead of the copies, up to the expected number.
class TextArena::Supply {
 public:
  Supply(std::size_t blocks, unsigned threads) : wanted_(blocks) {
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
  }
  ~Supply() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  Supply(const Supply&) = delete;
  Supply& operator=(const Supply&) = delete;

  // A ready block, or the one a thread is making as soon as it is ready (it
  // started earlier than a new one would), or null when none is under way;
  // either way one block fewer is wanted.
  std::shared_ptr<char> take() {
    std::shared_ptr<char> block;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return !ready_.empty() || making_ == 0; });
      if (!ready_.empty()) {
        block = std::move(ready_.front());
        ready_.pop_front();
      } else if (wanted_ > 0) {
        --wanted_;
      }
    }
    changed_.notify_all();
    return block;
  }

 private:
  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      changed_.wait(lock, [this] { return stopped_ || (wanted_ > 0 && ready_.size() + making_ < kReadyAhead); });
      if (stopped_) return;
      --wanted_;
      ++making_;
      lock.unlock();
      std::shared_ptr<char> block = map_block(kBlockBytes);
      if (block) fault_in(block.get(), kBlockBytes);
      lock.lock();
      --making_;
      if (block) ready_.push_back(std::move(block));
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::shared_ptr<char>> ready_;
  std::size_t wanted_;
  std::size_t making_ = 0;
  bool stopped_ = false;
  std::vector<std::thread> threads_;
};

SharedText::SharedText(std::string text) {
  auto holder = std::make_shared<const std::string>(std::move(text));
  size_ = holder->size();
  data_ = std::shared_ptr<const char>(holder, holder->data());
}

TextArena::TextArena() = default;

TextArena::TextArena(std::size_t expected_bytes) {
  if (expected_bytes < kAheadFrom) return;
  const unsigned cores = std::thread::hardware_concurrency();
  const unsigned threads = std::min(kMaxHelpers, cores > 1 ? cores - 1 : 1u);
  supply_ = std::make_unique<Supply>(expected_bytes / kBlockBytes, threads);
}

TextArena::~TextArena() = default;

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
