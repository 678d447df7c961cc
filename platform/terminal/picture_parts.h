// What the terminal's picture builders share: the blocks a reduction splits
// the picture into, the colour a block of pixels shows (fit.cpp,
// symbols.cpp), and numbers in escape sequences (sixel.cpp, symbols.cpp).
#pragma once

#include <charconv>
#include <cstdint>
#include <string>

// Block i of `count` blocks over `length` pixels starts at
// floor(i * length / count): the blocks split the pixels exactly, in order.
inline int BlockStart(int i, int length, int count)
{
    return static_cast<int>(int64_t{i} * length / count);
}

// The colour a block shows is the one of highest rank among its pixels:
// the background (0) only when the whole block is background; else a colour
// that is neither the background nor the default drawing colour (the
// mode's highest), the highest such index first, so the cosine's red dots
// survive beside the white sine and axes; else the default colour.
using ColourRank = uint16_t;  // 0: background; 1: the default colour; 2 + c: colour c.
constexpr ColourRank RankOf(int colour, int default_colour)
{
    if (colour == 0) return 0;
    if (colour == default_colour) return 1;
    return static_cast<ColourRank>(2 + colour);
}
constexpr uint8_t ColourOf(ColourRank rank, int default_colour)
{
    if (rank == 0) return 0;
    if (rank == 1) return static_cast<uint8_t>(default_colour);
    return static_cast<uint8_t>(rank - 2);
}

// Appends `n` in decimal, as escape sequences take their parameters.
inline void AppendNumber(std::string& out, int n)
{
    char digits[12];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, n);
    out.append(digits, end);
}
