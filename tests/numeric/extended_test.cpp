// The extended format's arithmetic: hard cases by hand, and the x87 itself as
// the reference on machines that have one.

#include "platform/numeric/extended.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>

namespace {

std::string Hex(Extended x)
{
    char text[48];
    std::snprintf(text, sizeof text, "%04X:%016llX", x.SignExponent(),
                  static_cast<unsigned long long>(x.Significand()));
    return text;
}

constexpr Extended Bits(uint16_t sign_exponent, uint64_t significand)
{
    return Extended::FromBits(sign_exponent, significand);
}

constexpr uint16_t Bias = Extended::Bias;
constexpr uint64_t Lead = uint64_t{1} << 63;
constexpr uint64_t Ones = ~uint64_t{0};
const Extended One = Bits(Bias, Lead);
const Extended Max = Extended::Max();
const Extended Tiny = Extended::DenormMin();
const Extended MinNormal = Extended::MinNormal();
const Extended NaN = Extended::QuietNaN();
const Extended Infinity = Extended::Infinity();

enum class Op { Add, Subtract, Multiply, Divide };

Extended Apply(Op op, Extended a, Extended b)
{
    switch (op) {
        case Op::Add:
            return a + b;
        case Op::Subtract:
            return a - b;
        case Op::Multiply:
            return a * b;
        case Op::Divide:
            return a / b;
    }
    return NaN;
}

TEST(Extended, RoundsHardCasesToNearestEven)
{
    struct Case {
        const char* why;
        Op op;
        Extended a, b, result;
    };
    const Case cases[] = {
        {"tie to even stays", Op::Add, One, Bits(Bias - 64, Lead), One},
        {"tie to even goes up", Op::Add, Bits(Bias, Lead | 1), Bits(Bias - 64, Lead),
         Bits(Bias, Lead | 2)},
        {"just above a tie", Op::Add, One, Bits(Bias - 64, Lead | 1), Bits(Bias, Lead | 1)},
        {"a far smaller subtrahend only nudges", Op::Subtract, One, Bits(Bias - 200, Lead), One},
        {"carry into the exponent", Op::Add, Bits(Bias, Ones), Bits(Bias - 64, Lead),
         Bits(Bias + 1, Lead)},
        {"exact cancellation leaves one bit", Op::Subtract, One, Bits(Bias - 1, Ones),
         Bits(Bias - 64, Lead)},
        {"below 1 a tie rounds to 1", Op::Subtract, One, Bits(Bias - 65, Lead), One},
        {"just past that tie goes below 1", Op::Subtract, One, Bits(Bias - 65, Lead | 1),
         Bits(Bias - 1, Ones)},
        {"x - x is +0", Op::Subtract, Bits(Bias + 5, 0x9234567890ABCDEF),
         Bits(Bias + 5, 0x9234567890ABCDEF), 0},
        {"-0 + -0 is -0", Op::Add, -Extended(0), -Extended(0), -Extended(0)},
        {"+0 + -0 is +0", Op::Add, 0, -Extended(0), 0},
        {"(1 + 2^-32)^2: a tie kept even", Op::Multiply, Bits(Bias, Lead | (Lead >> 32)),
         Bits(Bias, Lead | (Lead >> 32)), Bits(Bias, Lead | (Lead >> 31))},
        {"a product just past a tie", Op::Multiply, Bits(Bias, Lead | (Lead >> 32)),
         Bits(Bias, Lead | (Lead >> 32) | 1), Bits(Bias, Lead | (Lead >> 31) | 2)},
        {"-1 x 0 is -0", Op::Multiply, -1, 0, -Extended(0)},
        {"1/3 rounds up", Op::Divide, 1, 3, Bits(Bias - 2, 0xAAAAAAAAAAAAAAAB)},
        {"2/3 rounds up", Op::Divide, 2, 3, Bits(Bias - 1, 0xAAAAAAAAAAAAAAAB)},
        {"exact quotient", Op::Divide, 360, 500, Bits(Bias - 1, 0xB851EB851EB851EC)},
        // Overflow.
        {"largest doubled", Op::Multiply, Max, 2, Infinity},
        {"largest plus half its unit: a tie above an odd significand", Op::Add, Max,
         Bits(Bias + 16319, Lead), Infinity},
        {"largest plus a quarter unit", Op::Add, Max, Bits(Bias + 16318, Lead), Max},
        {"negative overflow", Op::Multiply, -Max, Max, -Infinity},
        // Subnormals.
        {"smallest normal less the smallest subnormal", Op::Subtract, MinNormal, Tiny,
         Bits(0, Ones >> 1)},
        {"subnormals add exactly into the normals", Op::Add, Bits(0, Ones >> 1), Tiny, MinNormal},
        {"half the smallest subnormal: a tie to zero", Op::Divide, Tiny, 2, 0},
        {"three quarters of it rounds up", Op::Multiply, Tiny, 0.75, Tiny},
        {"one and a half of it: a tie to two", Op::Multiply, Tiny, 1.5, Bits(0, 2)},
        {"two and a half of it: a tie to two", Op::Multiply, Bits(0, 5), 0.5, Bits(0, 2)},
        {"rounding up to the smallest normal", Op::Multiply, MinNormal, Bits(Bias - 1, Ones),
         MinNormal},
        {"subnormal quotient", Op::Divide, 1, Max, Bits(0, Lead >> 2)},
        {"negative underflow keeps the sign", Op::Multiply, -Tiny, Tiny, -Extended(0)},
        // Infinities and NaN.
        {"infinity less infinity", Op::Subtract, Infinity, Infinity, NaN},
        {"zero times infinity", Op::Multiply, 0, Infinity, NaN},
        {"one over zero", Op::Divide, 1, 0, Infinity},
        {"minus one over zero", Op::Divide, -1, 0, -Infinity},
        {"zero over zero", Op::Divide, 0, 0, NaN},
        {"one over infinity", Op::Divide, 1, -Infinity, -Extended(0)},
        // Dividing shares multiplying's rules with zero and infinity trading places.
        {"infinity over infinity", Op::Divide, Infinity, Infinity, NaN},
        {"infinity over zero", Op::Divide, -Infinity, 0, -Infinity},
        {"zero over infinity", Op::Divide, 0, Infinity, 0},
        {"infinity times a finite value", Op::Multiply, Infinity, -2, -Infinity},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const Extended result = Apply(c.op, c.a, c.b);
        if (IsNaN(c.result)) {
            EXPECT_TRUE(IsNaN(result)) << Hex(result);
        } else {
            EXPECT_EQ(Hex(result), Hex(c.result));
        }
    }
}

TEST(Extended, ComparesAsNumbers)
{
    struct Case {
        Extended a, b;
        bool less, equal;
    };
    const Case cases[] = {
        {0, -Extended(0), false, true},  // the zeros are equal
        {Tiny, MinNormal, true, false}, {-MinNormal, -Tiny, true, false},
        {-1, 0.5, true, false},         {Max, Infinity, true, false},
        {-Infinity, -Max, true, false}, {NaN, NaN, false, false},  // unordered
        {NaN, 1, false, false},         {1, NaN, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Hex(c.a) + " against " + Hex(c.b));
        EXPECT_EQ(c.a < c.b, c.less);
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.a != c.b, !c.equal);
        EXPECT_EQ(c.a >= c.b, !c.less && (c.equal || c.b < c.a));
    }
}

