// The picture in text symbols, for terminals without pixel graphics, in the
// character set the terminal shows:
//   Braille      2 x 4 dots a cell, U+2800 plus one bit per dot:
//                  bit 0 (0,0)  bit 3 (1,0)
//                  bit 1 (0,1)  bit 4 (1,1)
//                  bit 2 (0,2)  bit 5 (1,2)
//                  bit 6 (0,3)  bit 7 (1,3)
//   HalfBlocks   1 x 2 dots a cell, each in its own colour: U+2580 (upper
//                half), U+2584 (lower half), U+2588 (full block), a space;
//                the glyphs every Linux console font has.
//   Ascii        1 x 2 dots a cell: ' (top), . (bottom), : (both), a space.
// The dots are fitted to the grid so that the picture keeps its aspect on the
// screen, where a dot is (cell width / dots across) x (cell height / dots
// down) pixels. The dots split the framebuffer into blocks (a pixel may span
// several dots when the grid is the larger), and a dot is lit when any pixel
// of its block is not background, so one-pixel lines never fade away.
//
// A dot's colour, and the one foreground colour of a braille or ASCII cell:
// the colour of highest rank among its pixels (platform/graph/fit.h). The colour
// shown is the palette entry itself on a terminal with 24-bit colour, else the
// nearest of the 16 ANSI colours to it by RGB, which the 16-colour EGA palette
// matches exactly (though a terminal's theme may show those 16 as it likes).
//
// Every cell of the picture's area is painted in the picture's own
// background (palette entry 0), so it reads the same on dark and light
// terminals. The picture sits at the top left, like the pixel pictures. Sent:
//   ESC [ row ; 1 H                         CUP, at the start of each row
//   ESC [ 30..37 m, ESC [ 90..97 m          foreground, only when it changes
//   ESC [ 40..47 m, ESC [ 100..107 m        background, only when it changes
//   ESC [ 38 ; 2 ; r ; g ; b m              24-bit foreground, background (48)
//   ESC [ 0 m                               SGR reset, at the end
// Nothing clears the screen.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/graph/fit.h"
#include "platform/terminal/choice.h"
#include "platform/terminal/picture.h"
#include "platform/terminal/picture_parts.h"
#include "platform/terminal/protocol.h"

namespace {

struct AnsiColour {
    Rgb rgb;
    int sgr;
};

// The standard 16 in the EGA's colours, in the EGA's order.
constexpr std::array<AnsiColour, 16> AnsiColours = {{
    {{0x00, 0x00, 0x00}, 30},
    {{0x00, 0x00, 0xAA}, 34},
    {{0x00, 0xAA, 0x00}, 32},
    {{0x00, 0xAA, 0xAA}, 36},
    {{0xAA, 0x00, 0x00}, 31},
    {{0xAA, 0x00, 0xAA}, 35},
    {{0xAA, 0x55, 0x00}, 33},
    {{0xAA, 0xAA, 0xAA}, 37},
    {{0x55, 0x55, 0x55}, 90},
    {{0x55, 0x55, 0xFF}, 94},
    {{0x55, 0xFF, 0x55}, 92},
    {{0x55, 0xFF, 0xFF}, 96},
    {{0xFF, 0x55, 0x55}, 91},
    {{0xFF, 0x55, 0xFF}, 95},
    {{0xFF, 0xFF, 0x55}, 93},
    {{0xFF, 0xFF, 0xFF}, 97},
}};

// The foreground SGR number; the background's is 10 more.
int NearestSgr(Rgb rgb)
{
    int best = 0;
    int best_distance = 1 << 30;
    for (const AnsiColour& ansi : AnsiColours) {
        const int dr = rgb.r - ansi.rgb.r, dg = rgb.g - ansi.rgb.g, db = rgb.b - ansi.rgb.b;
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < best_distance) {
            best = ansi.sgr;
            best_distance = distance;
        }
    }
    return best;
}

// A colour as SetColours sends it: an SGR number of the 16, or 24-bit RGB.
constexpr int TrueColourFlag = 1 << 24;
constexpr int BackgroundFlag = 1 << 25;

int ForegroundCode(Rgb rgb, ColourDepth depth)
{
    if (depth == ColourDepth::Ansi16) return NearestSgr(rgb);
    return TrueColourFlag | (rgb.r << 16) | (rgb.g << 8) | rgb.b;
}

int BackgroundCode(int foreground)
{
    return foreground & TrueColourFlag ? foreground | BackgroundFlag : foreground + 10;
}

void AppendColour(std::string& out, int code)
{
    if (!(code & TrueColourFlag)) {
        AppendNumber(out, code);
        return;
    }
    out += code & BackgroundFlag ? "48;2;" : "38;2;";
    AppendNumber(out, (code >> 16) & 0xFF);
    out += ';';
    AppendNumber(out, (code >> 8) & 0xFF);
    out += ';';
    AppendNumber(out, code & 0xFF);
}

