// The extended format's arithmetic on its bits.
//
// Each operation forms its exact result, or a 128-bit truncation of it with a
// sticky flag for whatever lies below, and rounds once in RoundToExtended.

#include "platform/numeric/extended.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>

namespace {

constexpr int MinNormalExponent = 1 - Extended::Bias;  // Of the leading bit: 2^-16382.

enum class Kind { Zero, Finite, Infinite, NaN };

// A finite value with its leading bit set and a biased exponent of 1 or more:
// what nearly every operand is. The operations take these straight from
// their bits and leave the rest (zeros, subnormals, infinities, NaNs) to the
// general path.
bool IsNormal(Extended x)
{
    const unsigned biased = static_cast<unsigned>(BiasedExponent(x));
    return biased - 1 < Extended::MaxBiased - 1 && (x.Significand() & Extended::LeadingBit);
}

// value = significand x 2^(exponent - 63), the leading bit set when Finite.
struct Unpacked {
    Kind kind;
    bool negative;
    int exponent;
    uint64_t significand;
};

Unpacked Unpack(Extended x)
{
    const bool negative = SignBit(x);
    const int biased = BiasedExponent(x);
    const uint64_t significand = x.Significand();
    if (biased == Extended::MaxBiased) {
        return {(significand << 1) ? Kind::NaN : Kind::Infinite, negative, 0, significand};
    }
    if (significand == 0) return {Kind::Zero, negative, 0, 0};
    // Subnormals (and the unnormals the format allows but nothing here makes)
    // are brought to a set leading bit.
    const int shift = std::countl_zero(significand);
    const int exponent = (biased == 0 ? MinNormalExponent : biased - Extended::Bias) - shift;
    return {Kind::Finite, negative, exponent, significand << shift};
}

Extended Zero(bool negative)
{
    return Extended::FromFields(negative, 0, 0);
}

Extended Infinity(bool negative)
{
    return Extended::FromFields(negative, Extended::MaxBiased, Extended::LeadingBit);
}

// The nearest value to +-(kept + rest / 2^64 + sticky) x 2^(biased - Bias -
// 63) with the leading bit of `kept` set, when `biased` is that of a normal
// value (1 to 32766): RoundToExtended's work without the normalising, for a
// result known to be normal before rounding.
Extended RoundNormal(bool negative, uint64_t kept, uint64_t rest, bool sticky, int biased)
{
    if (rest > Extended::LeadingBit || (rest == Extended::LeadingBit && (sticky || (kept & 1)))) {
        if (++kept == 0) {
            kept = Extended::LeadingBit;
            if (++biased == Extended::MaxBiased) return Infinity(negative);
        }
    }
    return Extended::FromFields(negative, biased, kept);
}

constexpr uint64_t HighWord(UInt128 x)
{
    return static_cast<uint64_t>(x >> 64);
}

int CountLeadingZeros(UInt128 x)
{
    const uint64_t high = HighWord(x);
    return high ? std::countl_zero(high) : 64 + std::countl_zero(static_cast<uint64_t>(x));
}

// b shifted right by `shift`, with any bit shifted out kept as the lowest bit.
UInt128 ShiftRightJamming(UInt128 b, int shift)
{
    if (shift == 0) return b;
    if (shift >= 128) return b != 0;
    const bool lost = (b << (128 - shift)) != 0;
    return (b >> shift) | UInt128{lost};
}

Extended AddMagnitudes(const Unpacked& a, const Unpacked& b, bool subtract)
{
    // a's magnitude is at least b's; both sit at bit 126 so a sum cannot overflow,
    // with 63 bits below the significand for the round and sticky bits.
    const UInt128 big = UInt128{a.significand} << 63;
    const UInt128 small = ShiftRightJamming(UInt128{b.significand} << 63, a.exponent - b.exponent);
    const UInt128 result = subtract ? big - small : big + small;
    if (result == 0) return Zero(false);  // x - x is +0 when rounding to nearest.
    return RoundToExtended(a.negative, result, a.exponent - 126, false);
}

Extended Add(Extended x, Extended y, bool negate_y)
{
    Unpacked a = Unpack(x);
    Unpacked b = Unpack(y);
    if (negate_y) b.negative = !b.negative;
    if (a.kind == Kind::NaN) return x;
    if (b.kind == Kind::NaN) return y;
    if (a.kind == Kind::Infinite) {
        if (b.kind == Kind::Infinite && a.negative != b.negative) return Extended::QuietNaN();
        return x;
    }
    if (b.kind == Kind::Infinite) return Infinity(b.negative);
    if (b.kind == Kind::Zero) {
        if (a.kind == Kind::Zero) return Zero(a.negative && b.negative);
        return x;
    }
    if (a.kind == Kind::Zero)
        return Extended::FromFields(b.negative, BiasedExponent(y), y.Significand());
    const bool a_larger =
        a.exponent > b.exponent || (a.exponent == b.exponent && a.significand >= b.significand);
    const bool subtract = a.negative != b.negative;
    return a_larger ? AddMagnitudes(a, b, subtract) : AddMagnitudes(b, a, subtract);
}

// The quotient of two significands with their leading bits set, in two 64-bit
// digits by long division, the dividend shifted up by `shift` (63 or 64) so
// that the first digit is in [2^63, 2^64); `sticky` when a remainder is left.
// Each digit's dividend has its high word below the divisor.
struct Quotient {
    uint64_t high, low;
    bool sticky;
    int shift;
};

Quotient DivideSignificands(uint64_t dividend, uint64_t divisor)
{
    const int shift = dividend >= divisor ? 63 : 64;
    const WideQuotient first = shift == 63 ? DivideWide(dividend >> 1, dividend << 63, divisor)
                                           : DivideWide(dividend, 0, divisor);
    const WideQuotient second = DivideWide(first.remainder, 0, divisor);
    return {first.quotient, second.quotient, second.remainder != 0, shift};
}

}  // namespace

