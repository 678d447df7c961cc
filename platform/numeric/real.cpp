// The stored real format's bits (the layout is in real.h).
//
// The working precision's significand has 64 bits with an explicit leading
// bit; storing keeps the top 40 of them. Both directions work on the bits alone.

#include "platform/numeric/real.h"

#include <bit>
#include <cstring>

namespace {

constexpr int ExponentBias = 129;
constexpr int FractionBits = 39;
constexpr int DroppedBits = 64 - 1 - FractionBits;  // Significand bits that storing drops.
constexpr uint64_t FractionMask = (uint64_t{1} << FractionBits) - 1;
constexpr uint64_t StoredSignBit = uint64_t{1} << FractionBits;

}  // namespace

Extended Widen(SixByteReal real)
{
    const int exponent = real.bytes[0];
    if (exponent == 0) return 0;
    // Spelled out byte by byte, which compilers make one load of the five.
    const uint64_t word = uint64_t{real.bytes[1]} | uint64_t{real.bytes[2]} << 8 |
                          uint64_t{real.bytes[3]} << 16 | uint64_t{real.bytes[4]} << 24 |
                          uint64_t{real.bytes[5]} << 32;
    const uint64_t significand = (uint64_t{1} << FractionBits) | (word & FractionMask);
    // Exact: the 40 significant bits lead the 64, and 2^-128..2^126 is well
    // inside the extended range.
    return Extended::FromFields((word & StoredSignBit) != 0,
                                exponent - ExponentBias + Extended::Bias,
                                significand << DroppedBits);
}

bool TryStore(Extended value, SixByteReal& real)
{
    if (!IsFinite(value)) return false;
    const int biased = BiasedExponent(value);
    // Decided on the unrounded value: one just below 2^-128 stores zero even
    // though rounding would lift it to the smallest magnitude. Zero and the
    // subnormals are far below.
    const int binary_exponent = biased - Extended::Bias;  // Of the leading bit.
    if (value.Significand() == 0 || biased == 0 || binary_exponent < 1 - ExponentBias) {
        real = SixByteReal{};
        return true;
    }
    const uint64_t significand = value.Significand();  // Leading bit set.
    int exponent = binary_exponent + ExponentBias;

    // To nearest, halfway cases away from zero: the first dropped bit decides.
    // All ones round up to 2^40, which carries into the exponent.
    uint64_t kept = (significand >> DroppedBits) + ((significand >> (DroppedBits - 1)) & 1);
    if (kept >> (FractionBits + 1)) {
        kept >>= 1;
        ++exponent;
    }
    if (exponent > 255) return false;

    uint64_t word = kept & FractionMask;
    if (SignBit(value)) word |= StoredSignBit;
    uint64_t bytes = (word << 8) | static_cast<uint64_t>(exponent);  // Byte i at bits 8i.
    if constexpr (std::endian::native == std::endian::big) bytes = __builtin_bswap64(bytes);
    std::memcpy(real.bytes, &bytes, sizeof real.bytes);
    return true;
}
