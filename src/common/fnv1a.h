#pragma once

#include <cstdint>
#include <string_view>

namespace common {

// 64-bit FNV-1a over the bytes of `bytes`.
constexpr std::uint64_t fnv1a64(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char byte : bytes) {
    hash ^= byte;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

}  // namespace common