Extended RoundToExtended(bool negative, UInt128 significand, int exponent, bool sticky)
{
    if (significand == 0) return Zero(negative);
    // Leading bit to bit 127: value = significand x 2^(exponent), leading bit
    // weight 2^(exponent + 127).
    const int normalise = CountLeadingZeros(significand);
    significand <<= normalise;
    exponent -= normalise;
    const int leading = exponent + 127;

    // The low word is dropped below the kept significand. A subnormal result,
    // whose lowest bit weighs 2^-16445, drops more: those bits are shifted out
    // first, into the lowest bit, which only says whether any were set.
    const bool normal = leading >= MinNormalExponent;
    if (!normal) significand = ShiftRightJamming(significand, MinNormalExponent - leading);
    uint64_t kept = static_cast<uint64_t>(significand >> 64);
    const uint64_t rest = static_cast<uint64_t>(significand);
    const bool above_half = rest > Extended::LeadingBit || (rest == Extended::LeadingBit && sticky);
    const bool at_half = rest == Extended::LeadingBit && !sticky;
    int biased = normal ? leading + Extended::Bias : 0;
    if (above_half || (at_half && (kept & 1))) {
        ++kept;
        if (kept == 0) {  // All ones carried out: the next power of two.
            kept = Extended::LeadingBit;
            ++biased;
        } else if (biased == 0 && (kept & Extended::LeadingBit)) {
            biased = 1;  // A subnormal rounded up to the smallest normal.
        }
    }
    if (biased >= Extended::MaxBiased) return Infinity(negative);
    return Extended::FromFields(negative, biased, kept);
}

Extended operator+(Extended x, Extended y)
{
    return Add(x, y, false);
}

Extended operator-(Extended x, Extended y)
{
    return Add(x, y, true);
}

