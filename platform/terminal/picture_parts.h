// What the terminal's picture builders share: numbers in escape sequences
// (sixel.cpp, symbols.cpp).
#pragma once

#include <charconv>
#include <string>

// Appends `n` in decimal, as escape sequences take their parameters.
inline void AppendNumber(std::string& out, int n)
{
    char digits[12];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, n);
    out.append(digits, end);
}
