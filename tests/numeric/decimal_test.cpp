// Reading decimals at working precision: the nearest extended value, ties to
// even, subnormals included, checked against MPFR's own reading.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>

#include "platform/numeric/reader.h"
#include "tests/numeric/mpfr_reference.h"

namespace {

std::string Hex(std::optional<Extended> x)
{
    if (!x) return "none";
    char text[40];
    std::snprintf(text, sizeof text, "%04X:%016llX", x->SignExponent(),
                  static_cast<unsigned long long>(x->Significand()));
    return text;
}

// What ParseNumber must give: MPFR's value, none where that is infinite.
std::optional<Extended> Expected(const std::string& text)
{
    const Extended value = reference::Read(text.c_str());
    if (!IsFinite(value)) return std::nullopt;
    return value;
}

void ExpectNearest(const std::string& text)
{
    SCOPED_TRACE(text);
    EXPECT_EQ(Hex(ParseNumber(text)), Hex(Expected(text)));
}

TEST(DecimalReading, RoundsChosenTextsToTheNearest)
{
    const char* texts[] = {
        "0.1",
        "12.34e-1",  // the point and the exponent both move the digits
        ".1e1",
        "1.e1",
        "0.72",
        "359.28",
        "356.48196885269135",
        "123456789012345678901234567890",
        "0.000000000000000000000000000001",
        "18446744073709551617",  // 2^64 + 1: halfway, to even 2^64
        "18446744073709551617.0000000000000000000000000000000000000001",  // just past it
        "18446744073709551619",  // 2^64 + 3: halfway, to even 2^64 + 4
        "9223372036854775807",
        "1.18973149535723176502e4932",  // the largest finite value
        "1.18973149535723176508e4932",  // past it, but below the halfway point
        "1.2e4932",                     // beyond: none
        "3.6451995318824746025e-4951",  // the smallest subnormal
        "1.8225997659412373012e-4951",  // just below half of it: zero
        "1.8225997659412373013e-4951",  // just above: the smallest subnormal
        "3.3621031431120935063e-4932",  // the smallest normal
        "1e-4960",
        "-1e-4960",
        "1e4932",
        "-1e4932",
        "0000000000000000000000000000000000000000000000000000000000000001",
        "9999999999999999999999999999999999999999999999999999999999999999",
        "1e-4998",
        "0.0000000000000000000000000000000000000000000000000000000001e4998",
    };
    for (const char* text : texts) ExpectNearest(text);
    EXPECT_TRUE(SignBit(*ParseNumber("-0")));
    EXPECT_TRUE(SignBit(*ParseNumber("-1e-4960")));
}

// Texts of 17 to 40 digits on both sides of the halfway points between
// neighbouring extended values, normal and subnormal, up to the largest.
TEST(DecimalReading, RoundsNextToHalfwayPoints)
{
    std::mt19937_64 random(4998);
    for (int i = 0; i < 2000; ++i) {
        int biased;
        switch (i % 4) {
            case 0:  // the program's own magnitudes
                biased = Extended::Bias - 140 + static_cast<int>(random() % 270);
                break;
            case 1:  // subnormal
                biased = 0;
                break;
            default:  // anywhere, the largest finite included
                biased = static_cast<int>(random() % 0x7FFF);
        }
        uint64_t significand = random();
        significand =
            biased == 0 ? significand >> (1 + random() % 63) : significand | (uint64_t{1} << 63);
        if (i == 1) significand = 0;  // half the smallest subnormal
        if (i == 2) {
            biased = 0x7FFE;
            significand = ~uint64_t{0};  // halfway past the largest: none
        }
        const Extended x = Extended::FromBits(static_cast<uint16_t>(biased), significand);
        const int digits = 17 + static_cast<int>(random() % 24);
        ExpectNearest(reference::TextNextToHalfway(x, digits, true));
        ExpectNearest(reference::TextNextToHalfway(x, digits, false));
        std::string negative = "-";
        negative += reference::TextNextToHalfway(x, digits, random() & 1);
        ExpectNearest(negative);
    }
}

}  // namespace
