// The working precision: the 80-bit extended format, computed in software so
// that every machine gets the same bits.
//
// A value is a sign, a 15-bit biased exponent and a 64-bit significand with an
// explicit leading bit, laid out as the x87 keeps it: biased exponent 1..32766
// with the leading bit set is (significand / 2^63) x 2^(exponent - 16383);
// biased exponent 0 with the leading bit clear is a subnormal (significand /
// 2^63) x 2^-16382, or zero; 32767 is infinity (fraction zero) or NaN.
//
// Every operation gives the nearest value to the exact result, halfway cases to
// the even significand, with subnormal results rounded once at their own
// precision and overflow going to infinity: what the x87 does at 64-bit
// precision control.
#pragma once

#include <bit>
#include <compare>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>

#include "platform/numeric/uint128.h"

// What the core takes from the target: doubles convert through their bits.
static_assert(sizeof(double) == 8 && std::numeric_limits<double>::is_iec559,
              "the numeric core needs double to be IEEE 754 binary64");
static_assert(sizeof(int) >= 4, "the numeric core needs int of at least 32 bits");

class Extended {
  public:
    constexpr Extended() = default;  // +0.
    // Exact for every integer type.
    template <std::integral T>
    constexpr Extended(T value)  // NOLINT: integers convert as the language converts them.
    {
        if constexpr (std::is_signed_v<T>) {
            const bool negative = value < 0;
            const uint64_t magnitude = negative ? uint64_t{0} - static_cast<uint64_t>(value)
                                                : static_cast<uint64_t>(value);
            *this = FromMagnitude(negative, magnitude);
        } else {
            *this = FromMagnitude(false, static_cast<uint64_t>(value));
        }
    }
    // Exact: every double is an extended value.
    constexpr Extended(double value)  // NOLINT: as the language widens double.
    {
        const uint64_t bits = std::bit_cast<uint64_t>(value);
        const bool negative = bits >> 63;
        const int exponent = static_cast<int>((bits >> 52) & 0x7FF);
        const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
        if (exponent == 0x7FF) {
            *this = FromFields(negative, MaxBiased,
                               fraction ? QuietBit | (fraction << 11) | LeadingBit : LeadingBit);
        } else if (exponent == 0) {
            // Zero or a subnormal double: the fraction alone, times 2^-1074.
            if (fraction == 0) {
                *this = FromFields(negative, 0, 0);
            } else {
                const int shift = std::countl_zero(fraction);
                *this = FromFields(negative, Bias - 1074 + 63 - shift, fraction << shift);
            }
        } else {
            *this = FromFields(negative, exponent - 1023 + Bias, LeadingBit | (fraction << 11));
        }
    }
    // The host's long double differs between machines: never convert from it.
    Extended(long double) = delete;

    // The value with these bits: the sign in bit 15 of `sign_exponent` above
    // the biased exponent, and the significand.
    static constexpr Extended FromBits(uint16_t sign_exponent, uint64_t significand)
    {
        Extended x;
        x.sign_exponent_ = sign_exponent;
        x.significand_ = significand;
        return x;
    }
    // The value with these fields, `biased` in 0..MaxBiased: the one place the
    // sign and the exponent are packed into their word.
    static constexpr Extended FromFields(bool negative, int biased, uint64_t significand)
    {
        return FromBits(static_cast<uint16_t>((negative ? SignMask : 0) | biased), significand);
    }
    constexpr uint16_t SignExponent() const { return sign_exponent_; }  // Sign in bit 15.
    constexpr uint64_t Significand() const { return significand_; }

    // The fields, read back.
    friend constexpr bool SignBit(Extended x)  // Also for -0 and NaN.
    {
        return (x.sign_exponent_ & SignMask) != 0;
    }
    friend constexpr int BiasedExponent(Extended x)  // 0..MaxBiased.
    {
        return x.sign_exponent_ & ExponentMask;
    }

    static constexpr Extended Infinity() { return FromBits(MaxBiased, LeadingBit); }
    static constexpr Extended QuietNaN() { return FromBits(MaxBiased, LeadingBit | QuietBit); }
    static constexpr Extended Max() { return FromBits(MaxBiased - 1, ~uint64_t{0}); }
    static constexpr Extended MinNormal() { return FromBits(1, LeadingBit); }  // 2^-16382.
    static constexpr Extended DenormMin() { return FromBits(0, 1); }           // 2^-16445.

    static constexpr int Bias = 16383;
    static constexpr uint16_t MaxBiased = 0x7FFF;  // Infinities and NaNs.
    // The significand's explicit leading bit, set in every normal value.
    static constexpr uint64_t LeadingBit = uint64_t{1} << 63;

    constexpr Extended operator-() const
    {
        return FromBits(static_cast<uint16_t>(sign_exponent_ ^ SignMask), significand_);
    }
    constexpr Extended operator+() const { return *this; }

    friend Extended operator+(Extended, Extended);
    friend Extended operator-(Extended, Extended);
    friend Extended operator*(Extended, Extended);
    friend Extended operator/(Extended, Extended);
    Extended& operator+=(Extended other) { return *this = *this + other; }
    Extended& operator-=(Extended other) { return *this = *this - other; }
    Extended& operator*=(Extended other) { return *this = *this * other; }
    Extended& operator/=(Extended other) { return *this = *this / other; }

    // IEEE comparisons: NaN is unordered (every comparison but != is false),
    // and -0 equals +0.
    friend std::partial_ordering operator<=>(Extended, Extended);
    friend bool operator==(Extended a, Extended b) { return (a <=> b) == 0; }

  private:
    static constexpr uint16_t SignMask = 0x8000;
    static constexpr uint16_t ExponentMask = 0x7FFF;
    static constexpr uint64_t QuietBit = uint64_t{1} << 62;

    static constexpr Extended FromMagnitude(bool negative, uint64_t magnitude)
    {
        if (magnitude == 0) return FromFields(false, 0, 0);
        const int shift = std::countl_zero(magnitude);
        return FromFields(negative, Bias + 63 - shift, magnitude << shift);
    }

    uint64_t significand_ = 0;
    uint16_t sign_exponent_ = 0;
};

// Classification and exact operations on the bits.
constexpr bool IsNaN(Extended x)
{
    return BiasedExponent(x) == Extended::MaxBiased && (x.Significand() << 1) != 0;
}
constexpr bool IsFinite(Extended x)
{
    return BiasedExponent(x) != Extended::MaxBiased;
}
constexpr Extended Abs(Extended x)
{
    return Extended::FromFields(false, BiasedExponent(x), x.Significand());
}
// x times 2^exponent, rounded like any result (only subnormal results and
// overflow round).
Extended ScaleByPowerOfTwo(Extended x, int exponent);

// Nearest integer, halfway cases to even; nullopt outside 32 bits and for NaN.
std::optional<int32_t> NearestInt32(Extended);

// The nearest double, for tests and the traces of their failures (the program
// shows no value): doubles round twice below 2^-1022.
double ToDouble(Extended);

// Shared by the operations and the conversions: the nearest extended value to
// +-`significand` x 2^`exponent`, halfway cases to even, where `sticky` says the
// exact value lies strictly above that (by less than one unit of the lowest
// bit). With `sticky` set the significand holds at least 65 bits, so the flag
// stays below the rounding position; `significand` zero means the value zero.
Extended RoundToExtended(bool negative, UInt128 significand, int exponent, bool sticky);
