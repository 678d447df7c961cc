// MPFR as the reference for the numeric core: its results at 64 bits with the
// extended exponent range and subnormals, turned into Extended exactly.
#pragma once

#include <string>

#include "platform/numeric/extended.h"

namespace reference {

Extended Sine(Extended);
Extended Cosine(Extended);
Extended Read(const char* decimal);  // mpfr_strtofr, base 10; infinity past the range.

// A decimal text of `digits` significant digits just above (or below) the
// halfway point between x >= 0 and the next larger extended value.
std::string TextNextToHalfway(Extended x, int digits, bool above);

// The extended value nearest to the multiple of pi/2 nearest to x (pi at
// 20,000 bits): the arguments whose reduction cancels the most.
Extended NearestMultipleOfHalfPi(Extended x);

}  // namespace reference
