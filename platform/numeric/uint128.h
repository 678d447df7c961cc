// 128-bit unsigned integers for the numeric core's exact arithmetic.
//
// GCC and Clang give `unsigned __int128` on 64-bit targets and on no 32-bit
// one. TwoWordUInt128 is the same arithmetic in two 64-bit words, for the
// targets without it (or everywhere, with SINKOS_PORTABLE_INT128 defined).
// It has what the core uses: wrapping +, -, *, shifts, bitwise operations,
// comparisons, and division by a 64-bit divisor.
#pragma once

#include <bit>
#include <compare>
#include <cstdint>
#include <type_traits>

class TwoWordUInt128 {
  public:
    constexpr TwoWordUInt128() = default;
    constexpr TwoWordUInt128(uint64_t low)  // NOLINT: widens as the built-in type does.
        : low_(low)
    {
    }
    static constexpr TwoWordUInt128 FromWords(uint64_t high, uint64_t low)
    {
        TwoWordUInt128 x;
        x.high_ = high;
        x.low_ = low;
        return x;
    }
    constexpr uint64_t High() const { return high_; }
    constexpr uint64_t Low() const { return low_; }
    // The low 64 bits, as a cast of the built-in type gives them.
    explicit constexpr operator uint64_t() const { return low_; }

    friend constexpr TwoWordUInt128 operator+(TwoWordUInt128 a, TwoWordUInt128 b)
    {
        const uint64_t low = a.low_ + b.low_;
        return FromWords(a.high_ + b.high_ + (low < a.low_), low);
    }
    friend constexpr TwoWordUInt128 operator-(TwoWordUInt128 a, TwoWordUInt128 b)
    {
        return FromWords(a.high_ - b.high_ - (a.low_ < b.low_), a.low_ - b.low_);
    }
    friend constexpr TwoWordUInt128 operator*(TwoWordUInt128 a, TwoWordUInt128 b)
    {
        // The full product of the low words, then the cross terms' low halves.
        TwoWordUInt128 product = MultiplyWords(a.low_, b.low_);
        product.high_ += a.high_ * b.low_ + a.low_ * b.high_;
        return product;
    }
    // Quotient and remainder by a 64-bit divisor (not zero).
    friend constexpr TwoWordUInt128 operator/(TwoWordUInt128 a, uint64_t divisor)
    {
        const Division division = Divide(a, divisor);
        return FromWords(division.high, division.low);
    }
    friend constexpr TwoWordUInt128 operator%(TwoWordUInt128 a, uint64_t divisor)
    {
        return Divide(a, divisor).remainder;
    }

    friend constexpr TwoWordUInt128 operator<<(TwoWordUInt128 a, int shift)  // 0 <= shift < 128.
    {
        if (shift == 0) return a;
        if (shift >= 64) return FromWords(a.low_ << (shift - 64), 0);
        return FromWords((a.high_ << shift) | (a.low_ >> (64 - shift)), a.low_ << shift);
    }
    friend constexpr TwoWordUInt128 operator>>(TwoWordUInt128 a, int shift)  // 0 <= shift < 128.
    {
        if (shift == 0) return a;
        if (shift >= 64) return FromWords(0, a.high_ >> (shift - 64));
        return FromWords(a.high_ >> shift, (a.low_ >> shift) | (a.high_ << (64 - shift)));
    }
    friend constexpr TwoWordUInt128 operator|(TwoWordUInt128 a, TwoWordUInt128 b)
    {
        return FromWords(a.high_ | b.high_, a.low_ | b.low_);
    }
    friend constexpr TwoWordUInt128 operator&(TwoWordUInt128 a, TwoWordUInt128 b)
    {
        return FromWords(a.high_ & b.high_, a.low_ & b.low_);
    }
    constexpr TwoWordUInt128& operator|=(TwoWordUInt128 other) { return *this = *this | other; }
    constexpr TwoWordUInt128& operator<<=(int shift) { return *this = *this << shift; }

    friend constexpr bool operator==(TwoWordUInt128, TwoWordUInt128) = default;
    friend constexpr std::strong_ordering operator<=>(TwoWordUInt128 a, TwoWordUInt128 b)
    {
        if (a.high_ != b.high_) return a.high_ <=> b.high_;
        return a.low_ <=> b.low_;
    }

