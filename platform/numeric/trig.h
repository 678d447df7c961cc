// Sine and cosine, correctly rounded.
#pragma once

#include <optional>

#include "platform/numeric/extended.h"

// Any finite argument: the nearest extended value to the exact sine or cosine
// (0 and 1 at 0).
Extended Sine(Extended radians);
Extended Cosine(Extended radians);

// Both at once, the same values: the argument is reduced once for the two.
struct SineCosine {
    Extended sine;
    Extended cosine;
};
SineCosine SineAndCosine(Extended radians);

// One fixed working width, for the tests of the wider reruns that Sine and
// Cosine fall back on.
enum class Function { Sine, Cosine };

// The correctly rounded result computed with `words` 64-bit words (2, 4, 8 or
// 16; any other is a bug and stops), or nullopt where that width cannot settle
// the rounding.
std::optional<Extended> SineOrCosineAtWidth(Function, Extended radians, int words);
