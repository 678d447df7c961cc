// The stored real format: rounding into it and widening out of it.

#include "platform/numeric/real.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

namespace {

using Bytes = std::array<uint8_t, 6>;

// Copies the six bytes into a std::array, because a built-in array has no comparison by value.
// EXPECT_EQ can then compare the whole pattern at once.
Bytes BytesOf(SixByteReal real)
{
    Bytes bytes;
    std::memcpy(bytes.data(), real.bytes, bytes.size());
    return bytes;
}

// Builds 2^exponent directly in Extended, so that exponents far outside a double's range, such as
// the -16440 used below, stay exact.
Extended Power(int exponent)
{
    return ScaleByPowerOfTwo(1, exponent);
}

// The exponent byte is the power of two plus 129. Byte 255 gives 2^126, and with all 39 fraction
// bits set the factor is 2 - 2^-39. Byte 1 gives 2^-128, the smallest, since byte 0 means zero.
const Extended Largest = (2 - Power(-39)) * Power(126);
const Extended Smallest = Power(-128);

TEST(TryStore, RoundsTiesAwayAndKeepsTheRange)
{
    struct Case {
        const char* why;
        Extended value;
        std::optional<Bytes> bytes;  // nullopt: does not fit.
        // Differs from `value` where storing rounds. Where `bytes` is nullopt it is never read,
        // and the 0 there is a filler.
        Extended stored;             // What widening the bytes gives back.
    };
    // With 39 fraction bits, neighbours in [1, 2) lie 2^-39 apart and ties fall at odd multiples
    // of 2^-40. Adding or subtracting 2^-63, the last bit of a 64-bit significand there, gives the
    // closest values beside a tie. For 360 = 1.40625 x 2^8 the exponent byte is 8 + 129 = 0x89,
    // and the fraction 0.40625 x 128 = 52 puts 0x34 in the last byte.
    const Case cases[] = {
        {"1.0: exponent 129 first", 1, Bytes{0x81, 0, 0, 0, 0, 0}, 1},
        {"-1.0: sign in the top bit of the last byte", -1, Bytes{0x81, 0, 0, 0, 0, 0x80}, -1},
        {"0.5", 0.5, Bytes{0x80, 0, 0, 0, 0, 0}, 0.5},
        {"top fraction bit lands in byte 5", 1.5, Bytes{0x81, 0, 0, 0, 0, 0x40}, 1.5},
        {"lowest fraction bit lands in byte 1", 1 + Power(-39), Bytes{0x81, 1, 0, 0, 0, 0},
         1 + Power(-39)},
        {"360 exactly", 360, Bytes{0x89, 0, 0, 0, 0, 0x34}, 360},
        {"tie rounds away from zero, not to even", 1 + Power(-40), Bytes{0x81, 1, 0, 0, 0, 0},
         1 + Power(-39)},
        {"negative tie rounds away from zero too", -(1 + Power(-40)), Bytes{0x81, 1, 0, 0, 0, 0x80},
         -(1 + Power(-39))},
        {"just below a tie rounds down", 1 + Power(-40) - Power(-63), Bytes{0x81, 0, 0, 0, 0, 0},
         1},
        {"just above a tie rounds up", 1 + Power(-40) + Power(-63), Bytes{0x81, 1, 0, 0, 0, 0},
         1 + Power(-39)},
        {"tie above an odd fraction", 1 + 3 * Power(-40), Bytes{0x81, 2, 0, 0, 0, 0},
         1 + Power(-38)},
        {"all-ones fraction carries into the exponent", 2 - Power(-40), Bytes{0x82, 0, 0, 0, 0, 0},
         2},
        {"carry with the sign set", -(2 - Power(-40)), Bytes{0x82, 0, 0, 0, 0, 0x80}, -2},
        {"smallest magnitude", Smallest, Bytes{1, 0, 0, 0, 0, 0}, Smallest},
        {"smallest negative", -Smallest, Bytes{1, 0, 0, 0, 0, 0x80}, -Smallest},
        {"just below 2^-128 stores zero, though it would round up", Smallest * (1 - Power(-64)),
         Bytes{}, 0},
        {"negative below 2^-128 stores plain zero", -Power(-129), Bytes{}, 0},
        {"-0 stores plain zero", -Extended(0), Bytes{}, 0},
        {"zero", 0, Bytes{}, 0},
        {"subnormal extended", Power(-16440), Bytes{}, 0},
        {"largest magnitude", Largest, Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, Largest},
        {"largest negative", -Largest, Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, -Largest},
        {"just below the tie above the largest",
         (2 - Power(-39) + Power(-40) - Power(-63)) * Power(126),
         Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, Largest},
        {"tie above the largest rounds out of range", (2 - Power(-40)) * Power(126), std::nullopt,
         0},
        {"negative tie above the largest", -(2 - Power(-40)) * Power(126), std::nullopt, 0},
        {"2^127", Power(127), std::nullopt, 0},
        {"largest extended", Extended::Max(), std::nullopt, 0},
        {"infinity", Extended::Infinity(), std::nullopt, 0},
        {"-infinity", -Extended::Infinity(), std::nullopt, 0},
        {"NaN", Extended::QuietNaN(), std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::optional<SixByteReal> tried = TryStore(c.value);
        if (!c.bytes) {
            EXPECT_FALSE(tried.has_value());
            continue;
        }
        // Must be an ASSERT: the lines below dereference the optional. A failure ends the whole
        // test, so later cases do not run.
        ASSERT_TRUE(tried.has_value());
        // Both directions are checked against fixed expectations, since matching errors in
        // TryStore and Widen would cancel out in a round trip.
        EXPECT_EQ(BytesOf(*tried), *c.bytes);
        EXPECT_EQ(Widen(*tried), c.stored);
    }
}

TEST(Widen, ExponentZeroIsZeroWhateverTheOtherBytes)
{
    const SixByteReal junk{{0, 0x12, 0x34, 0x56, 0x78, 0xFF}};
    EXPECT_EQ(Widen(junk), 0);
}

// Widening is exact, so storing the widened value gives the same bytes back.
TEST(Widen, StoresBackToTheSameBytes)
{
    // No bits, the lowest, alternating ones, the highest and all 39. Bit 39 stays clear in each,
    // leaving it free for the sign.
    const uint64_t fractions[] = {0, 1, 0x5555555555, 0x4000000000, 0x7FFFFFFFFF};
    // Starts at 1 because exponent 0 widens to zero whatever the fraction, which loses the other
    // bytes.
    for (int exponent = 1; exponent <= 255; ++exponent) {
        for (uint64_t fraction : fractions) {
            for (uint64_t sign : {uint64_t{0}, uint64_t{1} << 39}) {
                uint64_t word = fraction | sign;
                SixByteReal real{};
                real.bytes[0] = static_cast<uint8_t>(exponent);
                // Lowest byte first: bit 39 of the word ends up as bit 7 of bytes[5], where the
                // sign belongs.
                for (int i = 1; i <= 5; ++i, word >>= 8) real.bytes[i] = static_cast<uint8_t>(word);
                SCOPED_TRACE(testing::Message() << "exponent " << exponent << " fraction "
                                                << fraction << " sign " << (sign != 0));
                const std::optional<SixByteReal> back = TryStore(Widen(real));
                ASSERT_TRUE(back.has_value());
                ASSERT_EQ(BytesOf(*back), BytesOf(real));
            }
        }
    }
}

}  // namespace
