// Symbol pictures (braille, half blocks, ASCII), read back by a small
// terminal model: where each symbol lands, its dots, and its colours.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/graph/raster.h"
#include "platform/terminal/picture.h"
#include "tests/support/palette.h"
#include "tests/support/pty.h"

namespace {

// White and Red are palette indices. In 16-colour output they appear as the SGR foregrounds 97 and
// 31, the numbers the tests below expect.
constexpr int White = 15;
constexpr int Red = 4;
constexpr int BlackBackground = 40;  // EGA colour 0 as a background.

using support::EgaPalette;

constexpr SymbolSet AllSets[] = {SymbolSet::Braille, SymbolSet::HalfBlocks, SymbolSet::Ascii};

// Labels the symbol set in failure messages. The return after the switch covers a value that
// matches no case.
const char* Name(SymbolSet set)
{
    switch (set) {
        case SymbolSet::Braille:
            return "braille";
        case SymbolSet::HalfBlocks:
            return "half blocks";
        case SymbolSet::Ascii:
            return "ASCII";
    }
    return "?";
}

struct Shape {
    int across, down;  // Dots in a cell.
};
// Braille packs two by four dots into a cell; the other two sets have only an upper and a lower
// half.
Shape ShapeOf(SymbolSet set)
{
    return set == SymbolSet::Braille ? Shape{2, 4} : Shape{1, 2};
}

// The tests set only the pixels they want lit and count on the rest being colour 0, the
// background.
Framebuffer Blank(int width, int height)
{
    return Framebuffer(width, height, 16, EgaPalette());
}

// Unicode's braille dot order: the bit of the dot at (x, y) within a cell.
int DotBit(int x, int y)
{
    // The first three rows number down the left column (bits 0 to 2), then down the right (3 to
    // 5); the fourth row was added later to the order as bits 6 and 7. So (1, 1) is bit 4 and (1,
    // 3) is bit 7.
    return y == 3 ? 6 + x : 3 * x + y;
}

struct Cell {
    char32_t glyph;
    int foreground;  // SGR number; -1 for the terminal's own.
    int background;  // SGR number; -1 for the terminal's own.
};

// A lit dot and the foreground SGR number it shows in.
using Dots = std::map<std::pair<int, int>, int>;  // (x, y) from 0 -> colour.

// What the terminal shows after the output, cells keyed by (row, column)
// from 1, and every way the output went wrong.
struct Screen {
    // Kept with the cells because the same glyph data is turned into dots differently for each
    // set.
    SymbolSet set;
    std::map<std::pair<int, int>, Cell> cells;
    int colour_changes = 0;
    // Problems are collected as text instead of failing at once, so comparing with an empty string
    // shows all of them in one message.
    std::string errors;