namespace {

enum class Operation { Multiply, Divide };

// What x times y or x divided by y is when an operand is NaN, infinite or
// zero, from the operands unpacked; nullopt when both are finite and not
// zero, which leaves the significands' arithmetic. Dividing by y multiplies
// by 1/y, for which zero and infinity trade places, so one set of rules
// serves both: a NaN operand is the result, infinity times zero is NaN, and
// otherwise an infinite or a zero factor decides.
std::optional<Extended> SpecialResult(Operation operation, Extended x, Extended y,
                                      const Unpacked& a, const Unpacked& b)
{
    if (a.kind == Kind::NaN) return x;
    if (b.kind == Kind::NaN) return y;
    Kind factor = b.kind;  // Of y, or of 1/y.
    if (operation == Operation::Divide && factor != Kind::Finite)
        factor = factor == Kind::Zero ? Kind::Infinite : Kind::Zero;
    const bool negative = a.negative != b.negative;
    if (a.kind == Kind::Infinite || factor == Kind::Infinite) {
        if (a.kind == Kind::Zero || factor == Kind::Zero) return Extended::QuietNaN();
        return Infinity(negative);
    }
    if (a.kind == Kind::Zero || factor == Kind::Zero) return Zero(negative);
    return std::nullopt;
}

// The general paths, out of line so that the fast ones stay small.
[[gnu::noinline]] Extended Multiply(Extended x, Extended y)
{
    const Unpacked a = Unpack(x);
    const Unpacked b = Unpack(y);
    if (const auto special = SpecialResult(Operation::Multiply, x, y, a, b)) return *special;
    const bool negative = a.negative != b.negative;
    const UInt128 product = UInt128{a.significand} * b.significand;
    return RoundToExtended(negative, product, a.exponent + b.exponent - 126, false);
}

}  // namespace

Extended operator*(Extended x, Extended y)
{
    if (IsNormal(x) && IsNormal(y)) {
        // Two significands in [2^63, 2^64): the product's leading bit is bit
        // 127 or bit 126.
        const bool negative = SignBit(x) != SignBit(y);
        const UInt128 product = UInt128{x.Significand()} * y.Significand();
        const int top = static_cast<int>(HighWord(product) >> 63);
        const int biased = BiasedExponent(x) + BiasedExponent(y) - Extended::Bias + top;
        if (biased >= 1 && biased < Extended::MaxBiased) {
            const UInt128 lined = product << (1 - top);
            return RoundNormal(negative, HighWord(lined), static_cast<uint64_t>(lined), false,
                               biased);
        }
    }
    return Multiply(x, y);
}

namespace {

[[gnu::noinline]] Extended Divide(Extended x, Extended y)
{
    const Unpacked a = Unpack(x);
    const Unpacked b = Unpack(y);
    if (const auto special = SpecialResult(Operation::Divide, x, y, a, b)) return *special;
    const bool negative = a.negative != b.negative;
    const Quotient q = DivideSignificands(a.significand, b.significand);
    return RoundToExtended(negative, (UInt128{q.high} << 64) | q.low,
                           a.exponent - b.exponent - q.shift - 64, q.sticky);
}

}  // namespace

Extended operator/(Extended x, Extended y)
{
    if (IsNormal(x) && IsNormal(y)) {
        const Quotient q = DivideSignificands(x.Significand(), y.Significand());
        const int biased = BiasedExponent(x) - BiasedExponent(y) + Extended::Bias + 63 - q.shift;
        if (biased >= 1 && biased < Extended::MaxBiased)
            return RoundNormal(SignBit(x) != SignBit(y), q.high, q.low, q.sticky, biased);
    }
    return Divide(x, y);
}

std::partial_ordering operator<=>(Extended x, Extended y)
{
    if (IsNaN(x) || IsNaN(y)) return std::partial_ordering::unordered;
    // Magnitudes order as their biased exponent and significand read together;
    // zeros of either sign are equal.
    const auto magnitude = [](Extended v) -> UInt128 {
        if (v.Significand() == 0 && BiasedExponent(v) != Extended::MaxBiased) return 0;
        return (UInt128{static_cast<uint64_t>(BiasedExponent(v))} << 64) | v.Significand();
    };
    const UInt128 a = magnitude(x);
    const UInt128 b = magnitude(y);
    const bool a_negative = SignBit(x) && a != 0;
    const bool b_negative = SignBit(y) && b != 0;
    if (a_negative != b_negative) {
        return a_negative ? std::partial_ordering::less : std::partial_ordering::greater;
    }
    if (a == b) return std::partial_ordering::equivalent;
    return (a < b) != a_negative ? std::partial_ordering::less : std::partial_ordering::greater;
}

