#include "tests/numeric/mpfr_reference.h"

#include <gmp.h>
#include <mpfr.h>

#include <cstdint>
#include <tuple>

namespace reference {
namespace {

constexpr int Precision = 64;
// MPFR's exponent counts from a significand in [1/2, 1): the largest finite
// extended value is below 2^16384, the smallest subnormal is 2^-16445.
constexpr mpfr_exp_t MaxExponent = 16384;
constexpr mpfr_exp_t MinExponent = -16444;

// A number of the given precision. The extended exponent range is in force
// from the first one on; nothing else in the tests uses MPFR.
class Number {
  public:
    explicit Number(mpfr_prec_t precision = Precision)
    {
        mpfr_set_emin(MinExponent);
        mpfr_set_emax(MaxExponent);
        mpfr_init2(value_, precision);
    }
    ~Number() { mpfr_clear(value_); }
    Number(const Number&) = delete;
    Number& operator=(const Number&) = delete;
    mpfr_ptr operator*() { return value_; }

  private:
    mpfr_t value_;
};

// Significands go through GMP's import and export, which take any word size:
// `unsigned long`, what mpfr_set_ui and mpz_get_ui take, has 32 bits on
// 32-bit targets.
void SetScaled(mpfr_ptr target, uint64_t significand, mpfr_exp_t exponent)
{
    mpz_t integer;
    mpz_init(integer);
    mpz_import(integer, 1, 1, sizeof significand, 0, 0, &significand);
    mpfr_set_z_2exp(target, integer, exponent, MPFR_RNDN);
    mpz_clear(integer);
}

void Set(mpfr_ptr target, Extended x)  // Exact at 64 bits or more.
{
    const int biased = BiasedExponent(x);
    const int exponent = (biased == 0 ? 1 : biased) - Extended::Bias - 63;
    SetScaled(target, x.Significand(), exponent);
    if (SignBit(x)) mpfr_neg(target, target, MPFR_RNDN);
}

// `value` holds at most 64 significant bits and lies in the extended range.
Extended Get(mpfr_ptr value)
{
    if (mpfr_nan_p(value)) return Extended::QuietNaN();
    const bool negative = mpfr_signbit(value);
    if (mpfr_inf_p(value)) return negative ? -Extended::Infinity() : Extended::Infinity();
    if (mpfr_zero_p(value)) return negative ? -Extended(0) : Extended(0);
    mpz_t integer;
    mpz_init(integer);
    const mpfr_exp_t exponent = mpfr_get_z_2exp(integer, value);
    mpz_abs(integer, integer);
    // Trailing zero bits may make the integer smaller, never larger than 64 bits.
    const bool fits = mpz_sizeinbase(integer, 2) <= 64;
    uint64_t significand = 0;
    if (fits) mpz_export(&significand, nullptr, 1, sizeof significand, 0, 0, integer);
    mpz_clear(integer);
    if (!fits) return Extended::QuietNaN();
    return RoundToExtended(negative, significand, static_cast<int>(exponent), false);
}

template <typename Function>
Extended Apply(Extended x, Function function)
{
    Number argument(Precision);
    Set(*argument, x);
    Number result;
    const int ternary = function(*result, *argument, MPFR_RNDN);
    mpfr_subnormalize(*result, ternary, MPFR_RNDN);
    return Get(*result);
}

// The stored format's limits and layout.
constexpr int StoredBits = 40;               // Significant bits, the leading one included.
constexpr mpfr_exp_t SmallestStored = -127;  // MPFR's exponent of 2^-128.
constexpr int StoredBias = 129;

// The nearest value of 40 bits to `value` (64 bits), halfway cases away from
// zero, as its six bytes; nullopt past the largest magnitude. `value` is
// replaced by the stored value.
std::optional<StoredBytes> Store(mpfr_ptr value)
{
    StoredBytes bytes{};
    // Judged before rounding: a magnitude below 2^-128 is zero.
    if (mpfr_zero_p(value) || mpfr_get_exp(value) < SmallestStored) {
        mpfr_set_zero(value, 1);
        return bytes;
    }
    // Half a unit of the 40th bit added to the magnitude (exact at 65 bits),
    // then truncated to 40 bits: to nearest with ties away from zero.
    const bool negative = mpfr_signbit(value);
    const mpfr_exp_t exponent = mpfr_get_exp(value);  // value in [2^(e-1), 2^e).
    Number rounded(Precision + 1);
    mpfr_abs(*rounded, value, MPFR_RNDN);
    Number half(2);
    mpfr_set_ui_2exp(*half, 1, exponent - StoredBits - 1, MPFR_RNDN);
    mpfr_add(*rounded, *rounded, *half, MPFR_RNDN);
    mpfr_prec_round(*rounded, StoredBits, MPFR_RNDZ);

    const mpfr_exp_t stored_exponent = mpfr_get_exp(*rounded) - 1 + StoredBias;
    if (stored_exponent > 255) return std::nullopt;
    // The 40 significant bits as an integer in [2^39, 2^40).
    Number scaled(StoredBits);
    mpfr_mul_2si(*scaled, *rounded, StoredBits - mpfr_get_exp(*rounded), MPFR_RNDN);
    mpz_t integer;
    mpz_init(integer);
    mpfr_get_z(integer, *scaled, MPFR_RNDN);
    uint64_t significand = 0;
    mpz_export(&significand, nullptr, 1, sizeof significand, 0, 0, integer);
    mpz_clear(integer);
    const uint64_t word =
        (significand - (uint64_t{1} << (StoredBits - 1))) | uint64_t{negative} << (StoredBits - 1);
    bytes[0] = static_cast<uint8_t>(stored_exponent);
    for (int i = 0; i < 5; ++i) bytes[1 + i] = static_cast<uint8_t>(word >> (8 * i));

    mpfr_set(value, *rounded, MPFR_RNDN);
    if (negative) mpfr_neg(value, value, MPFR_RNDN);
    return bytes;
}

}  // namespace

Extended Sine(Extended x)
{
    return Apply(x, mpfr_sin);
}

Extended Cosine(Extended x)
{
    return Apply(x, mpfr_cos);
}

Extended Read(const char* decimal)
{
    Number result;
    const int ternary = mpfr_strtofr(*result, decimal, nullptr, 10, MPFR_RNDN);
    mpfr_subnormalize(*result, ternary, MPFR_RNDN);
    return Get(*result);
}

Extended NearestMultipleOfHalfPi(Extended x)
{
    constexpr mpfr_prec_t Wide = 20000;
    Number half_pi(Wide);
    mpfr_const_pi(*half_pi, MPFR_RNDN);
    mpfr_div_2ui(*half_pi, *half_pi, 1, MPFR_RNDN);
    Number multiple(Wide);
    Set(*multiple, x);
    mpfr_div(*multiple, *multiple, *half_pi, MPFR_RNDN);
    mpfr_rint(*multiple, *multiple, MPFR_RNDN);
    mpfr_mul(*multiple, *multiple, *half_pi, MPFR_RNDN);
    Number result;
    const int ternary = mpfr_set(*result, *multiple, MPFR_RNDN);
    mpfr_subnormalize(*result, ternary, MPFR_RNDN);
    return Get(*result);
}

std::string TextNextToHalfway(Extended x, int digits, bool above)
{
    const int biased = BiasedExponent(x);
    const long lowest =
        (biased == 0 ? 1 : biased) - Extended::Bias - 63;  // Weight of the last bit.
    Number halfway(70);
    SetScaled(*halfway, x.Significand(), 1);
    mpfr_add_ui(*halfway, *halfway, 1, MPFR_RNDN);  // Exact: 2 x significand + 1.
    mpfr_mul_2si(*halfway, *halfway, lowest - 1, MPFR_RNDN);
    mpfr_exp_t exponent = 0;
    char* text = mpfr_get_str(nullptr, &exponent, 10, static_cast<size_t>(digits), *halfway,
                              above ? MPFR_RNDU : MPFR_RNDD);
    const std::string result = "0." + std::string(text) + "e" + std::to_string(exponent);
    mpfr_free_str(text);
    return result;
}

std::optional<SampleModel> ModelSamples(const char* from_text, const char* to_text)
{
    SampleModel model;
    Number from;
    Number to;
    for (auto [text, value, bytes] :
         {std::tuple{from_text, *from, &model.from}, std::tuple{to_text, *to, &model.to}}) {
        char* end = nullptr;
        mpfr_strtofr(value, text, &end, 10, MPFR_RNDN);
        if (*end != '\0' || !mpfr_number_p(value)) return std::nullopt;
        const std::optional<StoredBytes> stored = Store(value);
        if (!stored) return std::nullopt;
        *bytes = *stored;
    }
    Number pi;
    mpfr_const_pi(*pi, MPFR_RNDN);  // 0xC90FDAA22168C235 x 2^-62.
    Number step;
    mpfr_sub(*step, *to, *from, MPFR_RNDN);
    mpfr_div_ui(*step, *step, 500, MPFR_RNDN);
    for (unsigned long i = 1; i <= 500; ++i) {
        Number x;
        mpfr_mul_ui(*x, *step, i, MPFR_RNDN);
        mpfr_add(*x, *x, *from, MPFR_RNDN);
        Store(*x);  // Between the two ends: it fits.
        Number angle;
        mpfr_mul(*angle, *x, *pi, MPFR_RNDN);
        mpfr_div_ui(*angle, *angle, 180, MPFR_RNDN);
        Number sine;
        Number cosine;
        mpfr_sin(*sine, *angle, MPFR_RNDN);
        mpfr_cos(*cosine, *angle, MPFR_RNDN);
        model.sine[i - 1] = *Store(*sine);
        model.cosine[i - 1] = *Store(*cosine);
    }
    return model;
}

}  // namespace reference