    // Turns the cells into a map of dots over the whole grid, so tests can compare pictures
    // without knowing the glyphs. The background passed in is the picture's own, as an SGR number;
    // it decides whether the uncovered half of a half block counts as lit.
    Dots LitDots(int background) const
    {
        Dots dots;
        const Shape shape = ShapeOf(set);
        for (const auto& [at, cell] : cells) {
            // Cells count from 1 and dots from 0. In braille the cell at row 2, column 3 has its
            // top left dot at (4, 4).
            const int x0 = shape.across * (at.second - 1), y0 = shape.down * (at.first - 1);
            const auto light = [&](int x, int y, int colour) { dots[{x0 + x, y0 + y}] = colour; };
            const char32_t g = cell.glyph;
            if (set == SymbolSet::Braille && g >= 0x2800 && g <= 0x28FF) {
                for (int y = 0; y < 4; ++y) {
                    for (int x = 0; x < 2; ++x) {
                        // The low eight bits of a braille character are its dots, so U+2811 has
                        // bits 0 and 4 set and lights (0, 0) and (1, 1).
                        if ((g - 0x2800) & (1u << DotBit(x, y))) light(x, y, cell.foreground);
                    }
                }
            } else if (set == SymbolSet::Ascii) {
                // The apostrophe is the upper dot, the full stop the lower one, and the colon
                // lights both.
                if (g == '\'' || g == ':') light(0, 0, cell.foreground);
                if (g == '.' || g == ':') light(0, 1, cell.foreground);
            } else if (set == SymbolSet::HalfBlocks) {
                // SGR backgrounds are 10 above the matching foregrounds, so 41 becomes 31 and 107
                // becomes 97, and both halves can be compared in the same terms.
                const int under = cell.background - 10;  // As a foreground number.
                if (g == 0x2588 || g == 0x2580) light(0, 0, cell.foreground);
                if (g == 0x2588 || g == 0x2584) light(0, 1, cell.foreground);
                // A half block can show two colours: the glyph paints one half and the background
                // the other. An upper half in 97 on 41 gives a white dot above a red one, while on
                // the picture's own background the lower half is unlit.
                if (g == 0x2580 && cell.background != background) light(0, 1, under);
                if (g == 0x2584 && cell.background != background) light(0, 0, under);
            }
        }
        return dots;
    }
};

// A space is accepted in every set, as the symbol for a cell without dots.
bool Allowed(SymbolSet set, char32_t glyph)
{
    if (glyph == ' ') return true;
    switch (set) {
        case SymbolSet::Braille:
            return glyph >= 0x2800 && glyph <= 0x28FF;
        case SymbolSet::HalfBlocks:
            return glyph == 0x2580 || glyph == 0x2584 || glyph == 0x2588;
        case SymbolSet::Ascii:
            return glyph == '\'' || glyph == '.' || glyph == ':';
    }
    return false;
}

// Plays the output through a cursor and a current pair of colours, and records each symbol with
// the colours in force. It knows only cursor positioning and 16-colour SGR; whatever else arrives
// goes into errors, so 24-bit colours cannot be checked with it.
Screen Interpret(const std::string& out, SymbolSet set, int columns, int rows)
{
    Screen screen{set, {}, 0, {}};
    // The cursor starts at the top left, and -1 stands for colours that have not been set yet.
    int row = 1, column = 1, foreground = -1, background = -1;
    // Moves i past the digits it reads. With no digits it returns 0, so a bare "\x1b[m" is taken
    // as a reset.
    auto number = [&](size_t& i) {
        int n = 0;
        while (i < out.size() && out[i] >= '0' && out[i] <= '9') n = n * 10 + (out[i++] - '0');
        return n;
    };
    // The index moves inside the body, by a whole sequence or a whole character at a time.
    for (size_t i = 0; i < out.size();) {
        const auto byte = static_cast<unsigned char>(out[i]);
        // An escape byte not followed by a bracket falls through to the symbol path and is
        // reported there as an unexpected character.
        if (byte == 0x1b && i + 1 < out.size() && out[i + 1] == '[') {
            i += 2;
            std::vector<int> parameters = {number(i)};
            while (i < out.size() && out[i] == ';') parameters.push_back(number(++i));
            // The output ended before the final letter, and reading on would go past the end.
            if (i >= out.size()) {
                screen.errors += "unfinished sequence; ";
                break;
            }
            const char final = out[i++];
            if (final == 'H') {
                // "\x1b[3;5H" moves to row 3, column 5. The position is not checked here but when
                // a symbol is written to it.
                row = parameters[0];
                column = parameters.size() > 1 ? parameters[1] : 1;
            } else if (final == 'm') {
                ++screen.colour_changes;
                for (const int p : parameters) {
                    // Backgrounds are 40 to 47 and 100 to 107. The bright foregrounds, 90 to 97,
                    // lie between the two ranges, so a single lower bound would not do.
                    const bool is_background = (p >= 40 && p <= 47) || p >= 100;
                    int& target = is_background ? background : foreground;
                    const int value = p == 0 ? -1 : p;
                    // Handled before the repeat check, so a reset is accepted even if no colour is
                    // set. Colours may be sent again after it.
                    if (p == 0) {
                        foreground = background = -1;
                    } else if (target == value) {
                        // Sending a colour that is already in force counts as an error: 97
                        // followed by another 97 with no reset between them fails the test.
                        screen.errors += "colour repeated; ";
                    } else if ((p >= 30 && p <= 37) || (p >= 90 && p <= 97) ||
                               (p >= 40 && p <= 47) || (p >= 100 && p <= 107)) {
                        target = value;
                    } else {
                        screen.errors += "unexpected SGR " + std::to_string(p) + "; ";
                    }
                }
            } else {
                screen.errors += std::string("unexpected CSI ") + final + "; ";
            }
            continue;
        }
        // A byte outside the three-byte range is taken as a character by itself. A newline is
        // therefore reported as character 10, so rows have to be placed with cursor positioning.
        char32_t glyph = byte;
        size_t length = 1;
        if (byte >= 0xE0 && byte < 0xF0 && i + 2 < out.size()) {
            // Joins 4 + 6 + 6 bits of a three-byte UTF-8 character: E2 96 80 gives 0x2000 | 0x580
            // | 0, the upper half block U+2580. All the block and braille symbols lie in this
            // range.
            glyph = (byte & 0x0Fu) << 12 | (static_cast<unsigned char>(out[i + 1]) & 0x3Fu) << 6 |
                    (static_cast<unsigned char>(out[i + 2]) & 0x3Fu);
            length = 3;
        }
        // Done before the checks, so that skipping an unexpected character still moves forward.
        i += length;
        if (!Allowed(set, glyph)) {
            screen.errors +=
                "unexpected character " + std::to_string(static_cast<uint32_t>(glyph)) + "; ";
            continue;
        }
        // A symbol outside the grid is reported but still recorded, so the dots show where it
        // went.
        if (row < 1 || row > rows || column < 1 || column > columns) {
            screen.errors += "symbol outside the grid at " + std::to_string(row) + ";" +
                             std::to_string(column) + "; ";
        }
        // The picture must bring its own background, as the terminal's may be light or dark.
        if (background < 0) screen.errors += "a cell on the terminal's own background; ";
        // emplace keeps the first symbol written to a cell; a second one is reported and does not
        // replace it.
        if (!screen.cells.emplace(std::pair{row, column}, Cell{glyph, foreground, background})
                 .second) {
            screen.errors += "cell written twice; ";
        }
        // There is no wrapping at the right edge. A symbol past the last column is reported by the
        // grid check.
        ++column;
    }
    // Without a final reset the picture's colours would carry over to whatever is printed next.
    if (!out.ends_with("\x1b[0m")) screen.errors += "no reset at the end; ";
    return screen;
}

// Draws and reads back with the same grid, so a symbol outside the requested size ends up in
// errors. The colour depth is left at its default, and callers should check errors before trusting
// the cells.
Screen Render(const Framebuffer& fb, SymbolSet set, int columns, int rows, int cell_width = 8,
              int cell_height = 16)
{
    return Interpret(RenderSymbols(fb, set, columns, rows, cell_width, cell_height), set, columns,
                     rows);
}

// The cells written form the full rectangle from the top left, each on the
// picture's background unless a half block shows a second colour there.
void ExpectPaintedRectangle(const Screen& screen, int background)
{
    int last_row = 0, last_column = 0;
    for (const auto& [at, cell] : screen.cells) {
        last_row = std::max(last_row, at.first);
        last_column = std::max(last_column, at.second);
        // An upper half block may carry a second colour as its background, so its background is
        // not compared. For every other glyph, the lower half block and the space included, it
        // must be the picture's.
        if (cell.glyph != 0x2580) {
            EXPECT_EQ(cell.background, background);
        }
    }
    // Cells are unique and count from 1, so their number equals last row times last column only if
    // none is missing. An empty screen passes, as 0 equals 0.
    EXPECT_EQ(screen.cells.size(), static_cast<size_t>(last_row) * last_column) << "a gap";
}

TEST(RenderSymbols, EachPixelLightsItsOwnDot)
{
    for (const SymbolSet set : AllSets) {
        SCOPED_TRACE(Name(set));
        // One pixel per dot in one 8 x 16 cell.
        const Shape shape = ShapeOf(set);
        for (int y = 0; y < shape.down; ++y) {
            for (int x = 0; x < shape.across; ++x) {
                SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
                // The picture has exactly one pixel per dot, and in an 8 x 16 cell the dots are
                // square (4 x 4 in braille, 8 x 8 otherwise), so no scaling blurs which pixel
                // belongs to which dot.
                Framebuffer fb = Blank(shape.across, shape.down);
                fb.Set(x, y, White);
                const Screen screen = Render(fb, set, 1, 1);
                EXPECT_EQ(screen.errors, "");
                ASSERT_EQ(screen.cells.size(), 1u);
                const Dots dots = screen.LitDots(BlackBackground);
                // Comparing the whole map also fails on any extra dot, not only on a missing or
                // wrongly coloured one.
                EXPECT_EQ(dots, (Dots{{{x, y}, 97}}));
            }
        }
    }
}

// One-pixel lines across the whole picture come out as one unbroken row or
// column of dots, at any reduction and cell shape.
TEST(RenderSymbols, OnePixelLinesStayContinuous)
{
    struct Case {
        int columns, rows, cell_width, cell_height;
    };
    // Cells twice as high as wide, slightly taller still, and square, on grids from 7 x 3 to 200 x
    // 59, so that dots cover different numbers of pixels.
    const Case cases[] = {{80, 23, 8, 16}, {200, 59, 8, 16}, {7, 3, 10, 22}, {120, 40, 9, 9}};
    for (const SymbolSet set : AllSets) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << Name(set) << ": " << c.columns << "x" << c.rows << " cells of "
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
                    Render(fb, set, c.columns, c.rows, c.cell_width, c.cell_height);
                EXPECT_EQ(screen.errors, "");
                const Dots dots = screen.LitDots(BlackBackground);
                // Stops here if nothing was lit, because begin() and rbegin() below need sets that
                // are not empty.
                ASSERT_FALSE(dots.empty());
                std::set<int> across, down;
                for (const auto& [at, colour] : dots) {
                    across.insert(at.first);
                    down.insert(at.second);
                    EXPECT_EQ(colour, 97);
                }
                const std::set<int>& along = horizontal ? across : down;
                const std::set<int>& thickness = horizontal ? down : across;
                // The line is one dot thick, starts at dot 0, and has as many positions as its
                // last one plus one. Positions 0, 1 and 3 would give a size of 3 against an
                // expected 4, which is a gap.
                EXPECT_EQ(thickness.size(), 1u);
                EXPECT_EQ(*along.begin(), 0);
                EXPECT_EQ(static_cast<int>(along.size()), *along.rbegin() + 1) << "a gap";
            }
        }
    }
}

