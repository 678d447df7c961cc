// What the terminal's picture builders share: numbers in escape sequences,
// base64 payloads.
#pragma once

#include <charconv>
#include <string>
#include <string_view>

// Appends `n` in decimal, as escape sequences take their parameters.
inline void AppendNumber(std::string& out, int n)
{
    char digits[12];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, n);
    out.append(digits, end);
}

// RFC 4648 base64, with padding (kitty.cpp, iterm2.cpp).
std::string Base64(std::string_view bytes);
