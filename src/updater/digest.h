// Published asset digests ("sha256:…" / "sha512:…") and hashing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/failure.h"

namespace updater {

enum class DigestAlgorithm { kSha256, kSha512 };

struct PublishedDigest {
  DigestAlgorithm algorithm = DigestAlgorithm::kSha256;
  std::string hex;  // lower-case
};

// The digest when the text is "sha256:" or "sha512:" (any letter case,
// blanks around ignored) followed by hex of the algorithm's length.
std::optional<PublishedDigest> parse_published_digest(std::string_view text);

// Lower-case hex digest of the bytes. Any thread.
std::string hex_digest(DigestAlgorithm algorithm, std::string_view bytes);

// Streams the file through SHA-256 in 64 KiB blocks. Returns the lower-case
// hex digest and the number of bytes read. Failure: "无法读取文件 `{}`：{}" or
// "读取文件流失败：{}". Any thread.
common::Result<std::pair<std::string, std::uint64_t>> compute_file_sha256(const std::filesystem::path& path);

}  // namespace updater
