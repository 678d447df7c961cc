#include "platform/graph/framebuffer.h"

#include <sys/mman.h>

#include <new>

namespace {

uint8_t* MapZeroed(size_t size)
{
    int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_POPULATE
    flags |= MAP_POPULATE;
#endif
    void* bytes = mmap(nullptr, size, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (bytes == MAP_FAILED) throw std::bad_alloc();
    return static_cast<uint8_t*>(bytes);
}

size_t RowBytesFor(int width, int colours)
{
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
    if (this != &other) *this = PixelStore(other);
    return *this;
}

PixelStore::~PixelStore()
{
    if (bytes_) munmap(bytes_, size_);
}

Framebuffer::Framebuffer(int width, int height, int colours, const std::array<Rgb, 256>& palette)
    : width_(width),
      height_(height),
      colours_(colours),
      depth_(DepthFor(colours)),
      row_bytes_(RowBytesFor(width, colours)),
      palette_(palette),
      pixels_(PixelBytes(width, height, colours))
{
}

void Framebuffer::Fill(int x, int y, int count, uint8_t colour)
{
    if (count <= 0) return;
    VERIFY(x >= 0 && count <= width_ - x && y >= 0 && y < height_ && colour < colours_);
    const int per_byte = 8 / depth_;
    const int end = x + count;
    // Pixels one by one up to a byte's start, whole bytes, then the rest.
    for (; x < end && x % per_byte != 0; ++x) Set(x, y, colour);
    const int whole = (end - x) / per_byte;
    if (whole > 0) {
        std::memset(&pixels_[RowStart(y) + static_cast<size_t>(x / per_byte)],
                    FillByte(colour, depth_), static_cast<size_t>(whole));
        x += whole * per_byte;
    }
    for (; x < end; ++x) Set(x, y, colour);
}

void Framebuffer::SetRow(int y, const uint8_t* pixels)
{
    VERIFY(y >= 0 && y < height_);
    uint8_t* row = &pixels_[RowStart(y)];
    if (depth_ == 8) {
        for (int x = 0; x < width_; ++x) VERIFY(pixels[x] < colours_);
        std::memcpy(row, pixels, static_cast<size_t>(width_));
        return;
    }
    const int per_byte = 8 / depth_;
    for (size_t i = 0; i < row_bytes_; ++i) {
        unsigned byte = 0;
        for (int k = 0; k < per_byte; ++k) {
            const int x = static_cast<int>(i) * per_byte + k;
            const uint8_t colour = x < width_ ? pixels[x] : 0;
            VERIFY(colour < colours_);
            byte = byte << depth_ | colour;
        }
        row[i] = static_cast<uint8_t>(byte);
    }
}

void Framebuffer::CopyRow(int from, int to)
{
    VERIFY(from >= 0 && from < height_ && to >= 0 && to < height_);
    if (from != to) std::memcpy(&pixels_[RowStart(to)], &pixels_[RowStart(from)], row_bytes_);
}

void UnpackRow(const Framebuffer& fb, int y, uint8_t* pixels)
{
    const uint8_t* row = fb.Row(y);
    const int width = fb.Width();
    switch (fb.Depth()) {
        case 8:
            std::memcpy(pixels, row, static_cast<size_t>(width));
            break;
        case 4:
            for (int x = 0; x < width; ++x)
                pixels[x] = static_cast<uint8_t>(x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0f);
            break;
        default:
            for (int x = 0; x < width; ++x)
                pixels[x] = static_cast<uint8_t>((row[x / 8] >> (7 - x % 8)) & 1);
            break;
    }
}
