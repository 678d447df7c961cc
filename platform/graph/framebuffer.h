// The device's memory: the mode a driver file describes, and the framebuffer
// that holds the colour indices packed at the depth the colour count needs.
// Every accessor checks its index in every build.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "platform/numeric/verify.h"

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

// One adapter family's mode, as its driver file describes it.
struct Mode {
    std::string family;  // A name of `Families` (driver_file.h).
    int width = 0;
    int height = 0;
    int colours = 0;  // 2, 16 or 256.
    std::array<Rgb, 256> palette{};
};

// Bits per pixel for `colours` colours: 1 for 2, 4 for up to 16, 8 for up
// to 256 (the depths an indexed PNG takes).
constexpr int DepthFor(int colours)
{
    return colours <= 2 ? 1 : colours <= 16 ? 4 : 8;
}

// Zeroed bytes for the pixels, in pages of their own. A picture touches
// every page of its framebuffer (any vertical line does), and the pages come
// in one call when it is made rather than one fault each: a fault costs
// microseconds on a virtual machine, the framebuffer is hundreds of pages.
class PixelStore {
  public:
    explicit PixelStore(size_t size);  // Throws std::bad_alloc when there is no memory.
    PixelStore(const PixelStore&);
    PixelStore& operator=(const PixelStore&);
    PixelStore(PixelStore&& other) noexcept
        : bytes_(std::exchange(other.bytes_, nullptr)), size_(std::exchange(other.size_, 0))
    {
    }
    PixelStore& operator=(PixelStore&& other) noexcept
    {
        std::swap(bytes_, other.bytes_);
        std::swap(size_, other.size_);
        return *this;
    }
    ~PixelStore();
    // The bytes themselves, for an owner that has checked its own indices
    // (a pixel inside the picture is inside the store).
    uint8_t* Data() { return bytes_; }
    uint8_t& operator[](size_t index)
    {
        VERIFY(index < size_);
        return bytes_[index];
    }
    const uint8_t& operator[](size_t index) const
    {
        VERIFY(index < size_);
        return bytes_[index];
    }

  private:
    uint8_t* bytes_;
    size_t size_;
};

// The device's memory: the colour indices row by row, each row packed at
// Depth() bits a pixel with the first pixel in the high bits of its byte.
// Every row starts on a byte; the bits past its last pixel stay zero, so a
// row is exactly what an indexed PNG holds.
class Framebuffer {
  public:
    Framebuffer(int width, int height, int colours, const std::array<Rgb, 256>& palette);
    int Width() const { return width_; }
    int Height() const { return height_; }
    int Colours() const { return colours_; }
    int Depth() const { return depth_; }
    const std::array<Rgb, 256>& Palette() const { return palette_; }
    Rgb Colour(int index) const
    {
        VERIFY(index >= 0 && index < colours_);
        return palette_[static_cast<size_t>(index)];
    }
    uint8_t At(int x, int y) const
    {
        VERIFY(Inside(x, y));
        const uint8_t byte = pixels_[ByteOf(x, y)];
        return static_cast<uint8_t>((byte >> ShiftOf(x)) & mask_);
    }
    void Set(int x, int y, uint8_t colour)  // `colour` below Colours().
    {
        VERIFY(Inside(x, y) && colour < colours_);
        Put(x, y, colour);
    }
    void Fill(int x, int y, int count, uint8_t colour);  // Pixels x to x + count - 1 of row y.
    void SetRow(int y, const uint8_t* pixels);           // Width() pixels, one a byte.
    void CopyRow(int from, int to);
    const uint8_t* Row(int y) const  // RowBytes() bytes, packed.
    {
        VERIFY(y >= 0 && y < height_);
        return &pixels_[RowStart(y)];
    }
    size_t RowBytes() const { return row_bytes_; }
    uint64_t Generation() const { return generation_; }  // Changes whenever a pixel may have.
    void Touch() { ++generation_; }

    // Whether (x, y) is a pixel of the picture; both tests of each coordinate
    // at once, as a negative one is a large unsigned one.
    bool Inside(int x, int y) const
    {
        return static_cast<unsigned>(x) < static_cast<unsigned>(width_) &&
               static_cast<unsigned>(y) < static_cast<unsigned>(height_);
    }