// The end of block i (BlockStart), at least one pixel past its start.
int BlockEnd(int i, int length, int count)
{
    return std::max(BlockStart(i + 1, length, count), BlockStart(i, length, count) + 1);
}

struct CellShape {
    int across, down;  // Dots in one cell.
};

CellShape ShapeOf(SymbolSet set)
{
    return set == SymbolSet::Braille ? CellShape{2, 4} : CellShape{1, 2};
}

// Dots across and down: the tighter side fills the grid, the other follows
// the picture's aspect on the screen.
struct DotGrid {
    int columns, rows;
};

DotGrid FitDots(const Framebuffer& fb, CellShape shape, int columns, int rows, int cell_width,
                int cell_height)
{
    const int64_t width = fb.Width(), height = fb.Height();
    const int64_t area_width = int64_t{columns} * cell_width;
    const int64_t area_height = int64_t{rows} * cell_height;
    const int64_t across = shape.across, down = shape.down;
    int64_t dots_x, dots_y;
    if (area_width * height <= area_height * width) {
        dots_x = across * columns;
        // height * (area_width / width) screen pixels, over cell_height / down
        // each, rounded.
        dots_y = (2 * down * height * area_width + width * cell_height) / (2 * width * cell_height);
    } else {
        dots_y = down * rows;
        dots_x =
            (2 * across * width * area_height + height * cell_width) / (2 * height * cell_width);
    }
    return {static_cast<int>(std::clamp<int64_t>(dots_x, 1, across * columns)),
            static_cast<int>(std::clamp<int64_t>(dots_y, 1, down * rows))};
}

// The colours in force on the terminal; -1 before the first.
struct Colours {
    int foreground = -1;
    int background = -1;
};

// Sets the colours for the next cell; a foreground of -1 is any (a space).
void SetColours(std::string& out, Colours& current, int foreground, int background)
{
    const bool new_foreground = foreground >= 0 && foreground != current.foreground;
    const bool new_background = background != current.background;
    if (!new_foreground && !new_background) return;
    out += "\x1b[";
    if (new_foreground) {
        AppendColour(out, foreground);
        current.foreground = foreground;
        if (new_background) out += ';';
    }
    if (new_background) {
        AppendColour(out, background);
        current.background = background;
    }
    out += 'm';
}

// The terminal colour codes of the picture's colours, and their ranks.
struct SymbolColours {
    std::array<ColourRank, 256> ranks{};
    std::array<int, 256> codes{};  // By colour index; pixels hold only the mode's.
    int default_colour = 0;
    int background = 0;  // The background code of palette entry 0.

    int CodeOf(ColourRank rank) const { return codes[ColourOf(rank, default_colour)]; }
};

SymbolColours ColoursOf(const Framebuffer& fb, ColourDepth depth)
{
    SymbolColours colours;
    colours.default_colour = fb.Colours() - 1;
    for (int c = 0; c < fb.Colours(); ++c) {
        colours.ranks[static_cast<size_t>(c)] = RankOf(c, colours.default_colour);
        colours.codes[static_cast<size_t>(c)] = ForegroundCode(fb.Colour(c), depth);
    }
    colours.background = BackgroundCode(colours.codes[0]);
    return colours;
}

// The dot columns each pixel column lies under: one, or several when the
// dots are the finer.
struct ColumnSpans {
    std::vector<int> first, last;
};

ColumnSpans SpanColumns(int width, int dot_columns)
{
    ColumnSpans spans{std::vector<int>(static_cast<size_t>(width)),
                      std::vector<int>(static_cast<size_t>(width))};
    for (int dot = dot_columns - 1; dot >= 0; --dot) {
        for (int x = BlockStart(dot, width, dot_columns); x < BlockEnd(dot, width, dot_columns);
             ++x) {
            spans.first[static_cast<size_t>(x)] = dot;
        }
    }
    for (int dot = 0; dot < dot_columns; ++dot) {
        for (int x = BlockStart(dot, width, dot_columns); x < BlockEnd(dot, width, dot_columns);
             ++x) {
            spans.last[static_cast<size_t>(x)] = dot;
        }
    }
    return spans;
}

// The highest rank under each dot of one row of cells, row after row of dots.
class CellRowRanks {
  public:
    CellRowRanks(CellShape shape, int dot_columns)
        : shape_(shape),
          dots_per_row_(static_cast<size_t>(shape.across) *
                        static_cast<size_t>((dot_columns + shape.across - 1) / shape.across)),
          ranks_(static_cast<size_t>(shape.down) * dots_per_row_)
    {
    }