// Two cells of one dot per pixel, so each cell is known exactly. Braille and
// ASCII have one foreground per cell: a colour other than the default wins.
// Half blocks show both halves in their own colours.
TEST(RenderSymbols, TheCellColourFavoursColoursOtherThanTheDefault)
{
    // Gives the white and red pixels of a one-cell picture and the cell they must produce.
    struct Case {
        SymbolSet set;
        std::vector<std::pair<int, int>> white, red;  // Pixels.
        Cell expected;
    };
    const Case cases[] = {
        {SymbolSet::Braille, {{0, 0}}, {{1, 1}}, {0x2800 | 1 << 0 | 1 << 4, 31, 40}},
        {SymbolSet::Braille, {{0, 0}}, {}, {0x2801, 97, 40}},
        {SymbolSet::Braille, {}, {{1, 2}}, {0x2800 | 1 << 5, 31, 40}},
        {SymbolSet::Ascii, {{0, 0}}, {{0, 1}}, {':', 31, 40}},
        {SymbolSet::Ascii, {{0, 0}}, {}, {'\'', 97, 40}},
        {SymbolSet::Ascii, {}, {{0, 1}}, {'.', 31, 40}},
        {SymbolSet::HalfBlocks, {{0, 0}}, {{0, 1}}, {0x2580, 97, 41}},
        {SymbolSet::HalfBlocks, {{0, 1}}, {{0, 0}}, {0x2580, 31, 107}},
        {SymbolSet::HalfBlocks, {{0, 0}, {0, 1}}, {}, {0x2588, 97, 40}},
        {SymbolSet::HalfBlocks, {{0, 0}}, {}, {0x2580, 97, 40}},
        {SymbolSet::HalfBlocks, {}, {{0, 1}}, {0x2584, 31, 40}},
        {SymbolSet::HalfBlocks, {}, {}, {' ', -1, 40}},
    };
    // In the first case white at (0, 0) and red at (1, 1) set bits 0 and 4, so the glyph is
    // U+2811, all in red (31). Half blocks with red above white give an upper half in 31 on
    // background 107, so no colour is lost.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << Name(c.set) << " U+" << std::hex
                                        << static_cast<uint32_t>(c.expected.glyph));
        const Shape shape = ShapeOf(c.set);
        Framebuffer fb = Blank(shape.across, shape.down);
        for (const auto& [x, y] : c.white) fb.Set(x, y, White);
        for (const auto& [x, y] : c.red) fb.Set(x, y, Red);
        const Screen screen = Render(fb, c.set, 1, 1);
        EXPECT_EQ(screen.errors, "");
        ASSERT_EQ(screen.cells.size(), 1u);
        const Cell& cell = screen.cells.begin()->second;
        EXPECT_EQ(cell.glyph, c.expected.glyph);
        // A space shows no foreground, so any value is accepted for it.
        if (c.expected.glyph != ' ') {
            EXPECT_EQ(cell.foreground, c.expected.foreground);
        }
        EXPECT_EQ(cell.background, c.expected.background);
    }
}

