// Sine and cosine against MPFR: the nearest extended value, bit for bit.

#include "platform/numeric/trig.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/numeric/real.h"
#include "tests/numeric/mpfr_reference.h"

namespace {

std::string Hex(Extended x)
{
    char text[48];
    std::snprintf(text, sizeof text, "%04X:%016llX (%.17g)", x.SignExponent(),
                  static_cast<unsigned long long>(x.Significand()), ToDouble(x));
    return text;
}

constexpr Extended Bits(uint16_t sign_exponent, uint64_t significand)
{
    return Extended::FromBits(sign_exponent, significand);
}

Extended NextUp(Extended x, int steps)  // steps units of the last place, same exponent.
{
    return Bits(x.SignExponent(), x.Significand() + static_cast<uint64_t>(steps));
}

void ExpectCorrectlyRounded(Extended x)
{
    SCOPED_TRACE("argument " + Hex(x));
    EXPECT_EQ(Hex(Sine(x)), Hex(reference::Sine(x)));
    EXPECT_EQ(Hex(Cosine(x)), Hex(reference::Cosine(x)));
    const SineCosine both = SineAndCosine(x);
    EXPECT_EQ(Hex(both.sine), Hex(reference::Sine(x)));
    EXPECT_EQ(Hex(both.cosine), Hex(reference::Cosine(x)));
}

// The wider reruns are rare in use; each width must be right on its own.
void ExpectCorrectlyRoundedAtEveryWidth(Extended x)
{
    SCOPED_TRACE("argument " + Hex(x));
    const Extended sine = reference::Sine(x);
    const Extended cosine = reference::Cosine(x);
    for (int words : {2, 4, 8, 16}) {
        SCOPED_TRACE(testing::Message() << words << " words");
        const std::optional<Extended> s = SineOrCosineAtWidth(Function::Sine, x, words);
        const std::optional<Extended> c = SineOrCosineAtWidth(Function::Cosine, x, words);
        if (s) {
            EXPECT_EQ(Hex(*s), Hex(sine));
        }
        if (c) {
            EXPECT_EQ(Hex(*c), Hex(cosine));
        }
        if (words > 2) {
            EXPECT_TRUE(s && c) << "unsettled at " << words << " words";
        }
    }
    // Both from one reduction, rerun wider for whichever is not settled.
    const SineCosine both = SineAndCosine(x);
    EXPECT_EQ(Hex(both.sine), Hex(sine));
    EXPECT_EQ(Hex(both.cosine), Hex(cosine));
}

constexpr Extended Pi = Bits(Extended::Bias + 1, 0xC90FDAA22168C235);

TEST(SineAndCosine, ExactAtZero)
{
    EXPECT_EQ(Hex(Sine(0)), Hex(0));
    EXPECT_EQ(Hex(Sine(-Extended(0))), Hex(-Extended(0)));
    EXPECT_EQ(Hex(Cosine(0)), Hex(1));
    EXPECT_EQ(Hex(Cosine(-Extended(0))), Hex(1));
}

TEST(SineAndCosine, MatchTheNearestValueOnChosenArguments)
{
    const Extended arguments[] = {
        Extended::DenormMin(),  // results equal to x and to 1
        Bits(0, 0x7FFFFFFFFFFFFFFF),
        Extended::MinNormal(),
        Bits(Extended::Bias - 34, 0xFFFFFFFFFFFFFFFF),  // just below and at the 2^-33 shortcut
        Bits(Extended::Bias - 33, 0x8000000000000000),
        Bits(Extended::Bias - 20, 0xA000000000000001),
        Bits(Extended::Bias - 2, 0xFFFFFFFFFFFFFFFF),  // below 1/2: no reduction
        0.5,
        Bits(Extended::Bias - 1, 0xC90FDAA22168C234),  // next to pi/4 on both sides
        Bits(Extended::Bias - 1, 0xC90FDAA22168C235),
        1,
        Pi / 2,
        Pi,  // the program's pi: sin is about 5e-20, all of it from the reduction
        -Pi,
        Pi * 3 / 2,
        Pi * 2,
        10,
        355,  // 355/113 is close to pi
        1e10,
        1e22,
        ScaleByPowerOfTwo(1, 64),
        ScaleByPowerOfTwo(1, 1000),
        ScaleByPowerOfTwo(1, 16000),
        ScaleByPowerOfTwo(Bits(Extended::Bias, 0xFFFFFFFFFFFFFFFF), 16383),
        Extended::Max(),
        -Extended::Max(),
        1.7e38 * Pi / 180,  // the widest range's ends as the program forms them
        -1.7e38 * Pi / 180,
    };
    for (Extended x : arguments) ExpectCorrectlyRounded(x);
}

// The angles the program forms for 0..360 and a few ranges users type.
TEST(SineAndCosine, MatchTheNearestValueOnTheProgramsAngles)
{
    const double ranges[][2] = {
        {0, 360}, {-720, 720}, {356.48196885269135, 356.48196885269135}, {-1e6, 1e6}};
    for (const auto& range : ranges) {
        // As stored: every value here fits.
        const auto stored = [](Extended x) { return Widen(*TryStore(x)); };
        const Extended from = stored(range[0]);
        const Extended step = (stored(range[1]) - from) / 500;
        for (int i = 1; i <= 500; ++i) ExpectCorrectlyRounded(stored(from + step * i) * Pi / 180);
    }
}

// Where x is next to a multiple of pi/2 the reduction cancels most bits: the
// nearest extended values to k pi/2 and their neighbours, for small k and for
// multiples far out to the top of the range. Every width is checked here.
TEST(SineAndCosine, MatchTheNearestValueNextToMultiplesOfHalfPi)
{
    std::vector<Extended> centres;
    for (int k = 1; k <= 64; ++k) centres.push_back(reference::NearestMultipleOfHalfPi(Pi / 2 * k));
    for (int exponent = 0; exponent <= 16383; exponent += 97) {
        centres.push_back(reference::NearestMultipleOfHalfPi(ScaleByPowerOfTwo(1.2345, exponent)));
    }
    for (Extended centre : centres) {
        for (int steps : {-2, -1, 0, 1, 2}) {
            if (centre.Significand() < 4 || ~centre.Significand() < 4) continue;
            ExpectCorrectlyRoundedAtEveryWidth(NextUp(centre, steps));
            ExpectCorrectlyRoundedAtEveryWidth(-NextUp(centre, steps));
        }
    }
}

// At two words r is split at the nearest multiple of 1/256, with sin and cos
// of it from a table: the multiples themselves (where the rest is zero), the
// points halfway between them (where it is largest), the first step, where
// the split begins, and the same points reached through the reduction, near
// pi/2. Every width is checked here.
TEST(SineAndCosine, MatchTheNearestValueAroundTheTablesPoints)
{
    std::vector<Extended> centres;
    for (int k = 1; k <= 202; ++k) {
        const Extended point = Extended(k) / 256;
        const Extended halfway = (Extended(k) - 0.5) / 256;
        for (Extended r : {point, halfway}) {
            centres.push_back(r);
            if (k % 8 == 1) centres.push_back(Pi / 2 - r);
        }
    }
    centres.push_back(ScaleByPowerOfTwo(1, -9));
    for (Extended centre : centres) {
        for (int steps : {-2, -1, 0, 1, 2}) {
            // Below a power of two the steps are those of the binade below.
            const bool below = (centre.Significand() + static_cast<uint64_t>(steps)) >> 63 == 0;
            const Extended x = below ? Bits(static_cast<uint16_t>(centre.SignExponent() - 1),
                                            static_cast<uint64_t>(steps))
                                     : NextUp(centre, steps);
            ExpectCorrectlyRoundedAtEveryWidth(x);
            ExpectCorrectlyRoundedAtEveryWidth(-x);
        }
    }
}

TEST(SineAndCosine, MatchTheNearestValueOnRandomArguments)
{
    std::mt19937_64 random(20261224);
    for (int i = 0; i < 3000; ++i) {
        // Exponents over the whole range, and often small ones where the
        // results have their full shapes.
        const int span = i % 2 ? 0x7FFE : 200;
        const int biased = i % 2 ? 1 + static_cast<int>(random() % span)
                                 : Extended::Bias - 100 + static_cast<int>(random() % span);
        const uint16_t sign = (random() & 1) ? 0x8000 : 0;
        ExpectCorrectlyRounded(
            Bits(static_cast<uint16_t>(sign | biased), random() | (uint64_t{1} << 63)));
    }
}

}  // namespace
