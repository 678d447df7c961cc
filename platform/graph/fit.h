// Fitting a picture to a display's pixel area, the one rule every display
// (terminal or window) shows the picture by.
#pragma once

#include <cstdint>

#include "platform/graph/framebuffer.h"

struct PictureSize {
    int width, height;
    bool operator==(const PictureSize&) const = default;
};

// The size of a `width` x `height` picture in an area of `max_width` x
// `max_height` pixels (each at least 1): the largest whole multiple that
// fits (1:1 at least when that fits); when 1:1 does not fit, the tighter side
// fills its limit and the other follows the aspect, rounded, at least 1.
PictureSize FittedSize(int width, int height, int max_width, int max_height);
// The picture at FittedSize: enlarged with each pixel a k x k square, or
// reduced so that every source pixel lies under one output pixel, which
// shows the block's colour of highest rank (below).
Framebuffer FitToArea(const Framebuffer&, int max_width, int max_height);

// Block i of `count` blocks over `length` pixels starts at
// floor(i * length / count): the blocks split the pixels exactly, in order.
inline int BlockStart(int i, int length, int count)
{
    return static_cast<int>(int64_t{i} * length / count);
}

// The colour a block shows is the one of highest rank among its pixels:
// the background (0) only when the whole block is background; else a colour
// that is neither the background nor the default drawing colour (the
// mode's highest), the highest such index first, so the cosine's red dots
// survive beside the white sine and axes; else the default colour.
using ColourRank = uint16_t;  // 0: background; 1: the default colour; 2 + c: colour c.
constexpr ColourRank RankOf(int colour, int default_colour)
{
    if (colour == 0) return 0;
    if (colour == default_colour) return 1;
    return static_cast<ColourRank>(2 + colour);
}
constexpr uint8_t ColourOf(ColourRank rank, int default_colour)
{
    if (rank == 0) return 0;
    if (rank == 1) return static_cast<uint8_t>(default_colour);
    return static_cast<uint8_t>(rank - 2);
}
