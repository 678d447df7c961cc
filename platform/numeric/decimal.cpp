// Decimal text to the extended format by exact integer arithmetic.
//
// The value is the fraction numerator / denominator: digits x 10^exponent over 1,
// or digits over 10^-exponent. One of the two is scaled by a power of two so
// that their quotient has 66 or 67 bits; binary long division gives those bits
// and whether anything remains, which is all that rounding to 64 bits (or to a
// subnormal's fewer) needs. Everything lives in fixed arrays sized for the
// widest text: no allocation.

#include "platform/numeric/decimal.h"

#include <array>
#include <bit>
#include <cstdint>

#include "platform/numeric/verify.h"

namespace {

// 10^4933 > the largest finite extended value; 10^-4952 is below half the
// smallest subnormal (2^-16446 ~ 1.8e-4951). Between them the integers need
// at most 16,663 + 67 bits + a shift.
constexpr int OverflowDecimalExponent = 4933;
constexpr int UnderflowDecimalExponent = -4952;
constexpr int QuotientBits = 66;  // The quotient lies in (2^65, 2^67).

class BigInteger {
  public:
    static constexpr int Capacity = 272;  // Words of 64 bits.

    explicit BigInteger(uint64_t value)
    {
        words_[0] = value;
        size_ = value ? 1 : 0;
    }

    int BitLength() const
    {
        return size_ == 0 ? 0 : 64 * size_ - std::countl_zero(words_[size_ - 1]);
    }
    bool IsZero() const { return size_ == 0; }

    void MultiplyAdd(uint64_t factor, uint64_t addend)
    {
        uint64_t carry = addend;
        for (int i = 0; i < size_; ++i) {
            const UInt128 t = UInt128{words_[i]} * factor + carry;
            words_[i] = static_cast<uint64_t>(t);
            carry = static_cast<uint64_t>(t >> 64);
        }
        if (carry) Push(carry);
    }

    void ShiftLeft(int bits)
    {
        if (size_ == 0 || bits == 0) return;
        const int words = bits / 64;
        const int rest = bits % 64;
        VERIFY(size_ + words + 1 <= Capacity);
        words_[size_ + words] = 0;
        for (int i = size_ - 1; i >= 0; --i) {
            const uint64_t word = words_[i];
            if (rest) {
                words_[i + words + 1] |= word >> (64 - rest);
                words_[i + words] = word << rest;
            } else {
                words_[i + words] = word;
            }
        }
        for (int i = 0; i < words; ++i) words_[i] = 0;
        size_ += words + 1;
        Trim();
    }

    void ShiftRightOnce()
    {
        for (int i = 0; i < size_; ++i) {
            words_[i] = (words_[i] >> 1) | (i + 1 < size_ ? words_[i + 1] << 63 : 0);
        }
        Trim();
    }

    friend bool operator>=(const BigInteger& a, const BigInteger& b)
    {
        if (a.size_ != b.size_) return a.size_ > b.size_;
        for (int i = a.size_ - 1; i >= 0; --i) {
            if (a.words_[i] != b.words_[i]) return a.words_[i] > b.words_[i];
        }
        return true;
    }

    void Subtract(const BigInteger& other)  // Not below zero.
    {
        uint64_t borrow = 0;
        for (int i = 0; i < size_; ++i) {
            const uint64_t b = i < other.size_ ? other.words_[i] : 0;
            const uint64_t d = words_[i] - b;
            const uint64_t next_borrow = (words_[i] < b) || (d < borrow);
            words_[i] = d - borrow;
            borrow = next_borrow;
        }
        Trim();
    }

  private:
    void Push(uint64_t word)
    {
        VERIFY(size_ < Capacity);
        words_[size_++] = word;
    }
    void Trim()
    {
        while (size_ > 0 && words_[size_ - 1] == 0) --size_;
    }

    std::array<uint64_t, Capacity> words_{};
    int size_ = 0;
};

constexpr uint64_t PowerOfTen(int exponent)  // 0..19.
{
    uint64_t power = 1;
    for (int i = 0; i < exponent; ++i) power *= 10;
    return power;
}

void MultiplyByPowerOfTen(BigInteger& value, int exponent)
{
    for (; exponent >= 19; exponent -= 19) value.MultiplyAdd(PowerOfTen(19), 0);
    if (exponent > 0) value.MultiplyAdd(PowerOfTen(exponent), 0);
}

}  // namespace

Extended DecimalToExtended(bool negative, std::string_view digits, int exponent)
{
    VERIFY(digits.size() <= MaxDecimalDigits);
    VERIFY(exponent >= -MaxDecimalExponent && exponent <= MaxDecimalExponent);
    while (!digits.empty() && digits.front() == '0') digits.remove_prefix(1);
    const Extended zero = negative ? -Extended(0) : Extended(0);
    if (digits.empty()) return zero;
    // The value lies in [10^(count - 1 + exponent), 10^(count + exponent)).
    const int count = static_cast<int>(digits.size());
    if (count - 1 + exponent >= OverflowDecimalExponent) {
        return negative ? -Extended::Infinity() : Extended::Infinity();
    }
    if (count + exponent <= UnderflowDecimalExponent) return zero;

    BigInteger numerator(0);
    for (size_t at = 0; at < digits.size();) {
        const size_t chunk = digits.size() - at < 19 ? digits.size() - at : 19;
        uint64_t value = 0;
        for (size_t i = 0; i < chunk; ++i) value = value * 10 + (digits[at + i] - '0');
        numerator.MultiplyAdd(PowerOfTen(static_cast<int>(chunk)), value);
        at += chunk;
    }
    BigInteger denominator(1);
    if (exponent >= 0) {
        MultiplyByPowerOfTen(numerator, exponent);
    } else {
        MultiplyByPowerOfTen(denominator, -exponent);
    }

    // numerator / denominator = quotient x 2^-scale, the quotient of 66 or 67 bits.
    const int scale = denominator.BitLength() - numerator.BitLength() + QuotientBits;
    if (scale >= 0) {
        numerator.ShiftLeft(scale);
    } else {
        denominator.ShiftLeft(-scale);
    }
    denominator.ShiftLeft(QuotientBits);
    UInt128 quotient = 0;
    for (int bit = QuotientBits; bit >= 0; --bit) {
        if (numerator >= denominator) {
            numerator.Subtract(denominator);
            quotient |= UInt128{1} << bit;
        }
        denominator.ShiftRightOnce();
    }
    return RoundToExtended(negative, quotient, -scale, !numerator.IsZero());
}
