// The picture protocols, in one table: each with the name a user gives it,
// the function that draws a picture in it, and what takes its picture off the
// screen besides clearing the text. A protocol is added here, with its
// encoder in a file of its own; the display, the choice of display and its
// list of valid names all read this table.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/graph/fit.h"
#include "platform/graph/framebuffer.h"
#include "platform/terminal/picture.h"

// The table's rows by their place in it.
enum class Protocol { Kitty, Sixel, Iterm2, Symbols };

// Where a picture goes: the text cells given to it and what the terminal
// said about its pixels and character set.
struct PictureArea {
    int columns = 80;
    int rows = 23;
    int cell_width = 8;
    int cell_height = 16;
    int sixel_width = 0;  // The largest sixel image the terminal shows; 0: not said.
    int sixel_height = 0;
    SymbolSet symbols = SymbolSet::Braille;
    ColourDepth colours = ColourDepth::Ansi16;
};

struct PictureProtocol {
    Protocol protocol;
    std::string_view name;  // As in SINKOS_DISPLAY=terminal:<name>.
    std::string (*draw)(const Framebuffer&, const PictureArea&);
    // Sent before each new picture and on the way out; "" when clearing the
    // text screen takes the picture away.
    std::string_view take_away;
};

// Each draws the whole picture for the area (kitty.cpp, sixel.cpp, iterm2.cpp, symbols.cpp).
std::string DrawKitty(const Framebuffer&, const PictureArea&);
std::string DrawSixel(const Framebuffer&, const PictureArea&);
std::string DrawIterm2(const Framebuffer&, const PictureArea&);
std::string DrawSymbols(const Framebuffer&, const PictureArea&);

// kitty: every image deleted, no reply.
inline constexpr std::string_view DeleteKittyImages = "\x1b_Ga=d,d=A,q=2\x1b\\";

inline constexpr std::array<PictureProtocol, 4> PictureProtocols = {{
    {Protocol::Kitty, "kitty", DrawKitty, DeleteKittyImages},
    {Protocol::Sixel, "sixel", DrawSixel, ""},
    {Protocol::Iterm2, "iterm2", DrawIterm2, ""},
    {Protocol::Symbols, "symbols", DrawSymbols, ""},
}};

constexpr bool RowsInOrder()
{
    for (size_t i = 0; i < PictureProtocols.size(); ++i) {
        if (static_cast<size_t>(PictureProtocols[i].protocol) != i) return false;
    }
    return true;
}
static_assert(RowsInOrder(), "each protocol's row stands at its place in the table");

inline const PictureProtocol& ProtocolRow(Protocol protocol)
{
    return PictureProtocols[static_cast<size_t>(protocol)];
}

// The protocol of that name; nullopt for any other name.
std::optional<Protocol> ProtocolNamed(std::string_view);
// The picture fitted (fit.h) to the area's pixels, and to `limit` where both
// its sides are given; never beyond 7680 x 4320, whatever the terminal says.
Framebuffer FitForPixels(const Framebuffer&, const PictureArea&, PictureSize limit = {0, 0});
