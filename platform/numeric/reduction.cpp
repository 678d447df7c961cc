// Argument reduction at N words (the method is in reduction.h).

#include "platform/numeric/reduction.h"

#include <array>
#include <bit>
#include <utility>

#include "platform/numeric/pi_bits.h"

namespace {

// Bits of 2/pi from bit `index` (1 is the 2^-1 bit) on, 64 Count of them, as
// Count words, the least significant first.
template <int Count>
std::array<uint64_t, Count> TwoOverPiFrom(int index)
{
    const int first_word = (index - 1) / 64;
    const int rest = (index - 1) % 64;
    std::array<uint64_t, Count> bits{};
    for (int i = 0; i < Count; ++i) {
        const int word = first_word + Count - 1 - i;
        bits[i] = rest == 0
                      ? TwoOverPiBits[word]
                      : (TwoOverPiBits[word] << rest) | (TwoOverPiBits[word + 1] >> (64 - rest));
    }
    return bits;
}

template <int N>
constexpr Fraction<N> MakePiOver4()  // Truncated, as PiOver4Bits is.
{
    Fraction<N> pi_over_4{};
    for (int i = 0; i < N; ++i) pi_over_4[N - 1 - i] = PiOver4Bits[i];
    return pi_over_4;
}

template <int N>
constexpr Fraction<N> PiOver4 = MakePiOver4<N>();

}  // namespace

template <int N>
std::optional<Reduced<N>> Reduce(uint64_t significand, int exponent)
{
    // Built where the caller keeps it: every path returns this one object.
    std::optional<Reduced<N>> result(std::in_place);
    Reduced<N>& reduced = *result;
    Fraction<N>& u = reduced.u;
    int& t = reduced.t;
    int& quadrant = reduced.quadrant;
    bool& r_negative = reduced.r_negative;
    if (exponent <= -2) {
        // Below one half: r is x itself, exactly.
        u[N - 1] = significand;
        t = -(exponent + 1);
    } else {
        constexpr int Window = 64 * (N + 3);  // Bits of 2/pi taken.
        const int lowest = exponent - 63;     // Weight of m's lowest bit.
        const int first = lowest - 1 > 1 ? lowest - 1 : 1;
        std::array<uint64_t, N + 6> product{};  // Two zero words above for the reads below.
        const std::array<uint64_t, N + 3> window = TwoOverPiFrom<N + 3>(first);
        uint64_t carry = 0;
        for (int i = 0; i < N + 3; ++i) {
            const UInt128 t_word = UInt128{significand} * window[i] + carry;
            product[i] = static_cast<uint64_t>(t_word);
            carry = static_cast<uint64_t>(t_word >> 64);
        }
        product[N + 3] = carry;
        // product x 2^(lowest - first - Window + 1) is x x 2/pi less multiples of 4.
        // The point lies between bit 64 (N + 3) - 2 and bit 64 (N + 4), so the
        // words read here are inside the product.
        const int point = first + Window - 1 - lowest;
        const int index = point / 64;
        const int rest = point % 64;
        const auto word_at = [&](int i) {  // Bits [point + 64 (i - index), ... + 64).
            return rest == 0 ? product[i] : (product[i] >> rest) | (product[i + 1] << (64 - rest));
        };
        quadrant = static_cast<int>(word_at(index) & 3);
        Fraction<N + 1> g{};
        for (int i = 0; i <= N; ++i) g[i] = word_at(index - (N + 1) + i);
        if (g[N] >> 63) {
            g = Negate<N + 1>(g);
            ++quadrant;
            r_negative = true;
        }
        if (IsZero<N + 1>(g)) {
            result.reset();
            return result;
        }
        int leading_zeros = 0;  // g in [2^-(s+1), 2^-s).
        for (int i = N; i >= 0 && g[i] == 0; --i) leading_zeros += 64;
        leading_zeros += std::countl_zero(g[N - leading_zeros / 64]);
        // g's error is below 2^-(64 N + 63): the bits of 2/pi past the window
        // and the product's bits below g's last word. In g << s that is
        // 2^(s - 63) units of the N-word result's last bit, which the
        // evaluation's bound carries through.
        const int s = leading_zeros;
        reduced.cancelled_bits = s;
        const Fraction<N> normalised = WordsAt<N>(g, 64 - s);  // Top N words of g << s.
        const Fraction<N> scaled = Multiply<N>(normalised, PiOver4<N>);
        // |r| = g x pi/2 = scaled x 2^(1 - s).
        if (scaled[N - 1] >> 63) {
            u = scaled;
            t = s - 1;
        } else {
            u = ShiftLeftOnce<N>(scaled);
            t = s;
        }
    }
    return result;
}

template std::optional<Reduced<2>> Reduce(uint64_t, int);
template std::optional<Reduced<4>> Reduce(uint64_t, int);
template std::optional<Reduced<8>> Reduce(uint64_t, int);
template std::optional<Reduced<16>> Reduce(uint64_t, int);