TEST(RenderSymbols, ALoneRedDotInTheProgramsPictureStaysRed)
{
    Framebuffer fb = Blank(640, 480);
    DrawLine(fb, 40, 329, 639, 329, White);
    fb.Set(401, 77, Red);
    // 23 rows of braille are 92 dots for 480 pixels, so one dot stands for roughly 5 x 5 pixels.
    // The single red pixel has to survive that reduction.
    const Screen screen = Render(fb, SymbolSet::Braille, 80, 23);
    EXPECT_EQ(screen.errors, "");
    int red = 0;
    for (const auto& [at, cell] : screen.cells) {
        if (cell.glyph == ' ') continue;
        if (cell.foreground == 31) {
            ++red;
            // The red pixel is far from the white line, so its cell must hold exactly one dot.
            EXPECT_EQ(__builtin_popcount(static_cast<unsigned>(cell.glyph - 0x2800)), 1);
        } else {
            EXPECT_EQ(cell.foreground, 97);
        }
    }
    // Exactly one red cell: the pixel is neither lost nor spread over its neighbours.
    EXPECT_EQ(red, 1);
}

// Foreground and background alike: the nearest of the 16 to the palette entry.
TEST(RenderSymbols, ColoursAreTheNearestOfTheSixteen)
{
    struct Case {
        const char* why;
        int colours;
        int colour;
        Rgb rgb;  // Put in the palette at `colour`.
        int sgr;  // For a foreground; a background of colour 0 is 10 more.
    };
    std::vector<Case> cases;
    // EGA and SGR order the colours differently: EGA 1 is blue and 4 is red, while SGR 34 is blue
    // and 31 is red. The bright half, 8 to 15, uses 90 to 97.
    const int ega_sgr[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
    const std::array<Rgb, 256> ega = EgaPalette();
    // Colour 0 is left out because it is the background and lights no dot; the last two cases
    // cover it.
    for (int c = 1; c < 16; ++c) {
        cases.push_back({"EGA colour", 16, c, ega[static_cast<size_t>(c)], ega_sgr[c]});
    }
    cases.push_back({"two colours: white", 2, 1, Rgb{255, 255, 255}, 97});
    // In EGA values, amber is nearer to light yellow (255, 255, 85) than to brown (170, 85, 0):
    // the squared distances are 13466 and 15506.
    cases.push_back({"two colours: amber", 2, 1, Rgb{255, 176, 0}, 93});
    cases.push_back({"near light red", 256, 200, Rgb{250, 80, 70}, 91});
    cases.push_back({"near dark blue", 256, 17, Rgb{10, 0, 160}, 34});
    cases.push_back({"near dark grey", 256, 255, Rgb{90, 90, 80}, 90});
    cases.push_back({"a white background", 16, 0, Rgb{255, 255, 255}, 97});
    cases.push_back({"a blue background", 16, 0, Rgb{0, 0, 160}, 34});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.why << " " << c.colour);
        std::array<Rgb, 256> palette = ega;
        palette[static_cast<size_t>(c.colour)] = c.rgb;
        Framebuffer fb(2, 4, c.colours, palette);
        // For colour 0 this leaves the picture empty, and the cell then shows only the background
        // being tested.
        fb.Set(0, 0, static_cast<uint8_t>(c.colour));
        const Screen screen = Render(fb, SymbolSet::Braille, 1, 1);
        EXPECT_EQ(screen.errors, "");
        ASSERT_EQ(screen.cells.size(), 1u);
        const Cell& cell = screen.cells.begin()->second;
        if (c.colour == 0) {
            // The white background is listed as 97 and expected as 107, the blue one as 34 and
            // expected as 44.
            EXPECT_EQ(cell.background, c.sgr + 10);
        } else {
            EXPECT_EQ(cell.foreground, c.sgr);
        }
    }
}

