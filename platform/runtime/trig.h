// Sine and cosine at one fixed working width, for the tests of the wider
// reruns that the correctly rounded Sine and Cosine (runtime.h) fall back on.
#pragma once

#include <optional>

#include "platform/runtime/extended.h"

enum class Function { Sine, Cosine };

// The correctly rounded result computed with `words` 64-bit words (2, 4, 8 or
// 16), or nullopt where that width cannot settle the rounding.
std::optional<Extended> SineOrCosineAtWidth(Function, Extended radians, int words);