Extended ScaleByPowerOfTwo(Extended x, int exponent)
{
    const Unpacked a = Unpack(x);
    if (a.kind != Kind::Finite) return x;
    return RoundToExtended(a.negative, a.significand, a.exponent - 63 + exponent, false);
}

std::optional<int32_t> NearestInt32(Extended x)
{
    const int biased = BiasedExponent(x);
    if (IsNormal(x) && biased >= Extended::Bias && biased < Extended::Bias + 31) {
        // From 1 to below 2^31: the bits below the point, moved to the top
        // of a word, are compared with one half there.
        const int shift = 63 - (biased - Extended::Bias);  // 33..63
        uint64_t magnitude = x.Significand() >> shift;
        const uint64_t rest = x.Significand() << (64 - shift);
        if (rest > Extended::LeadingBit || (rest == Extended::LeadingBit && (magnitude & 1)))
            ++magnitude;
        if (SignBit(x)) return static_cast<int32_t>(-static_cast<int64_t>(magnitude));
        if (magnitude < uint64_t{1} << 31) return static_cast<int32_t>(magnitude);
        return std::nullopt;
    }
    const Unpacked a = Unpack(x);
    if (a.kind == Kind::NaN || a.kind == Kind::Infinite) return std::nullopt;
    if (a.kind == Kind::Zero || a.exponent < -1) return 0;  // Below one half.
    if (a.exponent >= 32) return std::nullopt;
    // The integer part and the bits below it; half of one unit is bit shift - 1.
    const int shift = 63 - a.exponent;  // 32..64
    uint64_t magnitude = shift == 64 ? 0 : a.significand >> shift;
    const uint64_t rest =
        shift == 64 ? a.significand : a.significand & ((uint64_t{1} << shift) - 1);
    const uint64_t half = uint64_t{1} << (shift - 1);
    if (rest > half || (rest == half && (magnitude & 1))) ++magnitude;
    if (a.negative) {
        if (magnitude > uint64_t{1} << 31) return std::nullopt;
        return static_cast<int32_t>(-static_cast<int64_t>(magnitude));
    }
    if (magnitude > (uint64_t{1} << 31) - 1) return std::nullopt;
    return static_cast<int32_t>(magnitude);
}

namespace {

// x * 2^e for x in [2^63, 2^64], as ldexp gives it (the program itself needs
// nothing else of libm, which would be loaded for it): steps by powers of two
// that stay exact, and a last one that rounds if the result is subnormal.
double DoubleTimesPowerOfTwo(double x, int e)
{
    const auto power = [](int k) {  // 2^k, k in the normal range.
        return std::bit_cast<double>(static_cast<uint64_t>(k + 1023) << 52);
    };
    for (; e > 1023; e -= 1023) x *= power(1023);  // Infinite once too large.
    if (e < -1022) {
        x *= power(-1022);  // Still normal: exact.
        // Below 2^-1980 now, beyond what any subnormal holds: rounds to zero.
        e = std::max(e + 1022, -1022);
    }
    // Stored, so that it is rounded to a double where the FPU keeps more
    // range and precision (the x87), as ldexp's result is.
    const volatile double result = x * power(e);
    return result;
}

}  // namespace

double ToDouble(Extended x)
{
    const Unpacked a = Unpack(x);
    switch (a.kind) {
        case Kind::NaN:
            return std::nan("");
        case Kind::Infinite:
            return a.negative ? -HUGE_VAL : HUGE_VAL;
        case Kind::Zero:
            return a.negative ? -0.0 : 0.0;
        case Kind::Finite:
            break;
    }
    // The conversion from 64 bits rounds to nearest; scaling is exact unless the
    // double is subnormal or overflows.
    const double magnitude =
        DoubleTimesPowerOfTwo(static_cast<double>(a.significand), a.exponent - 63);
    return a.negative ? -magnitude : magnitude;
}
