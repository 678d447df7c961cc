// Sine and cosine of |x| reduced, in fixed point at N words.
//
// sin r and cos r come from their Taylor series, kept relative to r so that
// small values keep their precision. At two words r is split first at the
// nearest point of a table of sines and cosines, so that one pair of short
// series serves both. The result carries a bound on its error, worked out
// below and checked at compile time, and is rounded only where the bound
// settles the rounding.

#include "platform/numeric/evaluation.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <utility>

#include "platform/numeric/fixed_point.h"
#include "platform/numeric/pi_bits.h"
#include "platform/numeric/verify.h"

namespace {

// 1/n! for the series, truncated at N words.
template <int N>
struct Constants {
    // Terms until the first one left out is below 2^-(64 N + 8) for |r| <= pi/4
    // (checked below). Two words run only the split's short series (SplitTerms
    // below), which takes the first of these.
    static constexpr int Terms = N <= 2 ? 16 : N <= 4 ? 27 : N <= 8 ? 47 : 81;
    std::array<Fraction<N>, Terms + 1> sine{};    // sine[k] = 1/(2k+1)!, k >= 1.
    std::array<Fraction<N>, Terms + 1> cosine{};  // cosine[k] = 1/(2k)!, k >= 1.
    // The first k from which on every coefficient has a zero top word.
    int sine_short_from = Terms + 1;
    int cosine_short_from = Terms + 1;
};

template <int N>
constexpr Constants<N> MakeConstants()
{
    Constants<N> constants;
    Fraction<N> inverse_factorial{};  // 1/2!
    inverse_factorial[N - 1] = uint64_t{1} << 63;
    for (int k = 1; k <= Constants<N>::Terms; ++k) {
        constants.cosine[k] = inverse_factorial;
        inverse_factorial = DividedBy<N>(inverse_factorial, 2 * k + 1);
        constants.sine[k] = inverse_factorial;
        inverse_factorial = DividedBy<N>(inverse_factorial, 2 * k + 2);
    }
    for (int k = Constants<N>::Terms; k >= 1 && constants.sine[k][N - 1] == 0; --k) {
        constants.sine_short_from = k;
    }
    for (int k = Constants<N>::Terms; k >= 1 && constants.cosine[k][N - 1] == 0; --k) {
        constants.cosine_short_from = k;
    }
    return constants;
}

template <int N>
constexpr Constants<N> ConstantsFor = MakeConstants<N>();

// z P(z) by Horner's rule from the first `Terms` coefficients of the sine's
// series (sin r = r (1 - z P(z)), z = r^2) or the cosine's (cos r = 1 - z P(z)).
template <int N, int Terms, bool Sine>
constexpr Fraction<N> Series(const Fraction<N>& z)
{
    constexpr const Constants<N>& constants = ConstantsFor<N>;
    constexpr const auto& coefficients = Sine ? constants.sine : constants.cosine;
    Fraction<N> series = coefficients[Terms];
    // While the coefficient last taken has a zero top word, so has the series
    // (it is that coefficient less a product), and its products are shorter.
    constexpr int short_from = Sine ? constants.sine_short_from : constants.cosine_short_from;
    int k = Terms - 1;
    for (; k + 1 >= short_from && k >= 1; --k) {
        series = Subtract<N>(coefficients[k], Multiply<N, N - 1>(series, z));
    }
    for (; k >= 1; --k) series = Subtract<N>(coefficients[k], Multiply<N>(series, z));
    return Multiply<N>(z, series);
}

constexpr double QuarterPiSquared = 0.61685027506808491;  // (pi/4)^2.

constexpr double PowerOfTwo(int exponent)
{
    double x = 1;
    for (; exponent > 0; --exponent) x *= 2;
    for (; exponent < 0; ++exponent) x /= 2;
    return x;
}

// True when the cosine's first omitted term, z^(terms+1) / (2 terms + 2)! at
// z = `largest_z`, is below 2^-(64 words + 8); the sine's is smaller still.
constexpr bool SeriesLongEnough(int words, int terms, double largest_z = QuarterPiSquared)
{
    double term = 1;  // term x 2^-scale is the omitted term.
    int scale = 0;
    for (int k = 1; k <= terms + 1; ++k) {
        term *= largest_z / ((2.0 * k - 1) * (2.0 * k));
        for (; term < 0x1p-64; scale += 64) term *= 0x1p64;
    }
    for (; scale < 64 * words + 8; ++scale) term *= 2;  // Both sides times 2^(64 words + 8).
    return term < 1;
}
static_assert(SeriesLongEnough(2, Constants<2>::Terms) &&
              SeriesLongEnough(4, Constants<4>::Terms) &&
              SeriesLongEnough(8, Constants<8>::Terms) &&
              SeriesLongEnough(16, Constants<16>::Terms));
static_assert(!SeriesLongEnough(2, Constants<2>::Terms - 1));

// At two words, where nearly every result is settled, |r| is split as a + b:
// a = k / 2^SplitBits, the nearest such value, with sin a and cos a from a
// table, and |b| <= 2^-(SplitBits + 1), so that one pair of short series in b
// gives both results:
//   sin r = sin a - sin a (1 - cos b) + cos a sin b,
//   cos r = cos a - cos a (1 - cos b) - sin a sin b.
// Below the first step, |r| < 2^-(SplitBits + 1), a is 0 and the series are
// those of r itself, kept relative to r; the same short series suffice.
constexpr int SplitBits = 8;
constexpr double SplitLargestZ = PowerOfTwo(-2 * (SplitBits + 1));  // b^2 and r^2 below it.

constexpr int ShortestSeries(double largest_z)
{
    int terms = 1;
    while (!SeriesLongEnough(2, terms, largest_z)) ++terms;
    return terms;
}
constexpr int SplitTerms = ShortestSeries(SplitLargestZ);

// The table's last k: |r| <= pi/4 and a sliver rounds to at most the
// integer above pi/4 x 2^SplitBits.
constexpr int SplitPoints = static_cast<int>(PiOver4Bits[0] >> (64 - SplitBits)) + 1;

struct SplitPoint {
    Fraction<2> sine{};  // sin a and cos a rounded to two words, a = k / 2^SplitBits.
    Fraction<2> cosine{};
};

constexpr Fraction<2> RoundedToTwoWords(const Fraction<4>& x)
{
    Fraction<2> rounded{x[2], x[3]};
    if (x[1] >> 63) rounded = Add<2>(rounded, Fraction<2>{1, 0});
    return rounded;
}

// From the series at four words (their error is far below 2^-128), rounded:
// each entry is off by less than 2^-129 and a sliver.
constexpr SplitPoint MakeSplitPoint(int k)
{
    Fraction<4> a{};
    a[3] = static_cast<uint64_t>(k) << (64 - SplitBits);
    const Fraction<4> z = Multiply<4>(a, a);  // Exact: a has SplitBits bits.
    SplitPoint point;
    point.sine =
        RoundedToTwoWords(Subtract<4>(a, Multiply<4>(a, Series<4, Constants<4>::Terms, true>(z))));
    point.cosine = RoundedToTwoWords(Negate<4>(Series<4, Constants<4>::Terms, false>(z)));
    return point;
}

// Each entry its own constant, so that no single evaluation at compile time
// grows with the table.
template <int K>
constexpr SplitPoint SplitPointAt = MakeSplitPoint(K);

template <size_t... Index>
constexpr std::array<SplitPoint, sizeof...(Index)> MakeSplitTable(std::index_sequence<Index...>)
{
    return {SplitPointAt<static_cast<int>(Index) + 1>...};
}

// Entry k - 1 for k = 1 ... SplitPoints.
constexpr std::array<SplitPoint, SplitPoints> SplitTable =
    MakeSplitTable(std::make_index_sequence<SplitPoints>());

// Error bound of the evaluation itself, in units of the last word's lowest bit
// (of the mantissa before its last shift), as a power of two. Its argument, in
// those units, with m = 2N for each truncated product (Multiply):
// - u: the top N words of g << s are off by less than 1 + 2^(s - 63) (the
//   truncation and g's own error); times pi/4 (truncated: one more) and the
//   product's m, doubled by the shift that lines u up:
//   e_u < 2 (pi/4 (1 + 2^(s - 63)) + 1 + m). Below one half u is exact.
// - z = u^2 / 4^t: e_z < 2 e_u + m + 1 (the shift's truncation), at t = 0.
// - The series, from the innermost term out: each step's coefficient is
//   truncated (1), its product drops m, the previous error shrinks by z and
//   z's error counts with the previous value, itself at most its
//   coefficient. The last product, and the terms left out (below 2^-8).
// - sin r = u (1 - series): u's error, that times series, one more product.
//   cos r = 1 - series: the series' error alone.
// ErrorFor computes this for z at its largest (`largest_z`: (pi/4)^2, or the
// split's bound at two words); second-order terms add less than one (u's
// error is large only when t >= s - 1 is, and z's shift by 2t takes its
// square far below a unit). It is A + B 2^(s - 63), with A < 2^11 and B <= 32
// at every width (checked below), so below 2^12 for s <= 69 and below
// 2^(s - 57) beyond, the bound Evaluate takes.
constexpr int EvaluationErrorBits = 12;

constexpr double InverseFactorial(int n)
{
    double c = 1;
    for (int k = 2; k <= n; ++k) c /= k;
    return c;
}

// The series' error from the innermost term out, the last product's and the
// terms left out included, for z at most `z` and off by at most `z_error`.
constexpr double SeriesError(int words, int terms, bool sine, double z, double z_error)
{
    const double m = 2.0 * words;
    const auto coefficient = [sine](int k) { return InverseFactorial(2 * k + (sine ? 1 : 0)); };
    double error = 1;  // The innermost coefficient.
    for (int k = terms - 1; k >= 1; --k) error = 1 + m + z * error + coefficient(k + 1) * z_error;
    return m + z * error + coefficient(1) * z_error + 1.0 / 256;
}

constexpr double ReductionError(int words, double reduction_error)  // e_u above.
{
    return 2 * (0.78539816339744831 * (1 + reduction_error) + 1 + 2.0 * words);
}

constexpr double ErrorFor(int words, int terms, bool sine, double reduction_error,
                          double largest_z = QuarterPiSquared)
{
    const double m = 2.0 * words;
    const double z = largest_z;
    const double u_error = ReductionError(words, reduction_error);
    const double z_error = 2 * u_error + m + 1;
    const double series_error = SeriesError(words, terms, sine, z, z_error);
    return 1 + (sine ? (1 + z / 6) * u_error + m + series_error : series_error);
}

constexpr bool ErrorBoundHolds(int words, int terms, double largest_z = QuarterPiSquared)
{
    for (bool sine : {false, true}) {
        const double a = ErrorFor(words, terms, sine, 0, largest_z);
        const double b = ErrorFor(words, terms, sine, 1, largest_z) - a;
        if (!(a < 0x1p11 && b <= 32)) return false;
    }
    return true;
}
static_assert(ErrorBoundHolds(2, SplitTerms, SplitLargestZ) &&
              ErrorBoundHolds(4, Constants<4>::Terms) && ErrorBoundHolds(8, Constants<8>::Terms) &&
              ErrorBoundHolds(16, Constants<16>::Terms));

// Error bound of the split at two words, in units of 2^-128 (the results are
// fixed point there, not yet normalised), as a power of two. Its argument,
// with m = 4 for each truncated product and B = 2^-(SplitBits + 1), Z = B^2:
// - |r| = u >> t: e_u as above (the split has s <= SplitBits + 2, so g's
//   error adds less than 2^(s - 63) <= 1 to it), plus the shift's truncation.
//   b = |r| - a is exact from there: e_b = e_u + 1.
// - z = b^2: 2 B e_b + m, and one for the second-order terms.
// - The series as above with z below Z. sin b = b - b (z P): e_b, the
//   product's m, B times the series' error, the series (below Z/6) times e_b.
//   1 - cos b = z P: the series' error.
// - Each table entry is off by less than one; in the sums above, the product
//   with 1 - cos b adds m, its error and Z/2 times the entry's, the product
//   with sin b m, its error and B times the entry's. The sums are exact.
constexpr int SplitErrorBits = 6;

constexpr double SplitErrorFor()
{
    const double m = 4;
    const double b = PowerOfTwo(-(SplitBits + 1));
    const double z = SplitLargestZ;
    const double b_error = ReductionError(2, 1) + 1;
    const double z_error = 2 * b * b_error + m + 1;
    const double sine_b_error =
        b_error + m + b * SeriesError(2, SplitTerms, true, z, z_error) + z / 6 * b_error;
    const double one_less_cosine_b_error = SeriesError(2, SplitTerms, false, z, z_error);
    const double entry_error = 1;
    return entry_error + (m + one_less_cosine_b_error + z / 2 * entry_error) +
           (m + sine_b_error + b * entry_error);
}
static_assert(SplitErrorFor() < PowerOfTwo(SplitErrorBits));

template <int N>
Fraction<N> SquareOf(const Reduced<N>& reduced)  // z = r^2.
{
    const Fraction<N> squared = Multiply<N>(reduced.u, reduced.u);
    return 2 * reduced.t >= 64 * N ? Fraction<N>{} : ShiftRight<N>(squared, 2 * reduced.t);
}

// sin |x| or cos |x| (cosine false or true) from sin |r| or cos |r|: which of
// the two, and the result's sign with x's sign `negative`.
struct Turn {
    bool sine_of_r;
    bool negative;
};

template <int N>
Turn TurnFor(const Reduced<N>& reduced, bool negative, bool cosine)
{
    const int turn = (reduced.quadrant + (cosine ? 1 : 0)) & 3;
    const bool sine_of_r = (turn & 1) == 0;
    const bool result_negative =
        (turn >= 2) ^ (sine_of_r && reduced.r_negative) ^ (!cosine && negative);
    return {sine_of_r, result_negative};
}

// The extended value nearest mantissa x 2^(leading - 64 N + 1) (its top bit
// set), when a bound of 2^error_bits units of its last bit on its error
// settles the rounding; nullopt when it does not.
template <int N>
std::optional<Extended> Rounded(const Fraction<N>& mantissa, int leading, int error_bits,
                                bool negative)
{
    // Rounding is settled when the bits between the error and the round bit
    // are not all the complement of the round bit (the value is then more than
    // the error away from the halfway point).
    constexpr int RoundBit = 64 * N - 65;
    if (error_bits >= RoundBit - 1) return std::nullopt;
    const bool round_up = (mantissa[(RoundBit) / 64] >> (RoundBit % 64)) & 1;
    bool settled = false;
    for (int position = error_bits; position < RoundBit && !settled; position += 64) {
        const int count = RoundBit - position < 64 ? RoundBit - position : 64;
        const uint64_t mask = count == 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
        const uint64_t bits = WordsAt<1>(mantissa, position)[0] & mask;
        settled = round_up ? bits != 0 : bits != mask;
    }
    if (!settled) return std::nullopt;

    uint64_t kept = mantissa[N - 1];
    if (round_up && ++kept == 0) {
        kept = Extended::LeadingBit;
        ++leading;
    }
    const int biased = leading + Extended::Bias;
    VERIFY(biased > 0 && biased < Extended::MaxBiased);
    return Extended::FromFields(negative, biased, kept);
}

// sin |x| (cosine false) or cos |x| at N words from |x| reduced and z = r^2,
// with the first `Terms` terms of the series, signed with x's sign
// `negative`; nullopt when the bound on its error does not settle the
// rounding.
template <int N, int Terms>
std::optional<Extended> Evaluate(const Reduced<N>& reduced, const Fraction<N>& z, bool negative,
                                 bool cosine)
{
    const Fraction<N>& u = reduced.u;
    // The bound above, for g's leading zeros s.
    int error_bits = std::max(EvaluationErrorBits, reduced.cancelled_bits - 57);
    const Turn turn = TurnFor(reduced, negative, cosine);
    // sin r = r (1 - series); cos r = 1 - series.
    const Fraction<N> series =
        turn.sine_of_r ? Series<N, Terms, true>(z) : Series<N, Terms, false>(z);

    Fraction<N> mantissa;
    int leading;  // Weight of mantissa's top bit.
    if (turn.sine_of_r) {
        mantissa = Subtract<N>(u, Multiply<N>(u, series));
        leading = -1 - reduced.t;
    } else {
        if (IsZero<N>(series)) {
            return Extended::FromFields(turn.negative, Extended::Bias, Extended::LeadingBit);
        }
        mantissa = Negate<N>(series);
        leading = -1;
    }
    if (!(mantissa[N - 1] >> 63)) {
        mantissa = ShiftLeftOnce<N>(mantissa);
        --leading;
        ++error_bits;
    }
    return Rounded<N>(mantissa, leading, error_bits, turn.negative);
}

// Fills in those of `sine` and `cosine` that are still empty and that two
// words settle, from |x| reduced with |r| >= 2^-(SplitBits + 1), by the split.
void SettleSplit(const Reduced<2>& reduced, bool negative, std::optional<Extended>* sine,
                 std::optional<Extended>* cosine)
{
    const Fraction<2> r = ShiftRight<2>(reduced.u, reduced.t);  // |r|
    const uint64_t k = ((r[1] >> (63 - SplitBits)) + 1) >> 1;
    VERIFY(k >= 1 && k <= SplitPoints);
    const SplitPoint& point = SplitTable[k - 1];
    const Fraction<2> a{0, k << (64 - SplitBits)};
    const bool b_negative = r[1] < a[1];
    const Fraction<2> b = b_negative ? Subtract<2>(a, r) : Subtract<2>(r, a);  // |b|
    const Fraction<2> z = Multiply<2>(b, b);
    const Fraction<2> sine_b = Subtract<2>(b, Multiply<2>(b, Series<2, SplitTerms, true>(z)));
    const Fraction<2> one_less_cosine_b = Series<2, SplitTerms, false>(z);

    // The partial sums lie between 0 and the results, or between the results
    // and cos a < 1.
    Fraction<2> sine_r = Subtract<2>(point.sine, Multiply<2>(point.sine, one_less_cosine_b));
    Fraction<2> cosine_r = Subtract<2>(point.cosine, Multiply<2>(point.cosine, one_less_cosine_b));
    const Fraction<2> cosine_a_sine_b = Multiply<2>(point.cosine, sine_b);
    const Fraction<2> sine_a_sine_b = Multiply<2>(point.sine, sine_b);
    if (b_negative) {
        sine_r = Subtract<2>(sine_r, cosine_a_sine_b);
        cosine_r = Add<2>(cosine_r, sine_a_sine_b);
    } else {
        sine_r = Add<2>(sine_r, cosine_a_sine_b);
        cosine_r = Subtract<2>(cosine_r, sine_a_sine_b);
    }

    // Both are above 2^-(SplitBits + 2), so their top words are not zero.
    const auto settle = [&](bool want_cosine) {
        const Turn turn = TurnFor(reduced, negative, want_cosine);
        const Fraction<2>& value = turn.sine_of_r ? sine_r : cosine_r;
        const int shift = std::countl_zero(value[1]);
        return Rounded<2>(ShiftLeft<2>(value, shift), -1 - shift, SplitErrorBits + shift,
                          turn.negative);
    };
    if (sine && !*sine) *sine = settle(false);
    if (cosine && !*cosine) *cosine = settle(true);
}

}  // namespace

template <int N>
void Settle(const Reduced<N>& reduced, bool negative, std::optional<Extended>* sine,
            std::optional<Extended>* cosine)
{
    if constexpr (N == 2) {
        if (reduced.t <= SplitBits) return SettleSplit(reduced, negative, sine, cosine);
    }
    // Past the split, at two words, |r| < 2^-(SplitBits + 1).
    constexpr int Terms = N == 2 ? SplitTerms : Constants<N>::Terms;
    const Fraction<N> z = SquareOf(reduced);
    if (sine && !*sine) *sine = Evaluate<N, Terms>(reduced, z, negative, false);
    if (cosine && !*cosine) *cosine = Evaluate<N, Terms>(reduced, z, negative, true);
}

template void Settle(const Reduced<2>&, bool, std::optional<Extended>*, std::optional<Extended>*);
template void Settle(const Reduced<4>&, bool, std::optional<Extended>*, std::optional<Extended>*);
template void Settle(const Reduced<8>&, bool, std::optional<Extended>*, std::optional<Extended>*);
template void Settle(const Reduced<16>&, bool, std::optional<Extended>*, std::optional<Extended>*);