// Where the terminal has 24-bit colour, every colour sent is a palette
// entry itself, the background entry 0 (black): never one of the 16, which
// a terminal's theme may show differently (Konsole's colour 0 is its
// background).
TEST(RenderSymbols, TrueColourSendsThePalettesOwnColours)
{
    std::array<Rgb, 256> palette = EgaPalette();
    // Set here explicitly because the expected strings below spell out its values as 170;0;0.
    palette[Red] = Rgb{0xAA, 0x00, 0x00};
    palette[2] = Rgb{255, 176, 0};  // Amber: none of the 16.
    Framebuffer fb(4, 8, 16, palette);
    fb.Set(0, 0, White);
    fb.Set(0, 7, Red);
    fb.Set(3, 0, 2);
    // Captures only the parameters of SGR sequences; cursor moves end in H and do not match. The
    // output is searched directly because Interpret reports 38 and 48 as unexpected.
    const std::regex sgr("\x1b\\[([0-9;]*)m");
    const std::set<std::string> palette_colours = {
        "38;2;255;255;255", "38;2;170;0;0", "38;2;255;176;0", "48;2;0;0;0",
        "48;2;255;255;255", "48;2;170;0;0", "48;2;255;176;0"};  // Half blocks have two.
    for (const SymbolSet set : AllSets) {
        SCOPED_TRACE(Name(set));
        const std::string out = RenderSymbols(fb, set, 4, 2, 8, 16, ColourDepth::TrueColour);
        std::set<std::string> colours;
        for (std::sregex_iterator it(out.begin(), out.end(), sgr), end; it != end; ++it) {
            std::vector<std::string> fields;
            std::istringstream parameters((*it)[1]);
            for (std::string field; std::getline(parameters, field, ';');) fields.push_back(field);
            if (fields == std::vector<std::string>{"0"}) continue;  // The reset at the end.
            // A 24-bit colour takes five fields, such as 38;2;170;0;0, and one sequence may set
            // both foreground and background with ten. A 16-colour number such as 97 would leave a
            // count that five does not divide.
            ASSERT_EQ(fields.size() % 5, 0u) << "not 24-bit: " << (*it)[1];
            for (size_t i = 0; i < fields.size(); i += 5) {
                // Puts the five fields back together, so the two colours of a combined sequence
                // are checked separately.
                std::string colour = fields[i];
                for (size_t j = 1; j < 5; ++j) colour += ";" + fields[i + j];
                colours.insert(colour);
            }
        }
        for (const std::string& colour : colours) {
            EXPECT_TRUE(palette_colours.contains(colour)) << colour;
        }
        // The loop above would pass if no colour were sent at all, so the background and the two
        // colours given their own palette entries must also appear.
        for (const char* colour : {"48;2;0;0;0", "38;2;170;0;0", "38;2;255;176;0"}) {
            EXPECT_TRUE(colours.contains(colour))
                << colour << " missing: " << support::Visible(out);
        }
    }
}

