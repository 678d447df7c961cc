// Fitting the picture to a pixel area, as every display shows it: whole
// enlargements, reductions that keep thin lines and lone dots, and sizes
// that always fit (the size the window display opens its window at too).

#include "platform/graph/fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/graph/raster.h"

namespace {

constexpr int White = 15;  // The default drawing colour of 16.
constexpr int Red = 4;

std::array<Rgb, 256> Palette()
{
    std::array<Rgb, 256> palette{};
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<uint8_t>(i);
        palette[static_cast<size_t>(i)] = Rgb{v, static_cast<uint8_t>(255 - v), v};
    }
    return palette;
}

// A different colour in every pixel of a row, and different rows.
Framebuffer Pattern(int width, int height)
{
    Framebuffer fb(width, height, 16, Palette());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) fb.Set(x, y, static_cast<uint8_t>((x + 3 * y) % 16));
    }
    return fb;
}

int Count(const Framebuffer& fb, int colour)
{
    int count = 0;
    for (int y = 0; y < fb.Height(); ++y) {
        for (int x = 0; x < fb.Width(); ++x) count += fb.At(x, y) == colour;
    }
    return count;
}

TEST(FitToArea, EnlargesByTheLargestWholeFactor)
{
    struct Case {
        int width, height, max_width, max_height, k;
    };
    const Case cases[] = {
        {3, 2, 3, 2, 1},     // exactly 1:1
        {3, 2, 5, 3, 1},     // room, but not for 2
        {3, 2, 6, 4, 2},     // exactly 2
        {3, 2, 7, 5, 2},     // 2 with room left
        {3, 2, 9, 100, 3},   // width decides
        {3, 2, 100, 8, 4},   // height decides
        {1, 1, 13, 11, 11},  // one pixel grows to the smaller side
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.width << "x" << c.height << " in " << c.max_width << "x" << c.max_height);
        const Framebuffer fb = Pattern(c.width, c.height);
        const Framebuffer out = FitToArea(fb, c.max_width, c.max_height);
        ASSERT_EQ(out.Width(), c.k * c.width);
        ASSERT_EQ(out.Height(), c.k * c.height);
        EXPECT_EQ(FittedSize(c.width, c.height, c.max_width, c.max_height),
                  (PictureSize{out.Width(), out.Height()}));
        EXPECT_EQ(out.Colours(), fb.Colours());
        EXPECT_EQ(out.Palette(), fb.Palette());
        for (int y = 0; y < out.Height(); ++y) {
            for (int x = 0; x < out.Width(); ++x) {
                ASSERT_EQ(out.At(x, y), fb.At(x / c.k, y / c.k)) << x << ", " << y;
            }
        }
    }
}

// The program's kind of picture: a one-pixel line each way and a red dot away
// from them, reduced by awkward factors.
TEST(FitToArea, ReducingKeepsOnePixelLinesAndALoneDot)
{
    Framebuffer fb(640, 480, 16, Palette());
    for (int x = 40; x < 640; ++x) fb.Set(x, 329, White);
    for (int y = 0; y < 480; ++y) fb.Set(50, y, White);
    fb.Set(401, 77, Red);
    const std::pair<int, int> areas[] = {{640, 368}, {320, 240}, {97, 61}, {13, 479}, {639, 2}};
    for (const auto& [max_width, max_height] : areas) {
        SCOPED_TRACE(testing::Message() << "in " << max_width << "x" << max_height);
        const Framebuffer out = FitToArea(fb, max_width, max_height);
        EXPECT_EQ(Count(out, Red), 1);
        // One row lit from the line's start to the right edge, one column top to bottom.
        int full_rows = 0, full_columns = 0;
        for (int y = 0; y < out.Height(); ++y) {
            bool full = true;
            for (int x = out.Width() * 40 / 640 + 1; x < out.Width(); ++x) {
                full = full && out.At(x, y) != 0;
            }
            full_rows += full;
        }
        for (int x = 0; x < out.Width(); ++x) {
            bool full = true;
            for (int y = 0; y < out.Height(); ++y) full = full && out.At(x, y) != 0;
            full_columns += full;
        }
        EXPECT_GE(full_rows, 1);
        EXPECT_GE(full_columns, 1);
        // Nothing lit that was not: two lines and a dot at most.
        EXPECT_LE(Count(out, White) + Count(out, Red), out.Width() + out.Height() + 1);
    }
}

