#include "db/shared_text.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>

namespace db {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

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

}  // namespace

SharedText::SharedText(std::string text) {
  auto holder = std::make_shared<const std::string>(std::move(text));
  size_ = holder->size();
  data_ = std::shared_ptr<const char>(holder, holder->data());
}

SharedText TextArena::copy(std::string_view text) {
  if (text.empty()) return SharedText();
  if (text.size() > kBlockBytes / 4) return SharedText(std::string(text));
  if (capacity_ - used_ < text.size()) {
    block_ = map_block(kBlockBytes);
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