  private:
    struct Division {
        uint64_t high, low;  // The quotient.
        uint64_t remainder;
    };

    // a x b in full, from 32-bit halves: no wider type is needed.
    static constexpr TwoWordUInt128 MultiplyWords(uint64_t a, uint64_t b)
    {
        const uint64_t a_low = a & 0xFFFFFFFF, a_high = a >> 32;
        const uint64_t b_low = b & 0xFFFFFFFF, b_high = b >> 32;
        const uint64_t low_low = a_low * b_low;
        const uint64_t high_low = a_high * b_low;
        const uint64_t low_high = a_low * b_high;
        const uint64_t high_high = a_high * b_high;
        // The middle column: three 32-bit quantities, so no carry is lost.
        const uint64_t middle = (low_low >> 32) + (high_low & 0xFFFFFFFF) + (low_high & 0xFFFFFFFF);
        return FromWords(high_high + (high_low >> 32) + (low_high >> 32) + (middle >> 32),
                         (middle << 32) | (low_low & 0xFFFFFFFF));
    }

    // The high word's quotient directly, then the rest, whose high word is
    // below the divisor.
    static constexpr Division Divide(TwoWordUInt128 a, uint64_t divisor);

    uint64_t low_ = 0;
    uint64_t high_ = 0;
};

// The 64-bit quotient and the remainder of (high x 2^64 + low) / divisor,
// for high below the divisor (so the quotient fits).
struct WideQuotient {
    uint64_t quotient, remainder;
};

// Schoolbook long division in two 32-bit digits on the divisor shifted to its
// top bit (Knuth's algorithm D with two digits): each estimate from the
// divisor's top half is at most two too large and is corrected before it is
// used. Only 64-bit divisions, which every target has.
constexpr WideQuotient DivideWideInDigits(uint64_t high, uint64_t low, uint64_t divisor)
{
    constexpr uint64_t Half = uint64_t{1} << 32;
    const int shift = std::countl_zero(divisor);
    const uint64_t d = divisor << shift;
    const uint64_t d1 = d >> 32, d0 = d & 0xFFFFFFFF;
    const uint64_t n32 = shift ? (high << shift) | (low >> (64 - shift)) : high;
    const uint64_t n10 = low << shift;
    const uint64_t n1 = n10 >> 32, n0 = n10 & 0xFFFFFFFF;

    const auto digit = [&](uint64_t top, uint64_t next) {
        uint64_t q = top / d1;
        uint64_t r = top - q * d1;
        while (q >= Half || q * d0 > ((r << 32) | next)) {
            --q;
            r += d1;
            if (r >= Half) break;
        }
        return q;
    };
    const uint64_t q1 = digit(n32, n1);
    const uint64_t n21 = (n32 << 32) + n1 - q1 * d;  // Modulo 2^64: the true value fits.
    const uint64_t q0 = digit(n21, n0);
    return {(q1 << 32) | q0, ((n21 << 32) + n0 - q0 * d) >> shift};
}

// The same in one instruction where the machine divides 128 bits by 64
// (x86-64's divq, which faults only on a quotient that does not fit).
constexpr WideQuotient DivideWide(uint64_t high, uint64_t low, uint64_t divisor)
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (!std::is_constant_evaluated()) {
        uint64_t quotient, remainder;
        __asm__("divq %4" : "=a"(quotient), "=d"(remainder) : "a"(low), "d"(high), "rm"(divisor));
        return {quotient, remainder};
    }
#endif
    return DivideWideInDigits(high, low, divisor);
}

constexpr TwoWordUInt128::Division TwoWordUInt128::Divide(TwoWordUInt128 a, uint64_t divisor)
{
    const WideQuotient rest = DivideWide(a.high_ % divisor, a.low_, divisor);
    return {a.high_ / divisor, rest.quotient, rest.remainder};
}

#if defined(__SIZEOF_INT128__) && !defined(SINKOS_PORTABLE_INT128)
__extension__ typedef unsigned __int128 UInt128;
#else
using UInt128 = TwoWordUInt128;
#endif