// What an output pixel shows when several colours lie under it: the whole
// 2 x 2 source shrinks into one pixel.
TEST(FitToArea, AReducedPixelPrefersColoursOtherThanTheDefault)
{
    struct Case {
        const char* why;
        int colours;
        int pixels[4];
        int shown;
    };
    const Case cases[] = {
        {"all background", 16, {0, 0, 0, 0}, 0},
        {"one white pixel lights it", 16, {0, 0, 0, White}, White},
        {"red beats white", 16, {White, Red, White, White}, Red},
        {"green alone", 16, {0, 2, 0, 0}, 2},
        // The window once showed the lowest index here (2): one rule now.
        {"two others: the higher index", 16, {2, 0, 9, 0}, 9},
        {"two others beside white", 16, {White, 9, White, 2}, 9},
        {"two colours", 2, {0, 1, 0, 0}, 1},
        {"256 colours: red beats 255", 256, {255, 4, 0, 0}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Framebuffer fb(2, 2, c.colours, Palette());
        for (int i = 0; i < 4; ++i) fb.Set(i % 2, i / 2, static_cast<uint8_t>(c.pixels[i]));
        const Framebuffer out = FitToArea(fb, 1, 1);
        ASSERT_EQ(out.Width(), 1);
        ASSERT_EQ(out.Height(), 1);
        EXPECT_EQ(out.At(0, 0), c.shown);
    }
}

// Never larger than the area, never empty, aspect kept, and as large as fits:
// the tighter side reaches its limit.
TEST(FitToArea, ReducedSizeFitsKeepsAspectAndFillsTheTighterSide)
{
    struct Case {
        int width, height, max_width, max_height;
    };
    const Case cases[] = {
        {640, 480, 639, 479}, {640, 480, 640, 479}, {640, 480, 639, 1000}, {640, 480, 1, 1},
        {640, 480, 1, 1000},  {640, 480, 1000, 1},  {640, 480, 0, 0},      {640, 480, -5, 300},
        {7, 13, 6, 100},      {7, 13, 100, 12},     {641, 481, 200, 150},  {1024, 768, 640, 368},
        {3, 10, 100, 9},  // the width rounds back to the whole source's, the height does not fit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.width << "x" << c.height << " in " << c.max_width << "x" << c.max_height);
        Framebuffer fb(c.width, c.height, 16, Palette());
        fb.Set(c.width - 1, c.height - 1, White);  // The far corner must not be lost.
        const Framebuffer out = FitToArea(fb, c.max_width, c.max_height);
        EXPECT_EQ(FittedSize(c.width, c.height, c.max_width, c.max_height),
                  (PictureSize{out.Width(), out.Height()}));
        const int max_width = std::max(c.max_width, 1), max_height = std::max(c.max_height, 1);
        EXPECT_GE(out.Width(), 1);
        EXPECT_GE(out.Height(), 1);
        EXPECT_LE(out.Width(), max_width);
        EXPECT_LE(out.Height(), max_height);
        EXPECT_TRUE(out.Width() == max_width || out.Height() == max_height);
        EXPECT_EQ(out.At(out.Width() - 1, out.Height() - 1), White);
        // Within one output pixel of the source's aspect, unless squeezed to 1.
        if (out.Width() > 1 && out.Height() > 1) {
            EXPECT_LE(std::abs(int64_t{out.Width()} * c.height - int64_t{out.Height()} * c.width),
                      std::max(c.width, c.height));
        }
    }
}

}  // namespace