// On a light terminal as on a dark one: every cell of the picture's area is
// painted, in the picture's background, and an empty picture is only that.
TEST(RenderSymbols, PaintsTheWholePictureOnItsOwnBackground)
{
    for (const SymbolSet set : AllSets) {
        SCOPED_TRACE(Name(set));
        for (const bool empty : {true, false}) {
            SCOPED_TRACE(empty ? "empty" : "the program's picture");
            Framebuffer fb = Blank(640, 480);
            if (!empty) {
                DrawLine(fb, 40, 329, 639, 329, White);
                DrawLine(fb, 50, 0, 50, 339, White);
                // Scattered red dots in rows 100 to 299, so that many cells need a colour other
                // than white.
                for (int x = 51; x < 551; x += 3) fb.Set(x, 100 + x % 200, Red);
            }
            const Screen screen = Render(fb, set, 80, 23);
            EXPECT_EQ(screen.errors, "");
            // Checked for the empty picture too: it must still cover its area with background
            // cells.
            ExpectPaintedRectangle(screen, BlackBackground);
            // An empty picture must light no dots, and the drawn one must light some.
            EXPECT_EQ(screen.LitDots(BlackBackground).empty(), empty);
        }
    }
}

// A picture lit all over shows where the dots go: inside the grid, the
// tighter side filled, the picture's aspect kept on the screen.
TEST(RenderSymbols, FitsTheGridKeepingTheAspectOnScreen)
{
    // A picture size, the grid it must fit and the pixel size of a cell, where 0 means the
    // terminal did not report one.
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
    for (const SymbolSet set : AllSets) {
        const Shape shape = ShapeOf(set);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << Name(set) << ": " << c.why);
            Framebuffer fb = Blank(c.width, c.height);
            for (int y = 0; y < c.height; ++y) {
                for (int x = 0; x < c.width; ++x) fb.Set(x, y, White);
            }
            const Screen screen = Render(fb, set, c.columns, c.rows, c.cell_width, c.cell_height);
            // Staying inside the grid is checked here, as Interpret reports symbols beyond it.
            EXPECT_EQ(screen.errors, "");
            const Dots dots = screen.LitDots(BlackBackground);
            int dots_x = 0, dots_y = 0;
            for (const auto& [at, colour] : dots) {
                // One more than the highest position, which is the number of dots on that side
                // because positions start at 0.
                dots_x = std::max(dots_x, at.first + 1);
                dots_y = std::max(dots_y, at.second + 1);
            }
            EXPECT_EQ(dots.size(), static_cast<size_t>(dots_x) * dots_y) << "not solid";
            // At least one side must use every dot the grid offers; otherwise the picture could
            // have been larger.
            EXPECT_TRUE(dots_x == shape.across * c.columns || dots_y == shape.down * c.rows);
            // On the screen: dots_x * cell_width / across by dots_y *
            // cell_height / down, within a dot of the picture's aspect.
            const double cell_width = c.cell_width > 0 ? c.cell_width : 8;
            const double cell_height = c.cell_height > 0 ? c.cell_height : 16;
            const double shown_width = dots_x * cell_width / shape.across;
            const double shown_height = dots_y * cell_height / shape.down;
            // With a single dot on one side, rounding is too coarse for the aspect to mean
            // anything.
            if (dots_x > 1 && dots_y > 1) {
                // Rounding each side by up to a dot changes the ratio by about 1 / dots_x + 1 /
                // dots_y of itself. For 640 x 480 shown as 123 by 92 braille dots, that is 492 x
                // 368 on the screen, or 1.337 against 1.333, with about 0.025 allowed.
                EXPECT_NEAR(shown_width / shown_height, double(c.width) / c.height,
                            double(c.width) / c.height * (1.0 / dots_x + 1.0 / dots_y));
            }
        }
    }
}

