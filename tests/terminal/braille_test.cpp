// Braille pictures, read back by a small terminal model: where each symbol
// lands, its dots and its colour.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "platform/graph/raster.h"
#include "platform/terminal/picture.h"
#include "tests/support/palette.h"

namespace {

// Palette indices, not terminal colour codes: the tests expect 15 to come out as SGR 97 and 4 as
// SGR 31.
constexpr int White = 15;
constexpr int Red = 4;

using support::EgaPalette;

Framebuffer Blank(int width, int height)
{
    return Framebuffer(width, height, 16, EgaPalette());
}

// Unicode's braille dot order: the bit of the dot at (x, y) within a cell.
int DotBit(int x, int y)
{
    // The upper three rows count down the left column (bits 0 to 2), then the right (3 to 5); the
    // bottom row was added later in the code and takes 6 and 7. So (1, 1) is bit 4 and (1, 3) is
    // bit 7.
    return y == 3 ? 6 + x : 3 * x + y;
}

// The low eight bits of the braille code point, and the SGR number in force when the symbol was
// written (0 after a reset).
struct Cell {
    int bits;
    int sgr;
};

// What the terminal shows after the output, cells keyed by (row, column)
// from 1, and every way the output went wrong.
struct Screen {
    std::map<std::pair<int, int>, Cell> cells;
    // Counts each SGR sequence, the final reset included.
    int colour_changes = 0;
    // Each fault adds a phrase ending in "; ", so a test compares this with "" and a failure lists
    // all that went wrong.
    std::string errors;

    std::set<std::pair<int, int>> Dots() const  // (x, y) from 0.
    {
        std::set<std::pair<int, int>> dots;
        for (const auto& [at, cell] : cells) {
            for (int y = 0; y < 4; ++y) {
                for (int x = 0; x < 2; ++x) {
                    if (cell.bits & (1 << DotBit(x, y))) {
                        // Cells count from 1 and hold 2 x 4 dots: dot (1, 2) of the cell at row 2,
                        // column 3 is dot (5, 6) of the picture.
                        dots.insert({2 * (at.second - 1) + x, 4 * (at.first - 1) + y});
                    }
                }
            }
        }
        return dots;
    }
};

// Accepts only cursor position, cursor right, SGR, spaces and braille symbols; everything else is
// noted as an error. Parsing goes on after most errors, so one run reports several.
Screen Interpret(const std::string& out, int columns, int rows)
{
    Screen screen;
    int row = 1, column = 1, sgr = 0;
    // Reads digits and leaves i on the first byte after them. No digits give 0, so a bare "\x1b[H"
    // puts the cursor at 0;0 and a symbol written there is reported as outside the grid.
    auto number = [&](size_t& i) {
        int n = 0;
        while (i < out.size() && out[i] >= '0' && out[i] <= '9') n = n * 10 + (out[i++] - '0');
        return n;
    };
    for (size_t i = 0; i < out.size();) {
        const auto byte = static_cast<unsigned char>(out[i]);
        if (byte == 0x1b && i + 1 < out.size() && out[i + 1] == '[') {
            i += 2;
            const int first = number(i);
            int second = 0;
            // Steps over the semicolon first. A third parameter is not understood: its semicolon
            // would be taken for the final byte and reported.
            if (i < out.size() && out[i] == ';') second = number(++i);
            if (i >= out.size()) {
                screen.errors += "unfinished sequence; ";
                break;
            }
            const char final = out[i++];
            if (final == 'H') {
                row = first;
                column = second;
            } else if (final == 'C') {
                column += first;
            } else if (final == 'm') {
                // Setting the colour already in force is wasted output. A repeated reset is
                // allowed, because a picture without symbols still ends with one.
                if (first == sgr && first != 0) screen.errors += "colour repeated; ";
                sgr = first;
                ++screen.colour_changes;
            } else {
                screen.errors += std::string("unexpected CSI ") + final + "; ";
            }
        } else if (byte == ' ') {
            // A space moves the cursor without making a cell, so cells holds symbols only.
            ++column;
            ++i;
        } else if (byte == 0xE2 && i + 2 < out.size() &&
                   (static_cast<unsigned char>(out[i + 1]) & 0xFC) == 0xA0) {
            // Takes the code point's low byte from the UTF-8 form: two bits from the second byte,
            // six from the third. E2 A1 80 gives 1 << 6 | 0 = 64, the bottom left dot.
            const int bits = (static_cast<unsigned char>(out[i + 1]) & 3) << 6 |
                             (static_cast<unsigned char>(out[i + 2]) & 0x3F);
            if (row < 1 || row > rows || column < 1 || column > columns) {
                screen.errors += "symbol outside the grid at " + std::to_string(row) + ";" +
                                 std::to_string(column) + "; ";
            }
            // emplace keeps the first symbol, so a second one at the same place is reported and
            // does not replace it.
            if (!screen.cells.emplace(std::pair{row, column}, Cell{bits, sgr}).second) {
                screen.errors += "cell written twice; ";
            }
            ++column;
            i += 3;
        } else {
            screen.errors += "unexpected byte " + std::to_string(byte) + "; ";
            ++i;
        }
    }
    // Without the reset, whatever is written after the picture would take on its last colour.
    if (!out.ends_with("\x1b[0m")) screen.errors += "no reset at the end; ";
    return screen;
}

TEST(RenderBraille, EachPixelLightsItsOwnDot)
{
    // 2 x 4 pixels in one 8 x 16 cell: one pixel per dot.
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 2; ++x) {
            SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
            Framebuffer fb = Blank(2, 4);
            fb.At(x, y) = White;
            const Screen screen = Interpret(RenderBraille(fb, 1, 1, 8, 16), 1, 1);
            EXPECT_EQ(screen.errors, "");
            ASSERT_EQ(screen.cells.size(), 1u);
            // Equality, not a bit test: the pixel must light its own dot and no other.
            EXPECT_EQ(screen.cells.begin()->second.bits, 1 << DotBit(x, y));
        }
    }
}

