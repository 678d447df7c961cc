// Rasterising into the framebuffer: lines and single pixels, clipped.
//
// The line rule: along the major axis (the one with the larger extent; x on a
// tie) every coordinate between the endpoints gets exactly one pixel, and its
// minor coordinate is the exact value of the ideal line there rounded half up
// (toward the larger coordinate), that is floor(exact + 1/2). The rule depends
// only on the two endpoints, not on which one the line starts from, so both
// directions light the same pixels and both endpoints are lit.
//
// Clipping cuts the parameter range once, in 64-bit integers, to the steps
// whose pixel is on the screen; the stepping loop then makes no clip test of
// its own, and each pixel meets only the framebuffer's bug check in Set.
// Coordinates must lie within +-2^24 so that those products stay in range.

#include "platform/graph/raster.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

constexpr int64_t CoordinateLimit = int64_t{1} << 24;

int ReduceColour(const Framebuffer& fb, int colour)
{
    const int count = fb.Colours();
    if (colour >= 0 && colour < count) return colour;
    return ((colour % count) + count) % count;
}

int64_t FloorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

int64_t CeilDiv(int64_t a, int64_t b)
{
    return -FloorDiv(-a, b);
}

// A line seen along its major axis: `major` runs from `major1` over `length`
// steps (length > 0), the minor coordinate starts at `minor1` and changes by
// `rise` over the whole line (|rise| <= length).
struct Span {
    int64_t major1, minor1, length, rise;
};

// The steps t in [first, last] whose pixel lies within `major_size` x
// `minor_size`; first > last when none does. The minor offset at step t is
// floor((2 rise t + length) / (2 length)).
std::pair<int64_t, int64_t> VisibleSteps(const Span& s, int64_t major_size, int64_t minor_size)
{
    int64_t first = std::max<int64_t>(0, -s.major1);
    int64_t last = std::min<int64_t>(s.length, major_size - 1 - s.major1);
    // Offset >= low  <=>  2 rise t >= 2 length low - length          (= a)
    // Offset <= high <=>  2 rise t <= 2 length (high + 1) - length - 1 (= b)
    const int64_t low = -s.minor1;
    const int64_t high = minor_size - 1 - s.minor1;
    const int64_t a = 2 * s.length * low - s.length;
    const int64_t b = 2 * s.length * (high + 1) - s.length - 1;
    const int64_t slope = 2 * s.rise;
    if (slope > 0) {
        first = std::max(first, CeilDiv(a, slope));
        last = std::min(last, FloorDiv(b, slope));
    } else if (slope < 0) {
        first = std::max(first, CeilDiv(b, slope));
        last = std::min(last, FloorDiv(a, slope));
    } else if (a > 0 || b < 0) {
        return {1, 0};
    }
    return {first, last};
}

// Steps the visible part of a span; `plot(major, minor)` gets on-screen
// coordinates only. False when no step was visible. A span whose two ends
// are on the screen is all on it (`whole`), and starts at offset 0.
template <typename Plot>
bool StepSpan(const Span& s, int64_t major_size, int64_t minor_size, bool whole, Plot plot)
{
    const auto [first, last] =
        whole ? std::pair<int64_t, int64_t>{0, s.length} : VisibleSteps(s, major_size, minor_size);
    if (first > last) return false;
    // Offset = q + r / (2 length) with 0 <= r < 2 length, kept as the numerator
    // 2 rise t + length moves by 2 rise per step.
    const int64_t denominator = 2 * s.length;
    const int64_t numerator = 2 * s.rise * first + s.length;
    int64_t q = first == 0 ? 0 : FloorDiv(numerator, denominator);
    int64_t r = numerator - q * denominator;
    const int64_t step = 2 * s.rise;
    int64_t major = s.major1 + first;
    for (int64_t t = first; t <= last; ++t, ++major) {
        plot(static_cast<int>(major), static_cast<int>(s.minor1 + q));
        r += step;
        if (r >= denominator) {
            r -= denominator;
            ++q;
        } else if (r < 0) {
            r += denominator;
            --q;
        }
    }
    return true;
}

}  // namespace

void SetPixel(Framebuffer& fb, int x, int y, int colour)
{
    if (!fb.Inside(x, y)) return;
    fb.Set(x, y, static_cast<uint8_t>(ReduceColour(fb, colour)));
    fb.Touch();
}

void DrawLine(Framebuffer& fb, int x1, int y1, int x2, int y2, int colour)
{
    // The clip arithmetic is exact only within the limit: a caller beyond it
    // is a bug, stopped in every build rather than risking a write off screen.
    // Ends on the screen are within it.
    const bool whole = fb.Inside(x1, y1) && fb.Inside(x2, y2);
    if (!whole) {
        for (const int64_t v : {int64_t{x1}, int64_t{y1}, int64_t{x2}, int64_t{y2}})
            VERIFY(v >= -CoordinateLimit && v <= CoordinateLimit);
    }
    const uint8_t index = static_cast<uint8_t>(ReduceColour(fb, colour));
    const int width = fb.Width();
    const int height = fb.Height();
    if (y1 == y2) {
        if (y1 < 0 || y1 >= height) return;
        const int from = std::max(std::min(x1, x2), 0);
        const int to = std::min(std::max(x1, x2), width - 1);
        if (from > to) return;
        fb.Fill(from, y1, to - from + 1, index);
        fb.Touch();
        return;
    }
    if (x1 == x2) {
        if (x1 < 0 || x1 >= width) return;
        const int from = std::max(std::min(y1, y2), 0);
        const int to = std::min(std::max(y1, y2), height - 1);
        if (from > to) return;
        for (int y = from; y <= to; ++y) fb.Set(x1, y, index);
        fb.Touch();
        return;
    }
    const int64_t dx = int64_t{x2} - x1;
    const int64_t dy = int64_t{y2} - y1;
    bool drawn;
    if (std::abs(dx) >= std::abs(dy)) {
        const Span s = dx > 0 ? Span{x1, y1, dx, dy} : Span{x2, y2, -dx, -dy};
        drawn = StepSpan(s, width, height, whole, [&](int x, int y) { fb.Set(x, y, index); });
    } else {
        const Span s = dy > 0 ? Span{y1, x1, dy, dx} : Span{y2, x2, -dy, -dx};
        drawn = StepSpan(s, height, width, whole, [&](int y, int x) { fb.Set(x, y, index); });
    }
    if (drawn) fb.Touch();
}
