// Pieces of request validation that the engine's phases share. The check
// itself is NewProjectPlanRequest::validate (declared with the record; it
// never throws). Everything here is pure and may run on any thread.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "domain/entity.h"
#include "planner/decimal.h"

namespace planner {

struct CalendarDate {
  int year = 0;
  int month = 0;
  int day = 0;

  auto operator<=>(const CalendarDate&) const = default;
};

// Reads "YYYY-MM-DD" strictly: exactly four, two and two ASCII digits
// separated by "-", naming a real day of the Gregorian calendar. Anything
// else (white space, signs, other lengths, 2026-02-30) gives nullopt.
std::optional<CalendarDate> parse_calendar_date(std::string_view text);

// The first entity whose code equals `code` byte for byte, or nullptr.
const domain::InternalEntity* find_entity_by_code(const std::vector<domain::InternalEntity>& entities,
                                                  std::string_view code);

// An amount the decimal type can hold: finite and, unless it is 0, not lost
// on conversion (beyond the range, or too small for 28 places).
bool decimal_can_hold(double amount);

}  // namespace planner
