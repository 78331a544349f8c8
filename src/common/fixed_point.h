// Fixed-point number texts, as printf("%.Nf") writes them in the "C" locale:
// the exact binary value rounded to N decimals with ties to even, every digit
// of any magnitude (1e300 has 301 before the point), no digit grouping;
// "inf", "-inf", "nan" for values that are not finite. Pure; any thread.
#pragma once

#include <string>

namespace common {

// "%.Nf" of the value; a negative `decimals` counts as 0.
std::string format_fixed(double value, int decimals);

// "%+.Nf": the same with "+" before values without a minus sign.
std::string format_signed_fixed(double value, int decimals);

}  // namespace common
