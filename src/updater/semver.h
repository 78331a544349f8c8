// Strict semantic versions (2.0.0 grammar, no leniency) and their order,
// build metadata included so that 2.3.0+b1 sorts after 2.3.0.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace updater {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // dot-separated identifiers after "-"
  std::vector<std::string> build;  // dot-separated identifiers after "+"
};

// The parsed version, or nothing when the text is not exactly a semantic
// version (no "v" prefix, no blanks, no leading zeros in numbers).
std::optional<SemVer> parse_semver(std::string_view text);

// Full order: numbers, then pre-release (absent sorts after present), then
// build metadata (absent sorts before present).
std::strong_ordering compare_semver(const SemVer& a, const SemVer& b);

// Trims the text and strips every leading lowercase "v".
std::string strip_version_prefix(std::string_view text);

// True when the remote version text is newer than the running version
// "2.3.0"; a text that is not a semantic version is never newer. Any thread.
bool compare_semver_newer(std::string_view remote);
// Same rule against an explicit running version.
bool semver_newer_than(std::string_view remote, std::string_view running);

}  // namespace updater