TEST(Extended, ConvertsIntegersAndDoublesExactly)
{
    struct Case {
        Extended converted, bits;
    };
    const Case cases[] = {
        {INT64_MIN, Bits(0x8000 | (Bias + 63), Lead)},
        {UINT64_MAX, Bits(Bias + 63, Ones)},
        {int16_t{-3}, Bits(0x8000 | (Bias + 1), 0xC000000000000000)},
        {0.1, Bits(Bias - 4, 0xCCCCCCCCCCCCD000)},
        {-0.0, Bits(0x8000, 0)},
        {0x1p-1074, Bits(Bias - 1074, Lead)},  // the smallest subnormal double
        {0x1.fffffffffffffp1023, Bits(Bias + 1023, 0xFFFFFFFFFFFFF800)},
    };
    for (const Case& c : cases) EXPECT_EQ(Hex(c.converted), Hex(c.bits));
    EXPECT_EQ(ToDouble(0.1), 0.1);
    EXPECT_EQ(ToDouble(Bits(Bias, Ones)), 2.0);  // rounds to nearest
}

// The conversion to double at the ends of the double's range, where the
// scaling rounds (subnormal) or overflows.
TEST(Extended, ToDoubleAtTheEndsOfTheDoublesRange)
{
    struct Case {
        Extended value;
        double expected;
    };
    const Case cases[] = {
        {Bits(Bias + 1023, 0xFFFFFFFFFFFFF800), 0x1.fffffffffffffp1023},  // largest double
        {Bits(Bias + 1023, 0xFFFFFFFFFFFFFC00), HUGE_VAL},  // halfway above it: overflows
        {Bits(Bias + 1024, Lead), HUGE_VAL},
        {Max, HUGE_VAL},
        {Bits(0x8000 | (Bias + 5000), Lead), -HUGE_VAL},
        {Bits(Bias - 1022, Lead), 0x1p-1022},                  // smallest normal
        {Bits(Bias - 1023, 0xC000000000000000), 0x1.8p-1023},  // subnormal, exact
        {Bits(Bias - 1074, Lead), 0x1p-1074},                  // smallest subnormal
        {Bits(Bias - 1074, 0xC000000000000000), 0x1p-1073},    // 1.5 of it: to even
        {Bits(Bias - 1075, Lead), 0.0},                        // half of it: to even, zero
        {Bits(Bias - 1075, Lead | 0x800), 0x1p-1074},          // just above half (in 53 bits)
        {Bits(0x8000 | (Bias - 1075), Lead | 0x800), -0x1p-1074},
        {Bits(Bias - 3000, Lead), 0.0},
        {Tiny, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Hex(c.value));
        EXPECT_EQ(ToDouble(c.value), c.expected);
        EXPECT_EQ(std::signbit(ToDouble(c.value)), std::signbit(c.expected));
    }
}