// One-pixel lines across the whole picture come out as one unbroken row or
// column of dots, at any reduction and cell shape.
TEST(RenderBraille, OnePixelLinesStayContinuous)
{
    struct Case {
        int columns, rows, cell_width, cell_height;
    };
    // Cell shapes of 8 x 16, 10 x 22 and 9 x 9 give dots of different proportions, and the grids
    // run from very coarse to fine.
    const Case cases[] = {{80, 23, 8, 16}, {200, 59, 8, 16}, {7, 3, 10, 22}, {120, 40, 9, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.columns << "x" << c.rows << " cells of "
                                        << c.cell_width << "x" << c.cell_height);
        for (const bool horizontal : {true, false}) {
            SCOPED_TRACE(horizontal ? "horizontal" : "vertical");
            Framebuffer fb = Blank(640, 480);
            if (horizontal) {
                DrawLine(fb, 0, 329, 639, 329, White);
            } else {
                DrawLine(fb, 50, 0, 50, 479, White);
            }
            const Screen screen =
                Interpret(RenderBraille(fb, c.columns, c.rows, c.cell_width, c.cell_height),
                          c.columns, c.rows);
            EXPECT_EQ(screen.errors, "");
            // A colour set anew for each cell would raise this count, even if the picture looked
            // right.
            EXPECT_EQ(screen.colour_changes, 2) << "one colour, then the reset";
            const auto dots = screen.Dots();
            ASSERT_FALSE(dots.empty());
            std::set<int> across, down;
            for (const auto& [x, y] : dots) {
                across.insert(x);
                down.insert(y);
            }
            // The coordinate that runs along the line must take every value, while the other must
            // keep a single one.
            const std::set<int>& along = horizontal ? across : down;
            const std::set<int>& thickness = horizontal ? down : across;
            EXPECT_EQ(thickness.size(), 1u);
            EXPECT_EQ(*along.begin(), 0);
            // Distinct values starting at 0 have no hole exactly when their number is the largest
            // plus one: {0, 1, 3} has three values but would need four.
            EXPECT_EQ(static_cast<int>(along.size()), *along.rbegin() + 1) << "a gap";
        }
    }
}

