// Lines and pixels in the framebuffer, checked against a per-pixel rule
// written out here: for each coordinate along the major axis the minor one is
// the exact rational value rounded half up, and only on-screen pixels change.

#include "platform/graph/raster.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

// The tables below are written for this 8 x 6 screen: valid columns are 0 to 7 and rows 0 to 5, so
// a case such as (7,0)-(7,5) is the right column only while these values hold. Changing either one
// means going through the edge and clipping cases again.
constexpr int Width = 8;
constexpr int Height = 6;
// Background and Ink must differ, or a missed pixel would look the same as a drawn one. Both must
// also stay below 16, the colour count ExpectLine passes to Filled, so that neither is changed by
// the reduction modulo that count.
constexpr int Background = 9;  // Anything a line is not drawn in.
constexpr int Ink = 14;

std::array<Rgb, 256> GreyPalette()
{
    std::array<Rgb, 256> palette{};
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<uint8_t>(i);
        palette[static_cast<size_t>(i)] = Rgb{v, v, v};
    }
    return palette;
}

// Pixels are written one by one through Set, so colour has to be below colours. That writing may
// itself move the generation, which is why the tests take their baseline from Generation() after
// this returns.
Framebuffer Filled(int width, int height, int colours, int colour)
{
    Framebuffer fb(width, height, colours, GreyPalette());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) fb.Set(x, y, static_cast<uint8_t>(colour));
    }
    return fb;
}

// floor(numerator / denominator + 1/2) for any signs, in exact integers.
int64_t RoundHalfUp(int64_t numerator, int64_t denominator)
{
    // Moving the sign into the numerator leaves the rounding below with one sign to handle. The
    // denominator must not be zero; ExpectedPixels deals with the single-point line before it
    // calls this.
    if (denominator < 0) {
        numerator = -numerator;
        denominator = -denominator;
    }
    // n/d + 1/2 equals (2n + d) / 2d, which keeps the half inside integers. For 1/2 this is 4/4 =
    // 1, and for -1/2 it is 0/4 = 0, so ties go up for both signs.
    const int64_t twice = 2 * numerator + denominator;
    const int64_t d = 2 * denominator;
    // Integer division truncates toward zero, which is the floor only for non-negative values. For
    // -3/4, twice is -2 and d is 8: plain division would give 0, while -((2 + 7) / 8) gives the
    // correct -1.
    return twice >= 0 ? twice / d : -((-twice + d - 1) / d);
}

using Pixel = std::pair<int, int>;

// Every on-screen pixel of the unclipped line, one per major-axis coordinate.
std::set<Pixel> ExpectedPixels(int x1, int y1, int x2, int y2, int width, int height)
{
    std::set<Pixel> pixels;
    // The operands are widened before subtracting because the products further down outgrow 32
    // bits: with int16 extremes both deltas reach 65535, and their product is about 4.29e9.
    const int64_t dx = int64_t{x2} - x1, dy = int64_t{y2} - y1;
    // When the deltas are equal in size x is taken as the major axis. The choice does not matter
    // there, since a diagonal passes through whole coordinates and either axis yields the same
    // pixels.
    const bool x_major = std::llabs(dx) >= std::llabs(dy);
    const int64_t from = x_major ? std::min(x1, x2) : std::min(y1, y2);
    const int64_t to = x_major ? std::max(x1, x2) : std::max(y1, y2);
    // The loop walks the whole line, off-screen part included, and filters afterwards. Clipping
    // therefore cannot shift the rounding in the reference, at the cost of up to 65536 steps for
    // an int16 line.
    for (int64_t major = from; major <= to; ++major) {
        int64_t x, y;
        // With both deltas zero the x-major formula would divide by dx = 0, so the point is taken
        // as it is; from equals to here and the loop runs once.
        if (dx == 0 && dy == 0) {
            x = x1;
            y = y1;
        } else if (x_major) {
            x = major;
            // This is y1 + dy * (major - x1) / dx over one denominator. For (0,0)-(4,1) at x = 2
            // it is 2/4, which rounds to row 1. Drawn backwards, dx = -4 and dy = -1 give (-4 + 2)
            // / -4, the same half and the same row.
            y = RoundHalfUp(int64_t{y1} * dx + dy * (major - x1), dx);
        } else {
            y = major;
            x = RoundHalfUp(int64_t{x1} * dy + dx * (major - y1), dy);
        }
        if (x >= 0 && x < width && y >= 0 && y < height) {
            pixels.insert({static_cast<int>(x), static_cast<int>(y)});
        }
    }
    return pixels;
}