#if defined(__x86_64__) || defined(__i386__)
// The x87's own long double, at the default 64-bit precision control, rounds
// exactly as the format promises: both must agree bit for bit.
long double ToX87(Extended x)
{
    unsigned char bytes[sizeof(long double)] = {};
    const uint64_t significand = x.Significand();
    const uint16_t sign_exponent = x.SignExponent();
    std::memcpy(bytes, &significand, 8);
    std::memcpy(bytes + 8, &sign_exponent, 2);
    long double value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

Extended FromX87(long double value)
{
    unsigned char bytes[sizeof(long double)];
    std::memcpy(bytes, &value, sizeof value);
    uint64_t significand;
    uint16_t sign_exponent;
    std::memcpy(&significand, bytes, 8);
    std::memcpy(&sign_exponent, bytes + 8, 2);
    return Bits(sign_exponent, significand);
}

TEST(Extended, MatchesTheX87OnRandomOperands)
{
    std::mt19937_64 random(1224);
    // Exponents near each other (where additions overlap and cancel), near
    // the ends of the range (overflow and subnormal results), and anywhere.
    const auto operand = [&](int base) {
        const uint64_t pick = random() % 16;
        int biased;
        if (pick < 8) {
            biased = base + static_cast<int>(random() % 130) - 65;
        } else if (pick < 10) {
            biased = static_cast<int>(random() % 80);
        } else if (pick < 12) {
            biased = 0x7FFE - static_cast<int>(random() % 80);
        } else {
            biased = static_cast<int>(random() % 0x7FFF);
        }
        biased = biased < 0 ? 0 : biased > 0x7FFE ? 0x7FFE : biased;
        uint64_t significand = random();
        // Short significands make exact results and ties common.
        if (random() % 4 == 0) significand &= ~uint64_t{0} << (random() % 64);
        significand = biased == 0 ? significand >> (1 + random() % 63) : significand | Lead;
        const uint16_t sign = (random() & 1) ? 0x8000 : 0;
        return Bits(static_cast<uint16_t>(sign | biased), significand);
    };
    int mismatches = 0;
    for (int i = 0; i < 400000 && mismatches < 10; ++i) {
        const Extended a = operand(static_cast<int>(random() % 0x7FFF));
        const Extended b = operand(BiasedExponent(a));
        const long double x = ToX87(a);
        const long double y = ToX87(b);
        const Op op = static_cast<Op>(i % 4);
        long double expected = 0;
        switch (op) {
            case Op::Add:
                expected = x + y;
                break;
            case Op::Subtract:
                expected = x - y;
                break;
            case Op::Multiply:
                expected = x * y;
                break;
            case Op::Divide:
                expected = x / y;
                break;
        }
        const Extended result = Apply(op, a, b);
        const Extended reference = FromX87(expected);
        const bool same = IsNaN(reference) ? IsNaN(result) : Hex(result) == Hex(reference);
        if (!same) {
            ++mismatches;
            ADD_FAILURE() << "op " << static_cast<int>(op) << " on " << Hex(a) << " and " << Hex(b)
                          << ": " << Hex(result) << ", the x87 gives " << Hex(reference);
        }
        // The comparisons too.
        if ((a < b) != (x < y) || (a == b) != (x == y)) {
            ++mismatches;
            ADD_FAILURE() << "comparing " << Hex(a) << " with " << Hex(b);
        }
    }
}
#endif

TEST(NearestInt32, HalfwayToEvenAndNoneOutside)
{
    constexpr int32_t Int32Max = std::numeric_limits<int32_t>::max();
    constexpr int32_t Int32Min = std::numeric_limits<int32_t>::min();
    struct Case {
        Extended value;
        std::optional<int32_t> result;  // nullopt: outside 32 bits
    };
    const Case cases[] = {
        {12.5, 12},  // halfway cases go to the even neighbour
        {13.5, 14},
        {-12.5, -12},
        {-13.5, -14},
        {0.5, 0},
        {-0.5, 0},
        {1.2566, 1},  // 100 x the sine of the first sample of 0..360
        {-70.7106781, -71},
        {2147483647.0, Int32Max},
        {2147483647.4, Int32Max},
        {2147483646.5, 2147483646},
        {2147483647.5, std::nullopt},  // rounds to 2^31, one past the limit
        {-2147483648.0, Int32Min},
        {-2147483648.5, Int32Min},  // the even neighbour is the limit itself
        {-2147483648.6, std::nullopt},
        {-2147483649.0, std::nullopt},
        {1e30, std::nullopt},
        {Extended::Infinity(), std::nullopt},
        {-Extended::Infinity(), std::nullopt},
        {Extended::QuietNaN(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << ToDouble(c.value));
        EXPECT_EQ(NearestInt32(c.value), c.result);
    }
}

}  // namespace
