// Reals: the six-byte stored format, sine, cosine and rounding to an integer.
//
// Stored layout (six bytes): byte 0 the exponent e, bias 129, e = 0 the value
// zero; bytes 1..5 a 40-bit little-endian word whose bits 0..38 are the
// fraction f and bit 39 the sign. The value is (1 + f / 2^39) x 2^(e - 129),
// so magnitudes run from 2^-128 (e = 1, f = 0) to (2 - 2^-39) x 2^126 (e = 255,
// f all ones).
//
// Working precision is the x87 extended format: a 64-bit significand with an
// explicit leading bit. Storing keeps the top 40 bits of it.

#include <cmath>
#include <limits>

#include "platform/runtime/runtime.h"

namespace {

constexpr int ExponentBias = 129;
constexpr int FractionBits = 39;
constexpr int DroppedBits = 64 - 1 - FractionBits;  // Significand bits that storing drops.
constexpr uint64_t FractionMask = (uint64_t{1} << FractionBits) - 1;
constexpr uint64_t SignBit = uint64_t{1} << FractionBits;

}  // namespace

Extended Widen(SixByteReal real)
{
    const int exponent = real.bytes[0];
    if (exponent == 0) return 0;
    uint64_t word = 0;
    for (int i = 5; i >= 1; --i) word = (word << 8) | real.bytes[i];
    const uint64_t significand = (uint64_t{1} << FractionBits) | (word & FractionMask);
    // 40 significant bits fit the 64 of the working precision: ldexpl is exact.
    const Extended magnitude =
        std::ldexp(static_cast<Extended>(significand), exponent - ExponentBias - FractionBits);
    return (word & SignBit) ? -magnitude : magnitude;
}

std::optional<SixByteReal> TryStore(Extended value)
{
    if (!std::isfinite(value)) return std::nullopt;
    SixByteReal real{};
    const Extended magnitude = std::fabs(value);
    // Decided on the unrounded value: one just below 2^-128 stores zero even
    // though rounding would lift it to the smallest magnitude.
    if (magnitude < std::ldexp(Extended{1}, 1 - ExponentBias)) return real;

    int binary_exponent = 0;  // magnitude = m x 2^binary_exponent, 0.5 <= m < 1.
    const Extended m = std::frexp(magnitude, &binary_exponent);
    const uint64_t significand = static_cast<uint64_t>(std::ldexp(m, 64));  // Exact, top bit set.
    int exponent = binary_exponent - 1 + ExponentBias;

    // To nearest, halfway cases away from zero: the first dropped bit decides.
    // All ones round up to 2^40, which carries into the exponent.
    uint64_t kept = (significand >> DroppedBits) + ((significand >> (DroppedBits - 1)) & 1);
    if (kept >> (FractionBits + 1)) {
        kept >>= 1;
        ++exponent;
    }
    if (exponent > 255) return std::nullopt;

    uint64_t word = kept & FractionMask;
    if (std::signbit(value)) word |= SignBit;
    real.bytes[0] = static_cast<uint8_t>(exponent);
    for (int i = 1; i <= 5; ++i) {
        real.bytes[i] = static_cast<uint8_t>(word);
        word >>= 8;
    }
    return real;
}

SixByteReal Store(Extended value, Site where)
{
    const std::optional<SixByteReal> real = TryStore(value);
    if (!real) RunError(205, where);
    return *real;
}

// glibc's sinl and cosl reduce any finite argument exactly (Payne-Hanek), so
// huge angles give the sine of the argument as it stands, not of noise.
Extended Sine(Extended radians)
{
    return std::sin(radians);
}
Extended Cosine(Extended radians)
{
    return std::cos(radians);
}

int32_t RoundToInt32(Extended value, Site where)
{
    // nearbyint rounds in the current mode; the program never leaves the
    // default, to nearest with ties to even.
    const Extended rounded = std::nearbyint(value);
    // The comparisons are false for NaN, which therefore stops too.
    if (!(rounded >= std::numeric_limits<int32_t>::min() &&
          rounded <= std::numeric_limits<int32_t>::max())) {
        RunError(201, where);
    }
    return static_cast<int32_t>(rounded);
}
