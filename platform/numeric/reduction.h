// Argument reduction for sine and cosine: |x| less the nearest multiple of
// pi/2, and which multiple, in fixed point at N words however large x is.
//
// x = m x 2^e (m a 64-bit integer) is reduced exactly: x x 2/pi modulo 4 takes
// from the bits of 2/pi only the window whose product with m reaches the two
// integer bits that matter and the fraction below them (the higher bits give
// multiples of 4, the lower ones less than the precision kept). The fraction g,
// folded to |g| <= 1/2, gives r = g x pi/2 in [-pi/4, pi/4] and the quadrant.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/numeric/fixed_point.h"

// |x| reduced at N words, what sine and cosine share: |r| = u x 2^-t with
// 1/2 <= u < 1, and r's quadrant and sign.
template <int N>
struct Reduced {
    Fraction<N> u{};
    int t = 0;
    int quadrant = 0;
    bool r_negative = false;
    // The leading zero bits s of g, 0 where r is x itself: g's own error, below
    // 2^-(64 N + 63), is 2^(s - 63) units of u's last bit.
    int cancelled_bits = 0;
};

// |x| = `significand` x 2^(`exponent` - 63), its leading bit set, at least
// 2^-33; nullopt when g is zero at this width.
template <int N>
std::optional<Reduced<N>> Reduce(uint64_t significand, int exponent);

// The widths sine and cosine run at.
extern template std::optional<Reduced<2>> Reduce(uint64_t, int);
extern template std::optional<Reduced<4>> Reduce(uint64_t, int);
extern template std::optional<Reduced<8>> Reduce(uint64_t, int);
extern template std::optional<Reduced<16>> Reduce(uint64_t, int);
