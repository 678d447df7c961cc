// The reply reader: the number grammar and the byte-level reading rules.
//
// A number's text, as a whole:
//
//     [+|-] mantissa [(E|e) [+|-] (decimal digits | "$" hexadecimal digits)]
//
// where the mantissa is decimal digits with at most one "." before, among or
// after them, and holds at least one digit or the "." (so "." and "+." are 0).
// The exponent's value must lie in -4998..4998.
//
// The value is converted by strtold_l in the "C" locale from a canonical text
// "[-]digitsE[-]NNN" that has no decimal point at all, so neither the process
// locale nor the user's own text reaches the conversion. glibc's strtold is
// correctly rounded to the extended format.

#include "platform/runtime/reader.h"

#include <locale.h>
#include <stdlib.h>

#include <array>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int MaxExponent = 4998;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

locale_t CLocale()
{
    // Made once and kept to the end of the process.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    return c_locale;
}

// Room for a sign, the digits of a whole text, "e", a sign, the exponent and NUL.
using CanonicalText = std::array<char, MaxNumberText + 16>;

void Append(CanonicalText& text, size_t& length, char c)
{
    text[length++] = c;
}

void AppendDecimal(CanonicalText& text, size_t& length, int value)
{
    if (value < 0) {
        Append(text, length, '-');
        value = -value;
    }
    char digits[12];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) Append(text, length, digits[--count]);
}

}  // namespace

std::optional<Extended> ParseNumber(std::string_view text)
{
    // Longer texts never come from the reader; refusing them keeps the
    // canonical text within its fixed buffer.
    if (text.size() > MaxNumberText) return std::nullopt;

    size_t at = 0;
    const auto peek = [&]() { return at < text.size() ? text[at] : '\0'; };

    bool negative = false;
    if (peek() == '+' || peek() == '-') {
        negative = peek() == '-';
        ++at;
    }

    CanonicalText canonical{};
    size_t length = 0;
    if (negative) Append(canonical, length, '-');

    // The digits go out without the point; each digit after it lowers the
    // exponent by one.
    int digit_count = 0;
    int fraction_digits = 0;
    bool seen_point = false;
    for (;; ++at) {
        const char c = peek();
        if (IsDigit(c)) {
            Append(canonical, length, c);
            ++digit_count;
            if (seen_point) ++fraction_digits;
        } else if (c == '.' && !seen_point) {
            seen_point = true;
        } else {
            break;
        }
    }
    if (digit_count == 0 && !seen_point) return std::nullopt;
    if (digit_count == 0) Append(canonical, length, '0');

    int exponent = 0;
    if (peek() == 'E' || peek() == 'e') {
        ++at;
        bool exponent_negative = false;
        if (peek() == '+' || peek() == '-') {
            exponent_negative = peek() == '-';
            ++at;
        }
        const bool hexadecimal = peek() == '$';
        if (hexadecimal) ++at;
        const int base = hexadecimal ? 16 : 10;
        int exponent_digits = 0;
        for (; at < text.size(); ++at) {
            const int digit =
                hexadecimal ? HexDigitValue(text[at]) : (IsDigit(text[at]) ? text[at] - '0' : -1);
            if (digit < 0) break;
            // Past the limit the value no longer matters, only that it is too big.
            if (exponent <= MaxExponent) exponent = exponent * base + digit;
            ++exponent_digits;
        }
        if (exponent_digits == 0 || exponent > MaxExponent) return std::nullopt;
        if (exponent_negative) exponent = -exponent;
    }
    if (at != text.size()) return std::nullopt;

    Append(canonical, length, 'e');
    AppendDecimal(canonical, length, exponent - fraction_digits);
    canonical[length] = '\0';

    // Without a "C" locale (newlocale out of memory) the plain strtold still
    // reads this text right: it has no decimal point for a locale to change.
    const locale_t c_locale = CLocale();
    const Extended value = c_locale ? strtold_l(canonical.data(), nullptr, c_locale)
                                    : std::strtold(canonical.data(), nullptr);
    // Overflow gives infinity; underflow gives zero or a subnormal, both kept.
    if (std::isinf(value)) return std::nullopt;
    return value;
}

std::optional<Extended> ReadNumber(ByteSource& source)
{
    while (source.Peek() >= 0 && source.Peek() <= ' ') source.Next();
    if (source.Peek() < 0) return std::nullopt;

    std::array<char, MaxNumberText> text;
    size_t length = 0;
    while (length < MaxNumberText && source.Peek() > ' ') {
        text[length++] = static_cast<char>(source.Peek());
        source.Next();
    }
    return ParseNumber(std::string_view(text.data(), length));
}

void SkipLine(ByteSource& source)
{
    for (int c = source.Peek(); c >= 0; c = source.Peek()) {
        source.Next();
        if (c == '\n') return;
    }
}
