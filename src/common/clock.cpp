/*
 * Turns a time point into text through the C calendar functions, with one shared helper behind the
 * local and the UTC version. The re-entrant conversions fill a local struct, so no static buffer
 * is shared between threads.
 */
#include "common/clock.h"

#include <time.h>

#include <ctime>

namespace common {
namespace {

std::string format_time(std::chrono::system_clock::time_point tp, bool utc, const char* pattern) {
  // floor, unlike duration_cast, also rounds down before 1970: -0.5 s becomes -1, not 0.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(tp);
  const std::time_t t = static_cast<std::time_t>(seconds.time_since_epoch().count());
  std::tm tm{};
  if (utc) {
    ::gmtime_r(&t, &tm);
  } else {
    ::tzset();  // localtime_r alone may keep an old TZ
    ::localtime_r(&t, &tm);
  }
  char buffer[64];
  // strftime returns 0 when the text does not fit, which gives an empty string.
  const std::size_t n = std::strftime(buffer, sizeof buffer, pattern, &tm);
  return std::string(buffer, n);
}

}  // namespace

std::string format_local_time(std::chrono::system_clock::time_point t, const char* pattern) {
  return format_time(t, false, pattern);
}

std::string format_utc_time(std::chrono::system_clock::time_point t, const char* pattern) {
  return format_time(t, true, pattern);
}

}  // namespace common