// 4 x 8 pixels in 2 x 2 cells of 8 x 16: one pixel per dot, so the cells
// are known exactly.
TEST(RenderBraille, TheCellColourFavoursColoursOtherThanTheDefault)
{
    Framebuffer fb = Blank(4, 8);
    fb.At(0, 0) = White;  // Top left cell: white and red.
    fb.At(1, 1) = Red;
    fb.At(2, 0) = White;  // Top right: white alone.
    fb.At(1, 6) = Red;    // Bottom left: red alone.
    const Screen screen = Interpret(RenderBraille(fb, 2, 2, 8, 16), 2, 2);
    EXPECT_EQ(screen.errors, "");
    // The bottom right cell has no lit pixel and must not be written at all.
    ASSERT_EQ(screen.cells.size(), 3u);
    // at() throws for a cell that was not drawn, so a missing symbol fails the test instead of
    // reading as an empty cell.
    const auto cell = [&](int row, int column) { return screen.cells.at({row, column}); };
    // One white and one red pixel compete for the cell's single colour, and red wins.
    EXPECT_EQ(cell(1, 1).sgr, 31);
    // The white pixel keeps its dot, though it is now shown in red.
    EXPECT_EQ(cell(1, 1).bits, 1 << DotBit(0, 0) | 1 << DotBit(1, 1));
    EXPECT_EQ(cell(1, 2).sgr, 97);
    EXPECT_EQ(cell(2, 1).sgr, 31);
    // Pixel (1, 6) lies in the second row of cells, which starts at y = 4, so within its cell it
    // is dot (1, 2), bit 5.
    EXPECT_EQ(cell(2, 1).bits, 1 << DotBit(1, 2));
}

TEST(RenderBraille, ALoneRedDotInTheProgramsPictureStaysRed)
{
    Framebuffer fb = Blank(640, 480);
    DrawLine(fb, 40, 329, 639, 329, White);
    // The grid has 23 * 4 = 92 rows of dots for 480 rows of pixels, so a dot stands for more than
    // five pixels each way; a reduction that samples or averages could lose this one.
    fb.At(401, 77) = Red;
    const Screen screen = Interpret(RenderBraille(fb, 80, 23, 8, 16), 80, 23);
    EXPECT_EQ(screen.errors, "");
    int red = 0;
    for (const auto& [at, cell] : screen.cells) {
        if (cell.sgr == 31) {
            ++red;
            // The red pixel must not spread to neighbouring dots when the picture is reduced.
            EXPECT_EQ(__builtin_popcount(static_cast<unsigned>(cell.bits)), 1);
        } else {
            EXPECT_EQ(cell.sgr, 97);
        }
    }
    EXPECT_EQ(red, 1);
}

TEST(RenderBraille, ColoursAreTheNearestOfTheSixteen)
{
    struct Case {
        const char* why;
        int colours;
        int colour;
        Rgb rgb;  // Put in the palette at `colour`.
        int sgr;
    };
    std::vector<Case> cases;
    // Indexed by EGA colour. EGA gives blue the value 1 and red 4, SGR the other way round, so 1
    // maps to 34 and 4 to 31; the bright half starts at 90.
    const int ega_sgr[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
    const std::array<Rgb, 256> ega = EgaPalette();
    // Starts at 1, so entry 0 of the table is never looked up.
    for (int c = 1; c < 16; ++c) {
        cases.push_back({"EGA colour", 16, c, ega[static_cast<size_t>(c)], ega_sgr[c]});
    }
    cases.push_back({"two colours: white", 2, 1, Rgb{255, 255, 255}, 97});
    cases.push_back({"two colours: amber", 2, 1, Rgb{255, 176, 0}, 93});
    // Indices such as 200 and 255 have no place in the table of sixteen, so the expected code can
    // only come from the palette's RGB value.
    cases.push_back({"near light red", 256, 200, Rgb{250, 80, 70}, 91});
    cases.push_back({"near dark blue", 256, 17, Rgb{10, 0, 160}, 34});
    cases.push_back({"near dark grey", 256, 255, Rgb{90, 90, 80}, 90});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.why << " " << c.colour);
        // A fresh copy for each case, so that a replaced entry does not carry over into the next
        // one.
        std::array<Rgb, 256> palette = ega;
        palette[static_cast<size_t>(c.colour)] = c.rgb;
        Framebuffer fb(2, 4, c.colours, palette);
        fb.At(0, 0) = static_cast<uint8_t>(c.colour);
        const Screen screen = Interpret(RenderBraille(fb, 1, 1, 8, 16), 1, 1);
        EXPECT_EQ(screen.errors, "");
        ASSERT_EQ(screen.cells.size(), 1u);
        EXPECT_EQ(screen.cells.begin()->second.sgr, c.sgr);
    }
}

