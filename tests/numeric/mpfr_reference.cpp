#include "tests/numeric/mpfr_reference.h"

#include <gmp.h>
#include <mpfr.h>

#include <cstdint>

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

}  // namespace reference
