// The device's memory: the mode a driver file describes, and the framebuffer
// that holds one colour index per pixel. Every accessor checks its index in
// every build.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/numeric/verify.h"

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

// One adapter family's mode, as its driver file describes it.
struct Mode {
    std::string family;  // "CGA", "EGAVGA", "IBM8514", "HERC", "ATT", "PC3270".
    int width = 0;
    int height = 0;
    int colours = 0;  // 2, 16 or 256.
    std::array<Rgb, 256> palette{};
};

// The device's memory: one colour index per pixel, row by row.
class Framebuffer {
  public:
    Framebuffer(int width, int height, int colours, const std::array<Rgb, 256>& palette)
        : width_(width),
          height_(height),
          colours_(colours),
          palette_(palette),
          pixels_(static_cast<size_t>(width) * static_cast<size_t>(height), 0)
    {
        VERIFY(width > 0 && height > 0 && colours > 0 && colours <= 256);
    }
    int Width() const { return width_; }
    int Height() const { return height_; }
    int Colours() const { return colours_; }
    const std::array<Rgb, 256>& Palette() const { return palette_; }
    Rgb Colour(int index) const
    {
        VERIFY(index >= 0 && index < colours_);
        return palette_[static_cast<size_t>(index)];
    }
    uint8_t& At(int x, int y)
    {
        VERIFY(x >= 0 && x < width_ && y >= 0 && y < height_);
        return pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) +
                       static_cast<size_t>(x)];
    }
    uint8_t At(int x, int y) const { return const_cast<Framebuffer*>(this)->At(x, y); }
    const uint8_t* Row(int y) const
    {
        VERIFY(y >= 0 && y < height_);
        return &pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_)];
    }
    uint64_t Generation() const { return generation_; }  // Changes whenever a pixel may have.
    void Touch() { ++generation_; }

  private:
    int width_, height_, colours_;
    std::array<Rgb, 256> palette_;
    std::vector<uint8_t> pixels_;
    uint64_t generation_ = 0;
};

// Calls `visit(x)` for every x in `row[0, width)` whose colour is not
// `skipped`, in order. Pictures are mostly one colour: runs of it are passed
// over eight pixels at a time.
template <typename Visit>
void ForEachPixelOtherThan(const uint8_t* row, int width, uint8_t skipped, Visit visit)
{
    const uint64_t pattern = 0x0101010101010101u * skipped;
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        uint64_t word;
        std::memcpy(&word, row + x, 8);
        if (word == pattern) continue;
        for (int i = x; i < x + 8; ++i) {
            if (row[i] != skipped) visit(i);
        }
    }
    for (; x < width; ++x) {
        if (row[x] != skipped) visit(x);
    }
}