  private:
    // Set without the checks, for callers that have made them.
    void Put(int x, int y, uint8_t colour)
    {
        uint8_t& byte = pixels_.Data()[ByteOf(x, y)];
        if (depth_ == 8) {
            byte = colour;
            return;
        }
        const unsigned shift = ShiftOf(x);
        byte = static_cast<uint8_t>((byte & ~(mask_ << shift)) | unsigned{colour} << shift);
    }
    size_t RowStart(int y) const { return static_cast<size_t>(y) * row_bytes_; }
    // Where pixel x lies: its byte, and how far its field is from the low bit.
    size_t ByteOf(int x, int y) const
    {
        return RowStart(y) + (static_cast<size_t>(x) >> pixel_shift_);
    }
    unsigned ShiftOf(int x) const
    {
        return (last_field_ - (static_cast<unsigned>(x) & last_field_)) *
               static_cast<unsigned>(depth_);
    }

    int width_, height_, colours_, depth_;
    size_t row_bytes_;
    unsigned pixel_shift_;  // x >> pixel_shift_ is the byte of x: 3, 1 or 0.
    unsigned last_field_;   // Pixels a byte less one: 7, 1 or 0.
    unsigned mask_;         // One pixel's bits.
    std::array<Rgb, 256> palette_;
    PixelStore pixels_;
    uint64_t generation_ = 0;
};

// Row `y` into `pixels`, one colour index a byte: Width() of them.
void UnpackRow(const Framebuffer&, int y, uint8_t* pixels);

// `colour` in every field of a byte at `depth` bits a pixel.
constexpr uint8_t FillByte(uint8_t colour, int depth)
{
    return static_cast<uint8_t>(colour * (depth == 1 ? 0xff : depth == 4 ? 0x11 : 1));
}

// A word loaded from eight bytes, turned so that its high byte is the first:
// the first pixel is then in the word's high bits, as it is in its byte.
inline uint64_t FirstHigh(uint64_t loaded)
{
    if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(loaded);
    return loaded;
}

// ForEachPixelOtherThan at one depth, on a row of `width` pixels.
template <int Depth, typename Visit>
void ForEachPixelOtherThanAtDepth(const uint8_t* row, int width, uint8_t skipped, Visit& visit)
{
    constexpr int PerByte = 8 / Depth;
    constexpr uint64_t Mask = (uint64_t{1} << Depth) - 1;
    const uint64_t pattern = 0x0101010101010101u * FillByte(skipped, Depth);
    // Whole words of pixels; the rest, and the padding with it, one by one.
    const int words = width / PerByte / 8;
    for (int i = 0; i < words; ++i) {
        uint64_t word;
        std::memcpy(&word, row + 8 * i, 8);
        if (word == pattern) continue;  // The same in either byte order.
        word = FirstHigh(word);
        uint64_t different = word ^ pattern;
        const int first = i * 8 * PerByte;
        while (different != 0) {
            const int field = std::countl_zero(different) / Depth;
            const int shift = 64 - Depth * (field + 1);
            visit(first + field, static_cast<uint8_t>((word >> shift) & Mask));
            different &= ~(Mask << shift);
        }
    }
    for (int x = words * 8 * PerByte; x < width; ++x) {
        const int shift = 8 - Depth - x % PerByte * Depth;
        const auto colour = static_cast<uint8_t>((row[x / PerByte] >> shift) & Mask);
        if (colour != skipped) visit(x, colour);
    }
}

// Calls `visit(x, colour)` for every pixel of row `y` whose colour is not
// `skipped`, in order. Pictures are mostly one colour: words of it are
// passed over eight bytes at a time, and a word that differs yields only its
// differing pixels.
template <typename Visit>
void ForEachPixelOtherThan(const Framebuffer& fb, int y, uint8_t skipped, Visit visit)
{
    VERIFY(skipped < fb.Colours());
    const uint8_t* row = fb.Row(y);
    switch (fb.Depth()) {
        case 1:
            ForEachPixelOtherThanAtDepth<1>(row, fb.Width(), skipped, visit);
            break;
        case 4:
            ForEachPixelOtherThanAtDepth<4>(row, fb.Width(), skipped, visit);
            break;
        default:
            ForEachPixelOtherThanAtDepth<8>(row, fb.Width(), skipped, visit);
            break;
    }
}