// The exact dot grid of a picture lit all over: the tighter side fills the
// grid, the other is the picture's aspect rounded to the nearest dot, for odd
// and even grids limited by either side (a size truncated, or rounded up,
// misses a row that the aspect test above allows).
TEST(RenderSymbols, TheFollowingSideIsRoundedToTheNearestDot)
{
    struct Case {
        SymbolSet set;
        int columns, rows, cell_width, cell_height;
        int dots_x, dots_y;
    };
    const Case cases[] = {
        // Limited by the width: 640 x 480 at 8 x 16 cells is 1.5 dot rows a column.
        {SymbolSet::Braille, 81, 40, 8, 16, 162, 122},  // 121.5: halfway goes up
        {SymbolSet::Braille, 83, 40, 8, 16, 166, 125},  // 124.5, not to the even 124
        {SymbolSet::Braille, 80, 40, 8, 16, 160, 120},
        {SymbolSet::Braille, 80, 40, 10, 22, 160, 109},  // 109.09
        {SymbolSet::HalfBlocks, 81, 40, 8, 16, 81, 61},  // 60.75
        {SymbolSet::HalfBlocks, 82, 40, 8, 16, 82, 62},  // 61.5
        // Limited by the height: 5.33 braille dot columns a row.
        {SymbolSet::Braille, 200, 23, 8, 16, 123, 92},   // 122.67
        {SymbolSet::Braille, 201, 24, 8, 16, 128, 96},   // 128 exactly
        {SymbolSet::Braille, 200, 25, 8, 16, 133, 100},  // 133.33
        {SymbolSet::Ascii, 200, 23, 8, 16, 61, 46},      // 61.33
        {SymbolSet::Ascii, 201, 25, 8, 16, 67, 50},      // 66.67
    };
    Framebuffer fb = Blank(640, 480);
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) fb.Set(x, y, White);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << Name(c.set) << ": " << c.columns << "x" << c.rows
                                        << " cells of " << c.cell_width << "x" << c.cell_height);
        const Screen screen = Render(fb, c.set, c.columns, c.rows, c.cell_width, c.cell_height);
        EXPECT_EQ(screen.errors, "");
        int dots_x = 0, dots_y = 0;
        for (const auto& [at, colour] : screen.LitDots(BlackBackground)) {
            dots_x = std::max(dots_x, at.first + 1);
            dots_y = std::max(dots_y, at.second + 1);
        }
        EXPECT_EQ(dots_x, c.dots_x);
        EXPECT_EQ(dots_y, c.dots_y);
    }
}

// A terminal that reports no size at all gets nothing drawn, and no crash.
TEST(RenderSymbols, AGridWithoutCellsShowsNothing)
{
    Framebuffer fb = Blank(8, 8);
    fb.Set(1, 1, White);
    for (const SymbolSet set : AllSets) {
        // Calls RenderSymbols directly because Interpret would report the missing reset. The
        // output must be completely empty, without even a colour sequence, whether it is the
        // columns or the rows that are zero.
        EXPECT_EQ(RenderSymbols(fb, set, 0, 24, 8, 16), "");
        EXPECT_EQ(RenderSymbols(fb, set, 80, 0, 8, 16), "");
    }
}

}  // namespace