TEST(RenderBraille, AnEmptyPictureHasNoSymbols)
{
    const std::string out = RenderBraille(Blank(640, 480), 80, 23, 8, 16);
    // 0xE2 is the first UTF-8 byte of every braille symbol; finding none means that nothing was
    // drawn.
    EXPECT_EQ(out.find('\xE2'), std::string::npos);
    // Even an empty picture must be well-formed output that ends with the reset, which Interpret
    // insists on.
    EXPECT_EQ(Interpret(out, 80, 23).errors, "");
}

// A picture lit all over shows where the dots go: inside the grid, the
// tighter side filled, the picture's aspect kept on the screen.
TEST(RenderBraille, FitsTheGridKeepingTheAspectOnScreen)
{
    struct Case {
        const char* why;
        int width, height, columns, rows, cell_width, cell_height;
    };
    const Case cases[] = {
        {"the usual terminal", 640, 480, 80, 23, 8, 16},
        {"a large one", 640, 480, 200, 59, 8, 16},
        {"wide and low", 640, 480, 200, 5, 8, 16},
        {"narrow and tall", 640, 480, 3, 100, 8, 16},
        {"square cells", 640, 200, 50, 50, 10, 10},
        {"one cell", 640, 480, 1, 1, 8, 16},
        {"a small picture enlarged", 7, 13, 80, 23, 8, 16},
        {"cell size unknown", 640, 480, 80, 23, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Framebuffer fb = Blank(c.width, c.height);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) fb.At(x, y) = White;
        }
        const Screen screen = Interpret(
            RenderBraille(fb, c.columns, c.rows, c.cell_width, c.cell_height), c.columns, c.rows);
        EXPECT_EQ(screen.errors, "");
        int dots_x = 0, dots_y = 0;
        for (const auto& [x, y] : screen.Dots()) {
            // Since dots count from 0, the largest coordinate plus one is the extent measured from
            // the grid's top left corner.
            dots_x = std::max(dots_x, x + 1);
            dots_y = std::max(dots_y, y + 1);
        }
        // As many dots as the extent's area means a full rectangle starting at the top left; a
        // hole or a shifted picture gives fewer.
        EXPECT_EQ(screen.Dots().size(), static_cast<size_t>(dots_x) * dots_y) << "not solid";
        // One side has to use up the grid. For 640 x 480 in 80 x 23 cells of 8 x 16 the height is
        // the limit, with 92 rows of dots.
        EXPECT_TRUE(dots_x == 2 * c.columns || dots_y == 4 * c.rows);
        // On the screen: dots_x * cell_width / 2 by dots_y * cell_height / 4,
        // within a dot of the picture's aspect.
        const double cell_width = c.cell_width > 0 ? c.cell_width : 8;
        const double cell_height = c.cell_height > 0 ? c.cell_height : 16;
        const double shown_width = dots_x * cell_width / 2;
        const double shown_height = dots_y * cell_height / 4;
        // With a single dot on one side, rounding outweighs the aspect and there is nothing useful
        // to compare.
        if (dots_x > 1 && dots_y > 1) {
            // The tolerance is the relative error of one dot on each side: 123 x 92 dots of 4 x 4
            // pixels show 1.337 for 1.333, within about 0.025.
            EXPECT_NEAR(shown_width / shown_height, double(c.width) / c.height,
                        double(c.width) / c.height * (1.0 / dots_x + 1.0 / dots_y));
        }
    }
}

// A terminal that reports no size at all gets nothing drawn, and no crash.
TEST(RenderBraille, AGridWithoutCellsShowsNothing)
{
    Framebuffer fb = Blank(8, 8);
    // A lit pixel, so that the missing symbols below come from the grid and not from an empty
    // picture.
    fb.At(1, 1) = White;
    EXPECT_EQ(RenderBraille(fb, 0, 24, 8, 16).find('\xE2'), std::string::npos);
    EXPECT_EQ(RenderBraille(fb, 80, 0, 8, 16).find('\xE2'), std::string::npos);
}

}  // namespace
