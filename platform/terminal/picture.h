// Terminal pictures, built from the indexed framebuffer with its exact palette.
#pragma once

#include <string>
#include <string_view>

#include "platform/graph/framebuffer.h"

// Each takes the picture already fitted to the terminal's area (FitToArea).
std::string EncodeSixel(const Framebuffer&);   // DCS q ... ST, palette registers = indices.
std::string EncodeKitty(const Framebuffer&);   // APC G with a PNG payload, in chunks.
std::string EncodeIterm2(const Framebuffer&);  // OSC 1337 File= with a PNG payload.
// Text symbols for the picture, in the character set the terminal shows.
enum class SymbolSet {
    Braille,     // 2 x 4 dots a cell (U+2800 on), for UTF-8 terminals.
    HalfBlocks,  // Two dots a cell in two colours (U+2580, U+2584, U+2588): the Linux console.
    Ascii,       // Two dots a cell as ' . : for any other character set.
};
enum class ColourDepth {
    Ansi16,      // The 16 ANSI colours, nearest by RGB.
    TrueColour,  // The palette's own colours, 24 bits.
};
// Symbols for a grid of `columns` x `rows` cells, aspect kept: a dot lit if
// any pixel under it is, one colour per dot (half blocks) or per cell, every
// cell of the picture on the picture's background colour. Cursor movement
// and colour sequences included; no screen clearing.
std::string RenderSymbols(const Framebuffer&, SymbolSet, int columns, int rows, int cell_width,
                          int cell_height, ColourDepth = ColourDepth::Ansi16);

// The multiplexers' passthrough (passthrough.cpp), which hands the bytes
// inside to the terminal outside. tmux: each string of `sequences` (up to
// its ST or BEL) in one. GNU screen: the bytes in pieces no longer than
// screen keeps, cut so that no piece holds an ST.
std::string ThroughTmux(std::string_view sequences);
std::string ThroughScreen(std::string_view sequences);
