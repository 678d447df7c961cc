// Sine and cosine of any finite extended argument, correctly rounded.
//
// The argument is reduced modulo pi/2 (reduction.h) and sin r or cos r
// evaluated with a bound on the error (evaluation.h), both in fixed point with
// N 64-bit words (fixed_point.h). When the exact value could lie on the other
// side of a rounding boundary, the whole evaluation runs again with twice the
// words. Sine and cosine of a nonzero extended value are transcendental, never
// exactly halfway, so the loop ends; the widest precision below is far beyond
// what any extended argument needs. Sine and cosine of one argument share its
// reduction.

#include "platform/numeric/trig.h"

#include <optional>

#include "platform/numeric/evaluation.h"
#include "platform/numeric/extended.h"
#include "platform/numeric/reduction.h"
#include "platform/numeric/verify.h"

namespace {

// The arguments whose results need no series: NaN for non-finite ones, and
// below 2^-33, where x^2 / 2 is under a quarter of the spacing below 1 and
// x^3 / 6 under a quarter of x's, so the results round to 1 and to x (zeros and
// subnormals among them).
std::optional<Extended> Shortcut(Extended x, bool cosine)
{
    if (!IsFinite(x)) return Extended::QuietNaN();
    if (BiasedExponent(x) < Extended::Bias - 33 || x.Significand() == 0)
        return cosine ? Extended(1) : x;
    return std::nullopt;
}

// Fills in those of `sine` and `cosine` that are still empty and that N words
// settle, from one reduction; a null pointer is one not asked for.
template <int N>
void SettleAt(Extended x, std::optional<Extended>* sine, std::optional<Extended>* cosine)
{
    const std::optional<Reduced<N>> reduced =
        Reduce<N>(x.Significand(), BiasedExponent(x) - Extended::Bias);
    if (reduced) Settle<N>(*reduced, SignBit(x), sine, cosine);
}

// The same at `words` words, for an x past the shortcut.
void SettleAt(Extended x, int words, std::optional<Extended>* sine, std::optional<Extended>* cosine)
{
    switch (words) {
        case 2:
            return SettleAt<2>(x, sine, cosine);
        case 4:
            return SettleAt<4>(x, sine, cosine);
        case 8:
            return SettleAt<8>(x, sine, cosine);
        case 16:
            return SettleAt<16>(x, sine, cosine);
    }
    VERIFY_NOT_REACHED();  // No such width.
}

std::optional<Extended> AtWidth(Extended x, bool cosine, int words)
{
    if (auto result = Shortcut(x, cosine)) return result;
    std::optional<Extended> result;
    SettleAt(x, words, cosine ? nullptr : &result, cosine ? &result : nullptr);
    return result;
}

Extended SineOrCosine(Extended x, bool cosine)
{
    for (int words = 2; words <= 16; words *= 2) {
        if (auto result = AtWidth(x, cosine, words)) return *result;
    }
    VERIFY_NOT_REACHED();  // Not settled at 1024 bits.
}

}  // namespace

Extended Sine(Extended radians)
{
    return SineOrCosine(radians, false);
}

Extended Cosine(Extended radians)
{
    return SineOrCosine(radians, true);
}

// Each at the narrowest width that settles it, so the same values as Sine and
// Cosine give.
SineCosine SineAndCosine(Extended radians)
{
    if (const auto sine = Shortcut(radians, false)) return {*sine, *Shortcut(radians, true)};
    std::optional<Extended> sine;
    std::optional<Extended> cosine;
    for (int words = 2; words <= 16; words *= 2) {
        SettleAt(radians, words, &sine, &cosine);
        if (sine && cosine) return {*sine, *cosine};
    }
    VERIFY_NOT_REACHED();  // Not settled at 1024 bits.
}

std::optional<Extended> SineOrCosineAtWidth(Function function, Extended radians, int words)
{
    return AtWidth(radians, function == Function::Cosine, words);
}
