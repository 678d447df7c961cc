// Fitting the picture to a display's pixel area.
//
// Enlarging is by the largest whole factor, each pixel a k x k square, so
// lines stay even. Reducing maps each output pixel to a block of source
// pixels: the blocks split the source exactly, so every source pixel lies
// under one output pixel, which shows the block's colour of highest rank
// (fit.h).

#include "platform/graph/fit.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/numeric/verify.h"

namespace {

Framebuffer Enlarge(const Framebuffer& fb, int k)
{
    if (k == 1) return fb;
    const int width = fb.Width();
    Framebuffer out(width * k, fb.Height() * k, fb.Colours(), fb.Palette());
    std::vector<uint8_t> source(static_cast<size_t>(width));
    // Eight bytes more, for the stores below that run past the row's end.
    std::vector<uint8_t> line(static_cast<size_t>(out.Width()) + 8);
    for (int y = 0; y < fb.Height(); ++y) {
        UnpackRow(fb, y, source.data());
        // Each pixel as one 8-byte store, the next pixel's store overlapping
        // the excess.
        if (k <= 8) {
            for (int x = 0; x < width; ++x) {
                const uint64_t pattern = 0x0101010101010101u * source[static_cast<size_t>(x)];
                std::memcpy(line.data() + x * k, &pattern, 8);
            }
        } else {
            for (int x = 0; x < width; ++x)
                std::memset(line.data() + x * k, source[static_cast<size_t>(x)],
                            static_cast<size_t>(k));
        }
        out.SetRow(y * k, line.data());
        for (int copy = 1; copy < k; ++copy) out.CopyRow(y * k, y * k + copy);
    }
    return out;
}

Framebuffer Reduce(const Framebuffer& fb, int out_width, int out_height)
{
    // Every block holds at least one source pixel.
    VERIFY(out_width <= fb.Width() && out_height <= fb.Height());
    const int width = fb.Width();
    const int default_colour = fb.Colours() - 1;
    ColourRank ranks[256];
    for (int c = 0; c < 256; ++c) ranks[c] = RankOf(c, default_colour);

    std::vector<int> column_block(static_cast<size_t>(width));
    for (int block = 0; block < out_width; ++block) {
        const int end = BlockStart(block + 1, width, out_width);
        for (int x = BlockStart(block, width, out_width); x < end; ++x) {
            column_block[static_cast<size_t>(x)] = block;
        }
    }

    Framebuffer out(out_width, out_height, fb.Colours(), fb.Palette());
    std::vector<ColourRank> merged(static_cast<size_t>(out_width));
    std::vector<uint8_t> target(static_cast<size_t>(out_width));
    for (int out_y = 0; out_y < out_height; ++out_y) {
        std::fill(merged.begin(), merged.end(), ColourRank{0});
        const int end = BlockStart(out_y + 1, fb.Height(), out_height);
        for (int y = BlockStart(out_y, fb.Height(), out_height); y < end; ++y) {
            ForEachPixelOtherThan(fb, y, 0, [&](int x, uint8_t colour) {
                ColourRank& cell =
                    merged[static_cast<size_t>(column_block[static_cast<size_t>(x)])];
                cell = std::max(cell, ranks[colour]);
            });
        }
        for (int x = 0; x < out_width; ++x) {
            target[static_cast<size_t>(x)] =
                ColourOf(merged[static_cast<size_t>(x)], default_colour);
        }
        out.SetRow(out_y, target.data());
    }
    return out;
}

}  // namespace

PictureSize FittedSize(int width, int height, int max_width, int max_height)
{
    VERIFY(width > 0 && height > 0);
    // An area too small for anything still gets one pixel.
    max_width = std::max(max_width, 1);
    max_height = std::max(max_height, 1);
    const int64_t w = width, h = height;
    const int64_t k = std::min(max_width / w, max_height / h);
    if (k >= 1) return {static_cast<int>(w * k), static_cast<int>(h * k)};

    // The tighter side fills its limit; the other follows the aspect, rounded.
    int64_t out_width, out_height;
    if (int64_t{max_width} * h <= int64_t{max_height} * w) {
        out_width = max_width;
        out_height = (2 * h * max_width + w) / (2 * w);
    } else {
        out_height = max_height;
        out_width = (2 * w * max_height + h) / (2 * h);
    }
    return {static_cast<int>(std::clamp<int64_t>(out_width, 1, max_width)),
            static_cast<int>(std::clamp<int64_t>(out_height, 1, max_height))};
}

Framebuffer FitToArea(const Framebuffer& fb, int max_width, int max_height)
{
    const PictureSize size = FittedSize(fb.Width(), fb.Height(), max_width, max_height);
    if (size.width >= fb.Width() && size.height >= fb.Height())
        return Enlarge(fb, size.width / fb.Width());
    return Reduce(fb, size.width, size.height);
}
