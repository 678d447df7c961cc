// Fixed point in 64-bit words, the arithmetic sine and cosine run in. A
// Fraction<N> is a value in [0, 1) held in N words. Every operation is exact
// but Multiply (below the exact product by less than 2N units of the last
// bit), DividedBy and ShiftRight, which truncate. All of them also run at
// compile time, where the series' constants and the split's table are made.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/numeric/uint128.h"

// The sum of words[i] x 2^(64 (i - N)), least significant first.
template <int N>
using Fraction = std::array<uint64_t, N>;

template <int N>
constexpr bool IsZero(const Fraction<N>&);
// a x b, truncated to N words; of a, only the lowest `Used` words may be nonzero.
template <int N, int Used = N>
constexpr Fraction<N> Multiply(const Fraction<N>& a, const Fraction<N>& b);
template <int N>
constexpr Fraction<N> Subtract(const Fraction<N>& a, const Fraction<N>& b);  // a >= b.
template <int N>
constexpr Fraction<N> Add(const Fraction<N>& a, const Fraction<N>& b);  // a + b < 1.
template <int N>
constexpr Fraction<N> Negate(const Fraction<N>& a);  // 1 - a, for a > 0.
template <int N>
constexpr Fraction<N> DividedBy(const Fraction<N>& a, uint64_t divisor);  // Rounded down.

// Shifts. Right drops the bits shifted out; left loses none.
template <int N>
constexpr Fraction<N> ShiftRight(const Fraction<N>& a, int bits);
template <int N>
constexpr Fraction<N> ShiftLeft(const Fraction<N>& a, int bits);  // 0 <= bits < 64.
template <int N>
constexpr Fraction<N> ShiftLeftOnce(const Fraction<N>& a);  // Top bit clear.
// Bits [position, position + 64 Count) of a little-endian word array, as Count
// words; zeros beyond the array.
template <int Count, size_t Size>
constexpr std::array<uint64_t, Count> WordsAt(const std::array<uint64_t, Size>& words,
                                              int position);

// Definitions.

template <int N>
constexpr bool IsZero(const Fraction<N>& a)
{
    for (uint64_t word : a) {
        if (word) return false;
    }
    return true;
}

// a x b to N words, truncated: the full product's columns (word weights) are
// summed from column N - 1 up, and of column N - 1 only the products' high
// words count. What is left out lies below the result's last bit, so the
// result is the exact product, rounded down, less what is dropped: the N low
// words of column N - 1 (each below one unit of the result's last bit) and the
// columns below it (below N - 1 units, and a tiny fraction of one, in all). So
// it is below the exact product by less than 2N units of its last bit.
// Of a's words only the lowest `Used` may be nonzero: the products of the
// others are zero and are not formed.
template <int N, int Used>
constexpr Fraction<N> Multiply(const Fraction<N>& a, const Fraction<N>& b)
{
    Fraction<N> product{};
    UInt128 sum = 0;  // The column being summed, less overflow x 2^128.
    uint64_t overflow = 0;
    for (int i = 0; i < Used; ++i) {
        sum = sum + static_cast<uint64_t>((UInt128{a[i]} * b[N - 1 - i]) >> 64);
    }
    for (int column = N; column < 2 * N; ++column) {
        for (int i = column - N + 1; i < Used; ++i) {
            const UInt128 partial = UInt128{a[i]} * b[column - i];
            sum = sum + partial;
            overflow += sum < partial;
        }
        product[column - N] = static_cast<uint64_t>(sum);
        sum = (sum >> 64) | (UInt128{overflow} << 64);
        overflow = 0;
    }
    return product;
}

template <int N>
constexpr Fraction<N> Subtract(const Fraction<N>& a, const Fraction<N>& b)
{
    Fraction<N> difference{};
    uint64_t borrow = 0;
    for (int i = 0; i < N; ++i) {
        const uint64_t d = a[i] - b[i];
        const uint64_t next_borrow = (a[i] < b[i]) | (d < borrow);
        difference[i] = d - borrow;
        borrow = next_borrow;
    }
    return difference;
}

template <int N>
constexpr Fraction<N> Add(const Fraction<N>& a, const Fraction<N>& b)
{
    Fraction<N> sum{};
    uint64_t carry = 0;
    for (int i = 0; i < N; ++i) {
        const uint64_t s = a[i] + b[i];
        const uint64_t next_carry = (s < a[i]) | (s + carry < s);
        sum[i] = s + carry;
        carry = next_carry;
    }
    return sum;
}

template <int N>
constexpr Fraction<N> Negate(const Fraction<N>& a)
{
    return Subtract<N>(Fraction<N>{}, a);
}

template <int N>
constexpr Fraction<N> ShiftRight(const Fraction<N>& a, int bits)
{
    Fraction<N> shifted{};
    const int words = bits / 64;
    const int rest = bits % 64;
    for (int i = 0; i + words < N; ++i) {
        uint64_t word = a[i + words] >> rest;
        if (rest && i + words + 1 < N) word |= a[i + words + 1] << (64 - rest);
        shifted[i] = word;
    }
    return shifted;
}

template <int N>
constexpr Fraction<N> ShiftLeft(const Fraction<N>& a, int bits)
{
    if (bits == 0) return a;
    Fraction<N> shifted{};
    for (int i = N - 1; i >= 0; --i) {
        shifted[i] = (a[i] << bits) | (i > 0 ? a[i - 1] >> (64 - bits) : 0);
    }
    return shifted;
}

template <int N>
constexpr Fraction<N> ShiftLeftOnce(const Fraction<N>& a)
{
    Fraction<N> shifted{};
    for (int i = N - 1; i >= 0; --i) shifted[i] = (a[i] << 1) | (i > 0 ? a[i - 1] >> 63 : 0);
    return shifted;
}

template <int Count, size_t Size>
constexpr std::array<uint64_t, Count> WordsAt(const std::array<uint64_t, Size>& words, int position)
{
    const auto word = [&](int index) -> uint64_t {
        return index >= 0 && index < static_cast<int>(Size) ? words[index] : 0;
    };
    const int index = position >= 0 ? position / 64 : -((63 - position) / 64);
    const int rest = position - 64 * index;
    std::array<uint64_t, Count> result{};
    for (int i = 0; i < Count; ++i) {
        result[i] = rest == 0 ? word(index + i)
                              : (word(index + i) >> rest) | (word(index + i + 1) << (64 - rest));
    }
    return result;
}

template <int N>
constexpr Fraction<N> DividedBy(const Fraction<N>& a, uint64_t divisor)
{
    Fraction<N> quotient{};
    UInt128 remainder = 0;
    for (int i = N - 1; i >= 0; --i) {
        const UInt128 current = (remainder << 64) | a[i];
        quotient[i] = static_cast<uint64_t>(current / divisor);
        remainder = current % divisor;
    }
    return quotient;
}
