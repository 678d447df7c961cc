// Decimal text to the extended format, correctly rounded.
#pragma once

#include <string_view>

#include "platform/numeric/extended.h"

// Longest digit string and widest exponent DecimalToExtended takes: enough for
// any number of the reply's grammar.
inline constexpr size_t MaxDecimalDigits = 64;
inline constexpr int MaxDecimalExponent = 5100;

// The nearest extended value to +-digits x 10^exponent (halfway cases to the
// even significand, subnormals included; infinity past the largest finite
// value). `digits` holds decimal digits only, at most MaxDecimalDigits of them;
// |exponent| <= MaxDecimalExponent. Exact integer arithmetic in fixed storage.
Extended DecimalToExtended(bool negative, std::string_view digits, int exponent);
