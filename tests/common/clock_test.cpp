#include "common/clock.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace common {
namespace {

using namespace std::chrono_literals;

// Sets TZ for the test and puts the old value back.
class ZoneGuard {
 public:
  ZoneGuard() {
    if (const char* tz = std::getenv("TZ")) old_ = tz;
  }
  ~ZoneGuard() {
    if (old_)
      ::setenv("TZ", old_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  void set(const char* zone) { ::setenv("TZ", zone, 1); }

 private:
  std::optional<std::string> old_;
};

// 2024-03-05 01:02:03.999 UTC.
const std::chrono::system_clock::time_point kMoment = std::chrono::system_clock::time_point(1709600523s) + 999ms;

TEST(ClockText, UtcAndLocalTimeInWholeSeconds) {
  ZoneGuard zone;
  zone.set("CST-8");
  EXPECT_EQ(format_utc_time(kMoment), "2024-03-05 01:02:03");
  EXPECT_EQ(format_utc_time(kMoment, "%Y%m%d_%H%M%S_"), "20240305_010203_");
  EXPECT_EQ(format_local_time(kMoment), "2024-03-05 09:02:03");
  // Cut toward the past, also before 1970.
  EXPECT_EQ(format_utc_time(std::chrono::system_clock::time_point(-500ms)), "1969-12-31 23:59:59");
}

// A zone changed after the first call is honoured: localtime_r alone keeps
// the zone it read first.
TEST(ClockText, LocalTimeFollowsAChangedZone) {
  ZoneGuard zone;
  zone.set("CST-8");
  EXPECT_EQ(format_local_time(kMoment), "2024-03-05 09:02:03");
  zone.set("EST5");
  EXPECT_EQ(format_local_time(kMoment), "2024-03-04 20:02:03");
}

}  // namespace
}  // namespace common