// Draws the line on a background and checks every pixel of the screen.
void ExpectLine(int x1, int y1, int x2, int y2, int width = Width, int height = Height)
{
    SCOPED_TRACE(testing::Message() << "(" << x1 << "," << y1 << ")-(" << x2 << "," << y2 << ")");
    const std::set<Pixel> expected = ExpectedPixels(x1, y1, x2, y2, width, height);
    Framebuffer fb = Filled(width, height, 16, Background);
    // The baseline must be read between filling and drawing, so that only DrawLine can account for
    // a change.
    const uint64_t before = fb.Generation();
    DrawLine(fb, x1, y1, x2, y2, Ink);
    int wrong = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int want = expected.count({x, y}) ? Ink : Background;
            // The order of the conditions matters: wrong is incremented only for a differing
            // pixel, and goes on counting after the fifth although messages stop there. A badly
            // wrong line on the 640 x 480 screen thus reports its full total without a flood of
            // output.
            if (fb.At(x, y) != want && ++wrong <= 5) {
                ADD_FAILURE() << "pixel (" << x << "," << y << ") is " << int{fb.At(x, y)}
                              << ", expected " << want;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    // Displays present only when the generation moved; nothing drawn, no move.
    EXPECT_EQ(fb.Generation() != before, !expected.empty());
}

TEST(DrawLine, LightsTheRoundedIdealLineInBothDirections)
{
    struct Case {
        int x1, y1, x2, y2;
        const char* why;
    };
    const Case cases[] = {
        {1, 1, 6, 3, "shallow, down-right"},
        {1, 4, 6, 1, "shallow, up-right"},
        {2, 0, 4, 5, "steep, down-right"},
        {5, 0, 2, 5, "steep, down-left"},
        {0, 0, 5, 5, "diagonal"},
        {7, 0, 2, 5, "anti-diagonal"},
        {0, 0, 4, 1, "exact tie at x=2: rounds half up to row 1"},
        {0, 1, 4, 0, "exact tie at x=2, rising"},
        {1, 0, 2, 4, "exact tie along a steep line"},
        {0, 0, 7, 5, "nearly diagonal"},
        {3, 2, 3, 2, "a single point"},
        {0, 3, 7, 3, "horizontal"},
        {6, 0, 6, 5, "vertical"},
        {0, 0, 7, 0, "top row, edge to edge"},
        {0, 5, 7, 5, "bottom row, edge to edge"},
        {7, 0, 7, 5, "right column"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ExpectLine(c.x1, c.y1, c.x2, c.y2);
        // Swapping the ends must light the same set of pixels. An exact tie is where a
        // direction-dependent rounding would show: (0,0)-(4,1) has to light (2,1) whichever end
        // comes first.
        ExpectLine(c.x2, c.y2, c.x1, c.y1);
    }
}

TEST(DrawLine, ClipsToExactlyTheOnScreenPixelsOfTheWholeLine)
{
    struct Case {
        int x1, y1, x2, y2;
        const char* why;
    };
    // Far endpoints test that clipping keeps the exact slope. On (-32768,3)-(32767,2) the value at
    // x = 0 is 3 - 32768/65535, just under 2.5, so row 2 is lit, while column -1 would still round
    // to row 3. Restarting the line from a rounded entry point could pick the wrong row.
    const Case cases[] = {
        {-3, 2, 10, 4, "crosses the left and right edges"},
        {2, -5, 5, 9, "crosses the top and bottom edges"},
        {-4, -3, 3, 9, "enters over a corner"},
        {-1, 0, 8, 5, "starts one column off the left edge"},
        {0, -1, 7, 6, "one row off at both ends"},
        {-10, 0, 20, 0, "horizontal through the top row"},
        {-10, 5, 20, 5, "horizontal through the bottom row"},
        {7, -3, 7, 100, "vertical through the right column"},
        {-10, 6, 20, 6, "horizontal just below the screen"},
        {-1, -10, -1, 20, "vertical just left of the screen"},
        {8, 0, 20, 5, "entirely right of the screen"},
        {-5, -5, -1, 10, "entirely left, steep"},
        {-3, 3, 3, -3, "touches only the corner pixel (0,0)"},
        {-3, 4, 4, -3, "passes just inside the corner"},
        {-32768, -32768, 32767, 32767, "int16 extremes, diagonal through (0,0)"},
        {-32768, 3, 32767, 2, "int16 extremes, shallow, a near tie at x=0"},
        {-32768, 2, 32767, 4, "int16 extremes, exact tie inside the screen"},
        {3, -32768, 4, 32767, "int16 extremes, steep"},
        {-32768, 32767, 32767, -32768, "int16 extremes, anti-diagonal passing the screen by"},
        {32767, 32767, 32767, -32768, "vertical far right"},
        {-32768, -32768, -32768, -32768, "a point far away"},
        {-32768, 0, 32767, 0, "horizontal across everything"},
        {-30000, 32767, 30, -32768, "steep, crossing top and bottom far away"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ExpectLine(c.x1, c.y1, c.x2, c.y2);
        ExpectLine(c.x2, c.y2, c.x1, c.y1);
    }
}

TEST(DrawLine, AgreesWithTheRuleOnRandomLinesNearAndFar)
{
    // The fixed seed gives the same generator sequence on each run, so a failure can be repeated
    // with the same library. How the distributions map that sequence to coordinates is left to the
    // standard library, so the lines may differ between toolchains.
    std::mt19937 random(20240601);
    // The near ranges reach 12 pixels beyond the screen on each side, so short lines can miss,
    // cross or lie within it.
    std::uniform_int_distribution<int> near_x(-12, 20), near_y(-12, 18), far(-32768, 32767);
    for (int i = 0; i < 2000; ++i) {
        // One line in four, 500 of the 2000, gets a far second end. The first end stays near,
        // which keeps the steep and shallow far lines starting around the screen.
        const bool far_end = i % 4 == 3;
        const int x1 = near_x(random), y1 = near_y(random);
        const int x2 = far_end ? far(random) : near_x(random);
        const int y2 = far_end ? far(random) : near_y(random);
        ExpectLine(x1, y1, x2, y2);
        // One failing line already prints its coordinates and pixels, so the remaining iterations
        // are skipped.
        if (testing::Test::HasFailure()) return;
    }
}

TEST(DrawLine, ScreenSizedLinesOnARealMode)
{
    // The axes and a curve segment of the program, on 640 x 480.
    ExpectLine(40, 329, 639, 329, 640, 480);
    ExpectLine(50, 0, 50, 339, 640, 480);
    ExpectLine(50, 329, 51, 328, 640, 480);
    ExpectLine(51, 229, 175, 229, 640, 480);
    // This line reaches row 0 only near x = 30826, well right of column 639. Its expected set is
    // empty, so ExpectLine requires an untouched screen and an unmoved generation.
    ExpectLine(-32768, -32768, 32767, 1000, 640, 480);
}

TEST(Colours, AreReducedModuloTheColourCount)
{
    struct Case {
        int colours, colour, stored;
    };
    // The stored value is the non-negative remainder, which the % operator does not give for
    // negative colours: -17 % 16 is -1 in C++, but 15 must be stored. Likewise 300 with 256
    // colours leaves 44.
    const Case cases[] = {
        {16, 15, 15},   {16, 16, 0},    {16, 17, 1},     {16, -1, 15},    {16, -16, 0},
        {16, -17, 15},  {2, 3, 1},      {2, -1, 1},      {2, -32768, 0},  {2, 32767, 1},
        {256, 300, 44}, {256, -1, 255}, {256, 255, 255}, {16, 32767, 15}, {16, -32768, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.colour << " with " << c.colours << " colours");
        Framebuffer fb = Filled(4, 4, c.colours, 0);
        SetPixel(fb, 1, 1, c.colour);
        DrawLine(fb, 0, 2, 3, 2, c.colour);
        // This line covers (0,0), (1,0), (2,1) and (3,1), so it leaves (1,1) alone. The three
        // checks below therefore look at separate writes: (1,1) from SetPixel, (3,2) from the
        // horizontal line and (3,1) from the sloped one.
        DrawLine(fb, 0, 0, 3, 1, c.colour);
        EXPECT_EQ(fb.At(1, 1), c.stored);
        EXPECT_EQ(fb.At(3, 2), c.stored);
        EXPECT_EQ(fb.At(3, 1), c.stored);
    }
}

TEST(SetPixel, LightsOnlyOnScreenPixels)
{
    struct Case {
        int x, y;
        bool on_screen;
    };
    const Case cases[] = {
        {0, 0, true},      {7, 0, true},   {0, 5, true},  {7, 5, true},  {-1, 0, false},
        {8, 0, false},     {0, -1, false}, {0, 6, false}, {8, 6, false}, {-32768, -32768, false},
        {32767, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x << "," << c.y << ")");
        Framebuffer fb = Filled(Width, Height, 16, Background);
        const uint64_t before = fb.Generation();
        SetPixel(fb, c.x, c.y, Ink);
        // Counting ink over the whole screen also catches an off-screen coordinate that wraps onto
        // another row, for example x = 8 in row 0 landing on (0,1).
        int lit = 0;
        for (int y = 0; y < Height; ++y) {
            for (int x = 0; x < Width; ++x) lit += fb.At(x, y) == Ink;
        }
        EXPECT_EQ(lit, c.on_screen ? 1 : 0);
        if (c.on_screen) {
            EXPECT_EQ(fb.At(c.x, c.y), Ink);
        }
        EXPECT_EQ(fb.Generation() != before, c.on_screen);
    }
}

// Bugs in a caller stop the process in every build, the release build the
// program ships as included, instead of writing off the framebuffer.
TEST(FramebufferDeathTest, StopsAtEveryAccessOutsideIt)
{
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas below capture nothing; one that
        // captured a variable would not convert to it.
        void (*access)(Framebuffer&);
    };
    const Case cases[] = {
        {"Set left of column 0", [](Framebuffer& fb) { fb.Set(-1, 0, 1); }},
        {"Set past the last column", [](Framebuffer& fb) { fb.Set(Width, 0, 1); }},
        {"Set below the last row", [](Framebuffer& fb) { fb.Set(0, Height, 1); }},
        {"Set a colour past the mode's", [](Framebuffer& fb) { fb.Set(0, 0, 16); }},
        {"At past the last column", [](Framebuffer& fb) { (void)fb.At(Width, 0); }},
        {"Fill past the last column", [](Framebuffer& fb) { fb.Fill(Width - 1, 0, 2, 1); }},
        {"SetRow with a colour past the mode's",
         [](Framebuffer& fb) {
             std::vector<uint8_t> row(Width, 0);
             // Only the last entry is out of range, since 16 colours allow 0 to 15, so a check
             // that stopped before the end of the row would miss it.
             row[Width - 1] = 16;
             fb.SetRow(0, row.data());
         }},
        {"Row past the last", [](Framebuffer& fb) { (void)fb.Row(Height); }},
        {"Colour past the mode's", [](Framebuffer& fb) { (void)fb.Colour(16); }},
        {"a line beyond the coordinate limit",
         [](Framebuffer& fb) { DrawLine(fb, 0, 0, (1 << 24) + 1, 0, Ink); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Framebuffer fb = Filled(Width, Height, 16, Background);
        // EXPECT_DEATH runs the access in a child process, so the test itself survives. It passes
        // only if that process dies and its error output matches "internal error"; a crash without
        // the message fails too.
        EXPECT_DEATH(c.access(fb), "internal error");
    }
}

}  // namespace
