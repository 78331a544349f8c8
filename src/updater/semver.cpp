/*
 * Reads version texts into SemVer values and puts them in a total order. parse_semver() cuts the
 * text into numbers, pre-release and build identifiers and refuses anything outside the grammar;
 * compare_semver() then compares those parts from the most to the least significant. The
 * newer-than checks strip a "v" prefix before parsing, since the parser does not accept one.
 */
#include "updater/semver.h"

#include <algorithm>

#include "common/text.h"
#include "updater/build_constants.h"

namespace updater {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_ident_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }

bool all_digits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_digit); }

std::optional<std::uint64_t> parse_number(std::string_view s) {
  if (!all_digits(s)) return std::nullopt;
  // A single "0" is a valid number; "01" is not.
  if (s.size() > 1 && s[0] == '0') return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before it happens. The maximum ends in 5: with 1844674407370955161 read
    // so far, a final 5 just passes the limit, while a 6 lowers the limit to 1844674407370955160
    // and is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Pre-release identifiers are read with numeric_strict, build identifiers without, so "-01" is
// refused where "+01" is accepted.
std::optional<std::vector<std::string>> parse_identifiers(std::string_view s, bool numeric_strict) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = s.find('.', start);
    std::string_view part = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // An empty part fails, which rules out "1.0.0-", "a..b" and a trailing dot.
    if (part.empty() || !std::all_of(part.begin(), part.end(), is_ident_char)) return std::nullopt;
    if (numeric_strict && all_digits(part) && part.size() > 1 && part[0] == '0') return std::nullopt;
    out.emplace_back(part);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

// Numeric identifiers compare by value (then by written length, so that
// build metadata "01" and "1" stay distinct), numeric before alphanumeric,
// alphanumeric ones in ASCII order.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  bool an = all_digits(a), bn = all_digits(b);
  if (an && bn) {
    std::string_view as = a, bs = b;
    // Values are compared as text without leading zeros, so identifiers too long for 64 bits work
    // as well. "007" against "10" becomes "7" against "10", and the shorter is the smaller. An
    // identifier of zeros alone becomes empty, below every other number.
    as.remove_prefix(std::min(as.find_first_not_of('0'), as.size()));
    bs.remove_prefix(std::min(bs.find_first_not_of('0'), bs.size()));
    if (as.size() != bs.size()) return as.size() <=> bs.size();
    if (auto c = as.compare(bs); c != 0) return c <=> 0;
    return a.size() <=> b.size();
  }
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_lists(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (auto c = compare_identifier(a[i], b[i]); c != 0) return c;
  }
  // When all shared positions are equal the shorter list sorts first: "rc" before "rc.1".
  return a.size() <=> b.size();
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  // Build metadata is cut off first because it may contain "-". In "1.0.0+a-b" a search for the
  // dash first would take "b" for a pre-release.
  std::size_t plus = text.find('+');
  std::string_view core_pre = text.substr(0, plus);
  if (plus != std::string_view::npos) {
    auto build = parse_identifiers(text.substr(plus + 1), false);
    if (!build) return std::nullopt;
    v.build = std::move(*build);
  }
  std::size_t dash = core_pre.find('-');
  std::string_view core = core_pre.substr(0, dash);
  if (dash != std::string_view::npos) {
    auto pre = parse_identifiers(core_pre.substr(dash + 1), true);
    if (!pre) return std::nullopt;
    v.pre = std::move(*pre);
  }
  std::size_t d1 = core.find('.');
  if (d1 == std::string_view::npos) return std::nullopt;
  std::size_t d2 = core.find('.', d1 + 1);
  if (d2 == std::string_view::npos) return std::nullopt;
  auto major = parse_number(core.substr(0, d1));
  auto minor = parse_number(core.substr(d1 + 1, d2 - d1 - 1));
  auto patch = parse_number(core.substr(d2 + 1));
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

std::strong_ordering compare_semver(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A pre-release comes before its final version: 2.3.0-rc.1 is less than 2.3.0. An empty list
  // would otherwise sort first in compare_lists().
  if (a.pre.empty() != b.pre.empty()) {
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (auto c = compare_lists(a.pre, b.pre); c != 0) return c;
  return compare_lists(a.build, b.build);
}

std::string strip_version_prefix(std::string_view text) {
  std::string t = common::trim(text);
  // Only lowercase is stripped; "V2.3.0" keeps its prefix and then fails to parse.
  std::size_t n = t.find_first_not_of('v');
  return n == std::string::npos ? std::string() : t.substr(n);
}

bool semver_newer_than(std::string_view remote, std::string_view running) {
  auto r = parse_semver(strip_version_prefix(remote));
  auto c = parse_semver(strip_version_prefix(running));
  // An unreadable text on either side, the running version included, gives false.
  if (!r || !c) return false;
  return compare_semver(*r, *c) == std::strong_ordering::greater;
}

bool compare_semver_newer(std::string_view remote) { return semver_newer_than(remote, kRunningVersion); }

}  // namespace updater
