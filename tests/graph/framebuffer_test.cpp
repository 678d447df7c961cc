// The framebuffer's packed rows, which the PNG takes as they stand: the
// depth each colour count gets, the bit order, the zero padding, every
// writer against every reader, and the scan that passes over background.

#include "platform/graph/framebuffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

Framebuffer Blank(int width, int height, int colours)
{
    return Framebuffer(width, height, colours, std::array<Rgb, 256>{});
}

// The first pixels in the high bits, each row on a byte of its own, its
// padding zero whichever writer set its last pixel.
TEST(Framebuffer, PacksRowsAtTheDepthOfItsColours)
{
    struct Case {
        int colours, width;
        std::vector<uint8_t> pixels;  // One row.
        int depth;
        std::vector<uint8_t> packed;
    };
    const Case cases[] = {
        {2, 10, {1, 0, 0, 0, 0, 0, 0, 1, 1, 1}, 1, {0x81, 0xc0}},  // padding of six bits
        {2, 8, {0, 1, 0, 1, 0, 1, 1, 1}, 1, {0x57}},               // no padding
        {16, 3, {1, 2, 15}, 4, {0x12, 0xf0}},                      // a padding nibble
        {3, 2, {2, 1}, 4, {0x21}},                                 // 3 colours take 4 bits
        {256, 3, {255, 0, 7}, 8, {0xff, 0x00, 0x07}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.colours << " colours, width " << c.width);
        const int height = 4;
        Framebuffer fb = Blank(c.width, height, c.colours);
        EXPECT_EQ(fb.Depth(), c.depth);
        ASSERT_EQ(fb.RowBytes(), c.packed.size());
        // Row 0 by Set, row 1 by SetRow, row 2 by runs of Fill, row 3 copied.
        for (int x = 0; x < c.width; ++x) fb.Set(x, 0, c.pixels[static_cast<size_t>(x)]);
        fb.SetRow(1, c.pixels.data());
        for (int x = 0; x < c.width;) {
            int end = x + 1;
            while (end < c.width &&
                   c.pixels[static_cast<size_t>(end)] == c.pixels[static_cast<size_t>(x)])
                ++end;
            fb.Fill(x, 2, end - x, c.pixels[static_cast<size_t>(x)]);
            x = end;
        }
        fb.CopyRow(1, 3);
        for (int y = 0; y < height; ++y) {
            SCOPED_TRACE(testing::Message() << "row " << y);
            const std::vector<uint8_t> row(fb.Row(y), fb.Row(y) + fb.RowBytes());
            EXPECT_EQ(row, c.packed);
            std::vector<uint8_t> unpacked(static_cast<size_t>(c.width));
            UnpackRow(fb, y, unpacked.data());
            EXPECT_EQ(unpacked, c.pixels);
            for (int x = 0; x < c.width; ++x)
                EXPECT_EQ(fb.At(x, y), c.pixels[static_cast<size_t>(x)]) << x;
        }
    }
}

// A span of any length from any pixel sets exactly its pixels, on a guard
// colour that shows a stray write into a neighbour's bits.
TEST(Framebuffer, FillsExactlyItsSpan)
{
    for (const int colours : {2, 16, 256}) {
        const int width = 21;
        const uint8_t guard = colours == 2 ? 1 : 9;
        const uint8_t ink = colours == 2 ? 0 : 5;
        for (int x = 0; x <= width; ++x) {
            for (int count = 0; x + count <= width; ++count) {
                SCOPED_TRACE(testing::Message()
                             << colours << " colours, " << count << " from " << x);
                Framebuffer fb = Blank(width, 3, colours);
                for (int y = 0; y < 3; ++y) fb.Fill(0, y, width, guard);
                fb.Fill(x, 1, count, ink);
                for (int y = 0; y < 3; ++y) {
                    for (int px = 0; px < width; ++px) {
                        const bool inside = y == 1 && px >= x && px < x + count;
                        ASSERT_EQ(fb.At(px, y), inside ? ink : guard) << px << "," << y;
                    }
                }
                // The padding stays zero under the guard's ones.
                const unsigned used = static_cast<unsigned>(width * fb.Depth()) % 8;
                if (used != 0) {
                    for (int y = 0; y < 3; ++y)
                        ASSERT_EQ(fb.Row(y)[fb.RowBytes() - 1] & (0xffu >> used), 0u);
                }
            }
        }
    }
}

// Every pixel not of the skipped colour is visited once, in order, with its
// colour, wherever it falls against the words passed over, for background
// (0) and for another skipped colour as the sixel encoder passes.
TEST(ForEachPixelOtherThan, VisitsExactlyThePixelsOfOtherColours)
{
    struct Case {
        int colours;
        uint8_t skipped, lit, last;
    };
    const Case cases[] = {
        {2, 0, 1, 1},   {2, 1, 0, 0},   // A word is 64 pixels at 1 bit.
        {16, 0, 3, 5},  {16, 7, 3, 0},  // 16 at 4 bits.
        {256, 0, 3, 5}, {256, 7, 200, 0},
    };
    std::vector<int> widths;
    for (int width = 1; width <= 19; ++width) widths.push_back(width);
    for (const int width : {31, 32, 33, 63, 64, 65, 127, 128, 129, 130}) widths.push_back(width);
    for (const Case& c : cases) {
        for (const int width : widths) {
            for (int lit = 0; lit < width; ++lit) {
                SCOPED_TRACE(testing::Message()
                             << c.colours << " colours, skipping " << int{c.skipped} << ", width "
                             << width << ", pixel " << lit);
                Framebuffer fb = Blank(width, 1, c.colours);
                fb.Fill(0, 0, width, c.skipped);
                fb.Set(width - 1, 0, c.last);
                fb.Set(lit, 0, c.lit);
                std::vector<std::pair<int, int>> visited;
                ForEachPixelOtherThan(fb, 0, c.skipped, [&](int x, uint8_t colour) {
                    visited.emplace_back(x, colour);
                });
                std::vector<std::pair<int, int>> expected{{lit, c.lit}};
                if (lit != width - 1) expected.emplace_back(width - 1, c.last);
                ASSERT_EQ(visited, expected);
            }
        }
    }
}

}  // namespace
