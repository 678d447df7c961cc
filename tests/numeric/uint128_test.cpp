// The two-word 128-bit integer: chosen carries and borrows everywhere, and the
// compiler's own 128-bit type as the reference where there is one.

#include "platform/numeric/uint128.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

namespace {

using W = TwoWordUInt128;

constexpr uint64_t Ones = ~uint64_t{0};
constexpr uint64_t Top = uint64_t{1} << 63;

// Both sides are compared as text, so a failed check prints the two words in hexadecimal. Each
// word is padded to 16 digits, which makes equal text mean equal values; with the colon and the
// terminating null that takes 34 of the 40 bytes.
std::string Hex(W x)
{
    char text[40];
    std::snprintf(text, sizeof text, "%016llX:%016llX", static_cast<unsigned long long>(x.High()),
                  static_cast<unsigned long long>(x.Low()));
    return text;
}

W Words(uint64_t high, uint64_t low)
{
    return W::FromWords(high, low);
}

TEST(TwoWordUInt128, CarriesAndBorrowsAcrossTheWords)
{
    struct Case {
        const char* why;
        W result, expected;
    };
    // The results are computed while this array is built, before the loop checks them. In the
    // middle-column row, (2^64 - 1) * (2^33 - 1) = 2^97 - 2^64 - 2^33 + 1, which splits into the
    // high word 2^33 - 2 and the low word 2^64 - 2^33 + 1. In the 65th-bit row, with d = Ones, the
    // dividend (d - 1) * 2^64 + d equals d * d + (d - 1), so the quotient is d and the remainder d
    // - 1.
    const Case cases[] = {
        {"a carry out of the low word", W{Ones} + W{1}, Words(1, 0)},
        {"a carry out of the top wraps", Words(Ones, Ones) + W{1}, W{0}},
        {"a borrow from the high word", Words(1, 0) - W{1}, W{Ones}},
        {"a borrow past the top wraps", W{0} - W{1}, Words(Ones, Ones)},
        {"the largest 64-bit square", W{Ones} * W{Ones}, Words(Ones - 1, 1)},
        {"the middle column's carries", W{0xFFFFFFFF'FFFFFFFF} * W{0x00000001'FFFFFFFF},
         Words(0x1'FFFFFFFE, 0xFFFFFFFE'00000001)},
        {"high words multiply modulo 2^128", Words(3, 5) * Words(7, 11), Words(3 * 11 + 5 * 7, 55)},
        {"shift by nothing", Words(Top, 1) << 0, Words(Top, 1)},
        {"shift left across the words", Words(0, Top | 1) << 1, Words(1, 2)},
        {"shift left by a whole word", Words(7, 9) << 64, Words(9, 0)},
        {"shift left to the top bit", W{1} << 127, Words(Top, 0)},
        {"shift right across the words", Words(1, 2) >> 1, Words(0, Top | 1)},
        {"shift right by a whole word", Words(7, 9) >> 64, W{7}},
        {"shift right from the top bit", Words(Top, 0) >> 127, W{1}},
        {"or and and", (Words(12, 3) | Words(3, 12)) & Words(5, Ones), Words(5, 15)},
        {"a quotient wider than a word", Words(Ones, Ones) / Ones, Words(1, 1)},
        {"a remainder of the high word carried down", Words(5, 0) / 3,
         Words(1, 0xAAAAAAAAAAAAAAAA)},
        {"a remainder with its 65th bit set", Words(Ones - 1, Ones) / Ones, W{Ones}},
        {"the remainder", Words(Ones - 1, Ones) % Ones, W{Ones - 1}},
        {"a power of two", Words(Top - 1, Ones) / Top, W{Ones}},
        {"by one", Words(9, 8) / 1, Words(9, 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(Hex(c.result), Hex(c.expected));
    }
    // The high word decides even where the low words are ordered the other way; the low word
    // counts only when the high words are equal.
    EXPECT_LT(Words(0, Ones), Words(1, 0));
    EXPECT_GT(Words(1, 0), Words(0, Ones));
    EXPECT_LT(Words(1, 1), Words(1, 2));
    // The conversion keeps the low word and drops the high one.
    EXPECT_EQ(static_cast<uint64_t>(Words(5, 6)), 6u);
}

#ifdef __SIZEOF_INT128__
// The __extension__ mark keeps pedantic builds from warning about the non-standard type.
__extension__ typedef unsigned __int128 Native;

W FromNative(Native x)
{
    return Words(static_cast<uint64_t>(x >> 64), static_cast<uint64_t>(x));
}

// Every operation on operands with all-ones, all-zero, single-bit and random
// words, against the compiler's type.
TEST(TwoWordUInt128, MatchesTheCompilersTypeOnRandomOperands)
{
    // The fixed seed makes the generator give the same sequence on every run, so a failure can be
    // repeated.
    std::mt19937_64 random(128);
    // Uniform words alone would hardly ever hit the carry and borrow edges, so two draws in three
    // pick a special shape: zero, all ones, one bit, or a value of random length.
    const auto word = [&]() -> uint64_t {
        switch (random() % 6) {
            case 0:
                return 0;
            case 1:
                return Ones;
            case 2:
                return uint64_t{1} << (random() % 64);
            case 3:
                return random() >> (random() % 64);
            default:
                return random();
        }
    };
    for (int i = 0; i < 200000; ++i) {
        // The word is widened before the shift, since shifting a 64-bit value by 64 is undefined.
        const Native a = (Native{word()} << 64) | word();
        const Native b = (Native{word()} << 64) | word();
        uint64_t divisor = word();
        // Zero comes up in at least one draw in six, and the reference division by it would be
        // undefined.
        if (divisor == 0) divisor = 1;
        // The range 0 to 127 covers the zero shift and shifts of a whole word or more; 128 would
        // be undefined for the native type.
        const int shift = static_cast<int>(random() % 128);
        const W x = FromNative(a);
        const W y = FromNative(b);
        SCOPED_TRACE(Hex(x) + " and " + Hex(y));
        ASSERT_EQ(Hex(x + y), Hex(FromNative(a + b)));
        ASSERT_EQ(Hex(x - y), Hex(FromNative(a - b)));
        ASSERT_EQ(Hex(x * y), Hex(FromNative(a * b)));
        ASSERT_EQ(Hex(x / divisor), Hex(FromNative(a / divisor))) << "divisor " << divisor;
        ASSERT_EQ(Hex(x % divisor), Hex(FromNative(a % divisor))) << "divisor " << divisor;
        // The long division the machines without a wide divide take, here too.
        const WideQuotient digits = DivideWideInDigits(x.High() % divisor, x.Low(), divisor);
        // The high word is already reduced below the divisor, so the quotient is less than 2^64
        // and the cast below loses nothing.
        const Native rest = (Native{x.High() % divisor} << 64) | x.Low();
        ASSERT_EQ(digits.quotient, static_cast<uint64_t>(rest / divisor)) << "divisor " << divisor;
        ASSERT_EQ(digits.remainder, static_cast<uint64_t>(rest % divisor)) << "divisor " << divisor;
        ASSERT_EQ(Hex(x << shift), Hex(FromNative(a << shift))) << "shift " << shift;
        ASSERT_EQ(Hex(x >> shift), Hex(FromNative(a >> shift))) << "shift " << shift;
        ASSERT_EQ(Hex(x | y), Hex(FromNative(a | b)));
        ASSERT_EQ(Hex(x & y), Hex(FromNative(a & b)));
        ASSERT_EQ(x < y, a < b);
        // Equal operands do occur: two words are both zero or both all ones at least once in 18
        // draws, so both pairs match about once in 324 rounds.
        ASSERT_EQ(x == y, a == b);
    }
}
#endif

}  // namespace
