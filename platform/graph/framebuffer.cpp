/*
 * Stores a picture as packed colour indices in an anonymous memory mapping and moves pixels in and
 * out of it a run or a row at a time. Construction derives the depth, row size and shifts from the
 * colour count, then maps the pixels. Fill, SetRow and CopyRow check their arguments once and then
 * write bytes directly; UnpackRow reverses SetRow's packing. None of these writers advances the
 * generation that DisplayKeyWaiting compares before presenting, so a caller has to Touch() for a
 * change to be shown.
 */
#include "platform/graph/framebuffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <new>

namespace {

uint8_t* MapZeroed(size_t size)
{
    int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_POPULATE
    flags |= MAP_POPULATE;
#endif
    void* bytes = mmap(nullptr, size, PROT_READ | PROT_WRITE, flags, -1, 0);
    // mmap reports failure as MAP_FAILED, which is not null, so a null test would miss it.
    if (bytes == MAP_FAILED) throw std::bad_alloc();
    return static_cast<uint8_t*>(bytes);
}

size_t RowBytesFor(int width, int colours)
{
    // Adding 7 rounds up to a whole byte: 9 pixels at depth 1 give (9 + 7) / 8 = 2 bytes.
    return (static_cast<size_t>(width) * static_cast<size_t>(DepthFor(colours)) + 7) / 8;
}

// Checked before a byte is mapped.
size_t PixelBytes(int width, int height, int colours)
{
    VERIFY(width > 0 && height > 0 && colours > 0 && colours <= 256);
    return RowBytesFor(width, colours) * static_cast<size_t>(height);
}

}  // namespace

PixelStore::PixelStore(size_t size) : bytes_(MapZeroed(size)), size_(size) {}

PixelStore::PixelStore(const PixelStore& other) : PixelStore(other.size_)
{
    std::memcpy(bytes_, other.bytes_, size_);
}

PixelStore& PixelStore::operator=(const PixelStore& other)
{
    // The copy is mapped before anything here changes, so a failed mapping leaves this store
    // intact; the move then swaps, and the temporary unmaps the old bytes.
    if (this != &other) *this = PixelStore(other);
    return *this;
}

PixelStore::~PixelStore()
{
    // A moved-from store holds null and has nothing to unmap.
    if (bytes_) munmap(bytes_, size_);
}

Framebuffer::Framebuffer(int width, int height, int colours, const std::array<Rgb, 256>& palette)
    : width_(width),
      height_(height),
      colours_(colours),
      depth_(DepthFor(colours)),
      row_bytes_(RowBytesFor(width, colours)),
      pixel_shift_(depth_ == 1   ? 3
                   : depth_ == 4 ? 1
                                 : 0),
      last_field_(8 / static_cast<unsigned>(depth_) - 1),
      mask_((1u << depth_) - 1),
      palette_(palette),
      pixels_(PixelBytes(width, height, colours))
{
}

void Framebuffer::Fill(int x, int y, int count, uint8_t colour)
{
    if (count <= 0) return;
    // Comparing count with width_ - x avoids the overflow that x + count could have.
    VERIFY(x >= 0 && count <= width_ - x && y >= 0 && y < height_ && colour < colours_);
    const int end = x + count;
    // Pixels one by one up to a byte's start, whole bytes, then the rest.
    for (; x < end && (static_cast<unsigned>(x) & last_field_) != 0; ++x) Put(x, y, colour);
    // At depth 1, x = 5 and count = 20 make end 25: pixels 5 to 7 go singly, (25 - 8) >> 3 = 2
    // bytes cover 8 to 23, and pixel 24 is left.
    const int whole = (end - x) >> pixel_shift_;
    // With no whole byte left, x may equal the width, and on the last row its byte index would
    // fail the store's check.
    if (whole > 0) {
        std::memset(&pixels_[ByteOf(x, y)], FillByte(colour, depth_), static_cast<size_t>(whole));
        x += whole << pixel_shift_;
    }
    for (; x < end; ++x) Put(x, y, colour);
}

void Framebuffer::SetRow(int y, const uint8_t* pixels)
{
    VERIFY(y >= 0 && y < height_);
    const auto width = static_cast<size_t>(width_);
    uint8_t top = 0;
    for (size_t x = 0; x < width; ++x) top = std::max(top, pixels[x]);
    // An index too large for its field would spill into the neighbouring pixel's bits when packed
    // below.
    VERIFY(top < colours_);
    uint8_t* row = &pixels_[RowStart(y)];
    switch (depth_) {
        case 8:
            std::memcpy(row, pixels, width);
            break;
        case 4:
            for (size_t i = 0; i < width / 2; ++i)
                row[i] = static_cast<uint8_t>(pixels[2 * i] << 4 | pixels[2 * i + 1]);
            if (width % 2 != 0) row[width / 2] = static_cast<uint8_t>(pixels[width - 1] << 4);
            break;
        default:
            for (size_t i = 0; i < width / 8; ++i) {
                unsigned byte = 0;
                for (size_t x = 8 * i; x < 8 * i + 8; ++x) byte = byte << 1 | pixels[x];
                row[i] = static_cast<uint8_t>(byte);
            }
            if (width % 8 != 0) {
                unsigned byte = 0;
                for (size_t x = width / 8 * 8; x < width; ++x) byte = byte << 1 | pixels[x];
                // Moves the leftover pixels to the high bits and zeroes the padding: width 10
                // leaves two, shifted by 6.
                row[width / 8] = static_cast<uint8_t>(byte << (8 - width % 8));
            }
            break;
    }
}

void Framebuffer::CopyRow(int from, int to)
{
    VERIFY(from >= 0 && from < height_ && to >= 0 && to < height_);
    // memcpy must not be given overlapping ranges, so a row copied onto itself is skipped.
    if (from != to) std::memcpy(&pixels_[RowStart(to)], &pixels_[RowStart(from)], row_bytes_);
}

void UnpackRow(const Framebuffer& fb, int y, uint8_t* pixels)
{
    const uint8_t* row = fb.Row(y);
    const auto width = static_cast<size_t>(fb.Width());
    switch (fb.Depth()) {
        case 8:
            std::memcpy(pixels, row, width);
            break;
        case 4:
            for (size_t i = 0; i < width / 2; ++i) {
                pixels[2 * i] = static_cast<uint8_t>(row[i] >> 4);
                pixels[2 * i + 1] = static_cast<uint8_t>(row[i] & 0x0f);
            }
            if (width % 2 != 0) pixels[width - 1] = static_cast<uint8_t>(row[width / 2] >> 4);
            break;
        default:
            for (size_t i = 0; i < width / 8; ++i) {
                for (size_t k = 0; k < 8; ++k)
                    pixels[8 * i + k] = static_cast<uint8_t>((row[i] >> (7 - k)) & 1);
            }
            for (size_t x = width / 8 * 8; x < width; ++x)
                pixels[x] = static_cast<uint8_t>((row[x / 8] >> (7 - x % 8)) & 1);
            break;
    }
}