    void Merge(const Framebuffer& fb, int cell_row, DotGrid dots, const ColumnSpans& spans,
               const SymbolColours& colours)
    {
        std::fill(ranks_.begin(), ranks_.end(), ColourRank{0});
        for (int r = 0; r < shape_.down; ++r) {
            const int dot_y = cell_row * shape_.down + r;
            if (dot_y >= dots.rows) break;
            ColourRank* merged = ranks_.data() + static_cast<size_t>(r) * dots_per_row_;
            const int end = BlockEnd(dot_y, fb.Height(), dots.rows);
            for (int y = BlockStart(dot_y, fb.Height(), dots.rows); y < end; ++y) {
                const auto mark = [&](int x, uint8_t colour) {
                    const ColourRank rank = colours.ranks[colour];
                    if (rank == 0) return;
                    for (int dot = spans.first[static_cast<size_t>(x)];
                         dot <= spans.last[static_cast<size_t>(x)]; ++dot) {
                        merged[dot] = std::max(merged[dot], rank);
                    }
                };
                ForEachPixelOtherThan(fb, y, 0, mark);
            }
        }
    }

    ColourRank At(int r, int dot_x) const
    {
        return ranks_[static_cast<size_t>(r) * dots_per_row_ + static_cast<size_t>(dot_x)];
    }

  private:
    CellShape shape_;
    size_t dots_per_row_;
    std::vector<ColourRank> ranks_;
};

// One half-block cell: each half in its own colour.
void AppendHalfBlock(std::string& out, Colours& current, ColourRank top, ColourRank bottom,
                     const SymbolColours& colours)
{
    const int background = colours.background;
    if (top == 0 && bottom == 0) {
        SetColours(out, current, -1, background);
        out += ' ';
    } else if (top == bottom) {
        SetColours(out, current, colours.CodeOf(top), background);
        out += "\u2588";
    } else if (top == 0) {
        SetColours(out, current, colours.CodeOf(bottom), background);
        out += "\u2584";
    } else {
        const int below = bottom == 0 ? background : BackgroundCode(colours.CodeOf(bottom));
        SetColours(out, current, colours.CodeOf(top), below);
        out += "\u2580";
    }
}

// One braille or ASCII cell: its lit dots in the colour of highest rank.
void AppendDotCell(std::string& out, Colours& current, SymbolSet set, CellShape shape, int cell,
                   DotGrid dots, const CellRowRanks& ranks, const SymbolColours& colours)
{
    int bits = 0;
    ColourRank best = 0;
    for (int r = 0; r < shape.down; ++r) {
        for (int side = 0; side < shape.across; ++side) {
            const int dot_x = cell * shape.across + side;
            if (dot_x >= dots.columns) continue;
            const ColourRank rank = ranks.At(r, dot_x);
            if (rank == 0) continue;
            static constexpr int BrailleBit[4][2] = {{0, 3}, {1, 4}, {2, 5}, {6, 7}};
            bits |= set == SymbolSet::Braille ? 1 << BrailleBit[r][side] : 1 << r;
            best = std::max(best, rank);
        }
    }
    if (bits == 0) {
        SetColours(out, current, -1, colours.background);
        out += ' ';
        return;
    }
    SetColours(out, current, colours.CodeOf(best), colours.background);
    if (set == SymbolSet::Braille) {
        out += '\xE2';
        out += static_cast<char>(0xA0 | (bits >> 6));
        out += static_cast<char>(0x80 | (bits & 0x3F));
    } else {
        static constexpr char AsciiDots[4] = {' ', '\'', '.', ':'};
        out += AsciiDots[bits];
    }
}

}  // namespace

std::string RenderSymbols(const Framebuffer& fb, SymbolSet set, int columns, int rows,
                          int cell_width, int cell_height, ColourDepth depth)
{
    if (columns <= 0 || rows <= 0) return {};
    // A terminal that did not tell its cell size most likely has cells twice
    // as high as wide.
    if (cell_width <= 0 || cell_height <= 0) {
        const CellSize usual;
        cell_width = usual.width;
        cell_height = usual.height;
    }
    const CellShape shape = ShapeOf(set);
    const DotGrid dots = FitDots(fb, shape, columns, rows, cell_width, cell_height);
    const SymbolColours colours = ColoursOf(fb, depth);
    const ColumnSpans spans = SpanColumns(fb.Width(), dots.columns);
    CellRowRanks ranks(shape, dots.columns);

    std::string out;
    out.reserve(static_cast<size_t>(columns) * static_cast<size_t>(rows) * 4 + 64);
    Colours current;
    const int cell_columns = (dots.columns + shape.across - 1) / shape.across;
    const int cell_rows = (dots.rows + shape.down - 1) / shape.down;
    for (int cell_row = 0; cell_row < cell_rows; ++cell_row) {
        ranks.Merge(fb, cell_row, dots, spans, colours);
        out += "\x1b[";
        AppendNumber(out, cell_row + 1);
        out += ";1H";
        for (int cell = 0; cell < cell_columns; ++cell) {
            if (set == SymbolSet::HalfBlocks)
                AppendHalfBlock(out, current, ranks.At(0, cell), ranks.At(1, cell), colours);
            else
                AppendDotCell(out, current, set, shape, cell, dots, ranks, colours);
        }
    }
    out += "\x1b[0m";
    return out;
}

std::string DrawSymbols(const Framebuffer& fb, const PictureArea& area)
{
    return RenderSymbols(fb, area.symbols, area.columns, area.rows, area.cell_width,
                         area.cell_height, area.colours);
}
