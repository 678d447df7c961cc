// The stored real format, and sine and cosine at any finite argument.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

#include "platform/runtime/runtime.h"

namespace {

using Bytes = std::array<uint8_t, 6>;

// Copies the raw bytes into an array so that cases compare bit for bit. Comparing values would
// miss a negative zero, which equals plain zero.
Bytes BytesOf(SixByteReal real)
{
    Bytes bytes;
    std::memcpy(bytes.data(), real.bytes, bytes.size());
    return bytes;
}

Extended Power(int exponent)
{
    return std::ldexp(Extended{1}, exponent);
}

// Exponent byte 255 stands for 2^(255-129) = 2^126, and 39 one bits in the fraction make the
// factor 2 - 2^-39.
const Extended Largest = (2 - Power(-39)) * Power(126);
// Exponent byte 1 stands for 2^(1-129), because exponent byte 0 is taken up by zero.
const Extended Smallest = Power(-128);

TEST(Store, RoundsTiesAwayAndKeepsTheRange)
{
    struct Case {
        const char* why;
        Extended value;
        std::optional<Bytes> bytes;  // nullopt: TryStore fails, Store stops with 205.
        Extended stored;             // What widening the bytes gives back.
    };
    // Byte 0 is the exponent plus 129, and bytes 1 to 5 hold the 39-bit fraction, lowest byte
    // first, under the sign bit. So 360 = 1.40625 * 2^8 gives 137 = 0x89, and 0.40625 * 128 = 52 =
    // 0x34 in the last byte.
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
        {"-0 stores plain zero", -0.0L, Bytes{}, 0},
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
        {"largest extended", std::numeric_limits<Extended>::max(), std::nullopt, 0},
        {"infinity", std::numeric_limits<Extended>::infinity(), std::nullopt, 0},
        {"-infinity", -std::numeric_limits<Extended>::infinity(), std::nullopt, 0},
        {"NaN", std::numeric_limits<Extended>::quiet_NaN(), std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::optional<SixByteReal> tried = TryStore(c.value);
        if (!c.bytes) {
            EXPECT_FALSE(tried.has_value());
            // Store ends the process here, so it has to run in the child that EXPECT_EXIT starts.
            EXPECT_EXIT(Store(c.value), testing::ExitedWithCode(205), "");
            continue;
        }
        // An assertion rather than an expectation, because the lines below dereference the result.
        ASSERT_TRUE(tried.has_value());
        EXPECT_EQ(BytesOf(*tried), *c.bytes);
        EXPECT_EQ(BytesOf(Store(c.value)), *c.bytes);
        EXPECT_EQ(Widen(*tried), c.stored);
    }
}

TEST(Widen, ExponentZeroIsZeroWhateverTheOtherBytes)
{
    // Even the sign bit is set, so only the exponent byte can make this zero.
    const SixByteReal junk{{0, 0x12, 0x34, 0x56, 0x78, 0xFF}};
    EXPECT_EQ(Widen(junk), 0);
}

// Widening is exact, so storing the widened value gives the same bytes back.
TEST(Widen, StoresBackToTheSameBytes)
{
    // Each pattern fits in 39 bits, which leaves bit 39 free for the sign.
    const uint64_t fractions[] = {0, 1, 0x5555555555, 0x4000000000, 0x7FFFFFFFFF};
    // Starts at 1 because exponent 0 widens to zero whatever the fraction, so its bytes could not
    // come back.
    for (int exponent = 1; exponent <= 255; ++exponent) {
        for (uint64_t fraction : fractions) {
            for (uint64_t sign : {uint64_t{0}, uint64_t{1} << 39}) {
                uint64_t word = fraction | sign;
                SixByteReal real{};
                real.bytes[0] = static_cast<uint8_t>(exponent);
                // Takes the word apart from its low end. By i = 5 only bits 32 to 39 are left, so
                // the sign lands in the top bit of the last byte.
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

// A reference reduction modulo 2 pi, independent of the C library: fixed-point
// numbers of 512 bits, 320 of them after the point, with 2 pi from Machin's
// formula. Good to far beyond 64 bits for arguments up to 2^180.
class Fixed {
  public:
    // Limbs are 32 bits wide with the least significant first. With 320 fraction bits, limb 10
    // holds the units and 192 bits remain for the whole part.
    static constexpr int Limbs = 16;
    static constexpr int FractionBits = 320;

    static Fixed One()
    {
        Fixed one;
        one.limbs_[FractionBits / 32] = 1;
        return one;
    }

    // The exact value of a finite `x` >= 0 below 2^180.
    static Fixed FromExtended(Extended x)
    {
        int exponent = 0;
        // frexp gives a fraction in [0.5, 1), so scaling by 2^64 yields an integer that keeps all
        // 64 significant bits. For x = 1 that is 2^63 with exponent 1.
        const uint64_t significand =
            static_cast<uint64_t>(std::ldexp(std::frexp(x, &exponent), 64));
        Fixed fixed;
        fixed.limbs_[0] = static_cast<uint32_t>(significand);
        fixed.limbs_[1] = static_cast<uint32_t>(significand >> 32);
        // Undoes the scaling by 2^64 and moves the point into place: for x = 1 the shift is 257,
        // which takes bit 63 to bit 320, the units bit. The shift must not be negative, so a
        // nonzero x has to be at least 2^-257.
        return fixed.ShiftedLeft(FractionBits + exponent - 64);
    }

    Extended ToExtended() const
    {
        Extended x = 0;
        // Each limb converts exactly; rounding comes only from the additions, which start with the
        // largest limb.
        for (int i = Limbs - 1; i >= 0; --i)
            x += std::ldexp(Extended(limbs_[i]), 32 * i - FractionBits);
        return x;
    }

    // Long division from the top limb down, truncating the result. The divisor must not be zero.
    // The remainder stays below the divisor, so each partial quotient fits in 32 bits.
    Fixed DividedBy(uint32_t divisor) const
    {
        Fixed quotient;
        uint64_t remainder = 0;
        for (int i = Limbs - 1; i >= 0; --i) {
            const uint64_t current = remainder << 32 | limbs_[i];
            quotient.limbs_[i] = static_cast<uint32_t>(current / divisor);
            remainder = current % divisor;
        }
        return quotient;
    }

    Fixed Times(uint32_t factor) const
    {
        Fixed product;
        uint64_t carry = 0;
        for (int i = 0; i < Limbs; ++i) {
            // Cannot overflow: (2^32 - 1)^2 plus a carry of at most 2^32 - 1 is still below 2^64.
            // A carry out of the top limb is dropped.
            const uint64_t current = uint64_t{limbs_[i]} * factor + carry;
            product.limbs_[i] = static_cast<uint32_t>(current);
            carry = current >> 32;
        }
        return product;
    }

    Fixed Plus(const Fixed& other) const
    {
        Fixed sum;
        uint64_t carry = 0;
        for (int i = 0; i < Limbs; ++i) {
            const uint64_t current = uint64_t{limbs_[i]} + other.limbs_[i] + carry;
            sum.limbs_[i] = static_cast<uint32_t>(current);
            carry = current >> 32;
        }
        return sum;
    }

    // Needs `other` to be no larger than this number; otherwise the result wraps modulo 2^512.
    Fixed Minus(const Fixed& other) const
    {
        Fixed difference;
        int64_t borrow = 0;
        for (int i = 0; i < Limbs; ++i) {
            const int64_t current = int64_t{limbs_[i]} - other.limbs_[i] - borrow;
            difference.limbs_[i] = static_cast<uint32_t>(current);
            borrow = current < 0 ? 1 : 0;
        }
        return difference;
    }

    Fixed ShiftedLeft(int bits) const
    {
        Fixed shifted;
        for (int i = Limbs - 1; i >= 0; --i) {
            // Whole limbs move first, then the remaining bits. A shift by 40 takes limb i from
            // limb i - 1 shifted by 8, filled up with the top 8 bits of limb i - 2. Bits pushed
            // past the top limb are lost.
            const int from = i - bits / 32;
            if (from < 0) continue;
            uint64_t current = uint64_t{limbs_[from]} << (bits % 32);
            // The test on the remainder also avoids shifting a 32-bit limb by 32, which is
            // undefined.
            if (from > 0 && bits % 32) current |= limbs_[from - 1] >> (32 - bits % 32);
            shifted.limbs_[i] = static_cast<uint32_t>(current);
        }
        return shifted;
    }

    bool IsZero() const
    {
        for (uint32_t limb : limbs_) {
            if (limb) return false;
        }
        return true;
    }

    bool LessThan(const Fixed& other) const
    {
        // The highest limb that differs decides, so the scan runs from the top.
        for (int i = Limbs - 1; i >= 0; --i) {
            if (limbs_[i] != other.limbs_[i]) return limbs_[i] < other.limbs_[i];
        }
        return false;
    }

  private:
    // Must start at zero: One, FromExtended and ShiftedLeft write only some of the limbs.
    std::array<uint32_t, Limbs> limbs_{};
};

// atan(1 / x) = 1/x - 1/(3 x^3) + 1/(5 x^5) - ...
Fixed ArctanOfInverse(uint32_t x)
{
    Fixed power = Fixed::One().DividedBy(x);
    Fixed sum = power;
    // `power` holds 1/x^(2k+1), truncated. For x of 2 or more it shrinks until no bit is left,
    // which ends the loop; every later term would be zero as well.
    for (uint32_t k = 1; !power.IsZero(); ++k) {
        // x * x is computed in 32 bits, so x must stay below 65536; the larger one used here, 239,
        // gives 57121.
        power = power.DividedBy(x * x);
        const Fixed term = power.DividedBy(2 * k + 1);
        sum = k % 2 ? sum.Minus(term) : sum.Plus(term);
    }
    return sum;
}

// x modulo 2 pi, for finite x of magnitude below 2^180, by binary long division.
Extended ReferenceReduce(Extended x)
{
    // Machin gives pi = 16 atan(1/5) - 4 atan(1/239); the factors are doubled for 2 pi. Being
    // static, it is computed only once.
    static const Fixed two_pi = ArctanOfInverse(5).Times(32).Minus(ArctanOfInverse(239).Times(8));
    Fixed remainder = Fixed::FromExtended(std::fabs(x));
    // 2 pi * 2^185 is below 2^188, so the largest multiple still fits in the 192 whole bits, and
    // it exceeds any allowed argument. After each step the remainder is below the multiple just
    // tried, so one subtraction per shift is enough and the last step leaves less than 2 pi.
    for (int shift = 185; shift >= 0; --shift) {
        const Fixed multiple = two_pi.ShiftedLeft(shift);
        if (!remainder.LessThan(multiple)) remainder = remainder.Minus(multiple);
    }
    const Extended reduced = remainder.ToExtended();
    // The reduction worked on the magnitude, so the sign goes back on here. The result lies
    // between -2 pi and 2 pi, not always in [0, 2 pi).
    return x < 0 ? -reduced : reduced;
}

// pi rounded to 64 significant bits, as the program converts degrees.
constexpr Extended Pi = 0xC.90FDAA22168C235p-2L;

TEST(Sine, ReducesHugeArgumentsExactly)
{
    // Degrees as the user types them; the angle is formed as the program does.
    const Extended degrees[] = {
        30,      359.28, -720,   123456.789,  // small: the reference checks itself here
        1e20,    -1e30,  1.7e38, -1.7e38,     // large: a naive reduction loses every digit
        Largest,
    };
    for (Extended d : degrees) {
        SCOPED_TRACE(testing::Message() << "degrees " << static_cast<double>(d));
        // Going through Store and Widen rounds the degrees to the stored format first, so 359.28
        // becomes its nearest 39-bit-fraction neighbour. Even Largest gives only about 3e36
        // radians, far below the 2^180 limit of the reference.
        const Extended radians = Widen(Store(d)) * Pi / 180;
        const Extended reduced = ReferenceReduce(radians);
        // The library sees only the reduced angle, so the expected value does not depend on how it
        // reduces huge arguments.
        EXPECT_NEAR(Sine(radians), std::sin(reduced), 1e-15L);
        EXPECT_NEAR(Cosine(radians), std::cos(reduced), 1e-15L);
    }
}

TEST(Sine, ZeroAngleIsExact)
{
    // Compared without a tolerance, unlike the angles above.
    EXPECT_EQ(Sine(0), 0);
    EXPECT_EQ(Cosine(0), 1);
}

}  // namespace
