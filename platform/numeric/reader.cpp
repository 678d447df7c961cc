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
// The digits, without the point, and the decimal exponent they stand at go to
// DecimalToExtended, exact integer arithmetic that rounds once to the nearest
// extended value: nothing of the process locale or the C library reaches it.

#include "platform/numeric/reader.h"

#include <array>

#include "platform/numeric/decimal.h"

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

}  // namespace

std::optional<Extended> ParseNumber(std::string_view text)
{
    // Longer texts never come from the reader; refusing them keeps the digits
    // within their fixed buffer.
    if (text.size() > MaxNumberText) return std::nullopt;

    size_t at = 0;
    const auto peek = [&]() { return at < text.size() ? text[at] : '\0'; };

    bool negative = false;
    if (peek() == '+' || peek() == '-') {
        negative = peek() == '-';
        ++at;
    }

    std::array<char, MaxNumberText> digits;

    // The digits are kept without the point; each digit after it lowers the
    // exponent by one.
    int digit_count = 0;
    int fraction_digits = 0;
    bool seen_point = false;
    for (;; ++at) {
        const char c = peek();
        if (IsDigit(c)) {
            digits[digit_count++] = c;
            if (seen_point) ++fraction_digits;
        } else if (c == '.' && !seen_point) {
            seen_point = true;
        } else {
            break;
        }
    }
    if (digit_count == 0 && !seen_point) return std::nullopt;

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

    static_assert(MaxNumberText <= MaxDecimalDigits &&
                  MaxExponent + MaxNumberText <= MaxDecimalExponent);
    const Extended value = DecimalToExtended(
        negative, std::string_view(digits.data(), static_cast<size_t>(digit_count)),
        exponent - fraction_digits);
    // Past the largest finite value; a value below the smallest subnormal is a
    // zero and is kept.
    if (!IsFinite(value)) return std::nullopt;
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
