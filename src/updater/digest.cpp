/*
 * Parses published digests and computes hashes through OpenSSL's EVP interface, either from memory
 * or streamed from a file. Both hashing paths end in to_hex, whose lower-case output has the same
 * form as the lower-cased hex that parsing yields, so a computed digest and a published one can be
 * compared as plain strings. No state is kept between calls.
 */
#include "updater/digest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "common/files.h"
#include "common/text.h"

namespace updater {

namespace {

struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

std::string to_hex(const unsigned char* data, unsigned int size) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(std::size_t{size} * 2);
  for (unsigned int i = 0; i < size; ++i) {
    // High half first: byte 0xAF gives hex[10] and hex[15], so "af".
    out.push_back(hex[data[i] >> 4]);
    out.push_back(hex[data[i] & 15]);
  }
  return out;
}

}  // namespace

std::optional<PublishedDigest> parse_published_digest(std::string_view text) {
  std::string t = common::trim(text);
  std::size_t colon = t.find(':');
  if (colon == std::string::npos) return std::nullopt;
  const std::string algo = common::ascii_lower(std::string_view(t).substr(0, colon));
  PublishedDigest d;
  // Hex digits expected, two per byte: 64 for SHA-256, 128 for SHA-512.
  std::size_t want = 0;
  if (algo == "sha256") {
    d.algorithm = DigestAlgorithm::kSha256;
    want = 64;
  } else if (algo == "sha512") {
    d.algorithm = DigestAlgorithm::kSha512;
    want = 128;
  } else {
    return std::nullopt;
  }
  // Blanks right after the colon are not trimmed, so they fail the length or the digit check
  // below.
  d.hex = common::ascii_lower(std::string_view(t).substr(colon + 1));
  if (d.hex.size() != want) return std::nullopt;
  for (char c : d.hex) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  return d;
}

std::string hex_digest(DigestAlgorithm algorithm, std::string_view bytes) {
  const EVP_MD* md = algorithm == DigestAlgorithm::kSha512 ? EVP_sha512() : EVP_sha256();
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), out, &size, md, nullptr);
  return to_hex(out, size);
}

common::Result<std::pair<std::string, std::uint64_t>> compute_file_sha256(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return common::fail("无法读取文件 `" + common::sanitize_utf8(path.string()) + "`：" + common::errno_text(errno));
  }
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
  std::vector<unsigned char> buffer(65536);
  std::uint64_t total = 0;
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      // A signal interrupted the read before it returned data; the same read is repeated.
      if (errno == EINTR) continue;
      // Saved first because close may overwrite errno.
      int err = errno;
      ::close(fd);
      return common::fail(std::string("读取文件流失败：") + common::errno_text(err));
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(n));
    total += static_cast<std::uint64_t>(n);
  }
  ::close(fd);
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(ctx.get(), out, &size);
  return std::make_pair(to_hex(out, size), total);
}

}  // namespace updater
