// What the tests of the pictures that carry a PNG (kitty, iTerm2) share:
// noise pictures that span several chunks, and the PNG they must carry byte
// for byte (tests/support/png.h reads the base64).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>

#include "platform/graph/framebuffer.h"
#include "platform/graph/png.h"
#include "tests/support/png.h"

namespace png_payload {

inline std::array<Rgb, 256> Palette()
{
    std::array<Rgb, 256> palette{};
    for (int i = 0; i < 256; ++i) {
        palette[static_cast<size_t>(i)] =
            Rgb{static_cast<uint8_t>(i * 17), static_cast<uint8_t>(i * 5), static_cast<uint8_t>(i)};
    }
    return palette;
}

// Noise does not compress, so its PNG spans several chunks.
inline Framebuffer Noise(int width, int height, int colours)
{
    Framebuffer fb(width, height, colours, Palette());
    std::mt19937 random(7);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            fb.Set(x, y, static_cast<uint8_t>(random() % static_cast<unsigned>(colours)));
        }
    }
    return fb;
}

struct Sample {
    const char* why;
    int width, height, colours;
};
inline const Sample Samples[] = {
    {"one pixel: a single chunk", 1, 1, 2},
    {"a few chunks", 120, 90, 16},
    {"many chunks", 400, 300, 256},
};

inline std::string Png(const Framebuffer& fb)
{
    const Result<std::string> png = EncodePng(fb);
    EXPECT_TRUE(png) << (png ? "" : png.Why());
    return png ? *png : "";
}

// Every chunk asks for no reply: a terminal that acknowledges chunks
// without q=2 would otherwise answer each.

}  // namespace png_payload
