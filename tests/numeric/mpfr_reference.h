// MPFR as the reference for the numeric core: its results at 64 bits with the
// extended exponent range and subnormals, turned into Extended exactly.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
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

// The program's sample tables worked out in MPFR alone, step by step as the
// program must take them: every operation at 64 bits rounded to nearest even,
// every store to the 48-bit format rounded to 40 bits with halfway cases away
// from zero (below 2^-128: zero), sine and cosine correctly rounded to 64 bits
// before they are stored. Each value is the format's six bytes, built here
// from the layout (exponent byte, 39-bit fraction from its low end, the sign
// on top) and not by the program's own conversion.
using StoredBytes = std::array<uint8_t, 6>;
struct SampleModel {
    StoredBytes from, to;  // The two ends, read to 64 bits and stored.
    std::array<StoredBytes, 500> sine, cosine;
};
// The tables for the range between two decimal texts (mpfr_strtofr's
// grammar); nullopt when an end does not fit the stored format.
std::optional<SampleModel> ModelSamples(const char* from, const char* to);

}  // namespace reference
