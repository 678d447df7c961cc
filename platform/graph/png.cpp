// PNG pictures of the framebuffer: the snapshot's contents, and the payload of
// the terminal pictures that take PNG.
//
// The PNG is indexed with the framebuffer's exact palette (one PLTE entry per
// colour of the mode) at the smallest bit depth that holds it: 1 for 2
// colours, 4 for 16, 8 for 256; libpng packs the framebuffer's one byte per
// pixel into that depth (png_set_packing). Rows are not filtered (filters do
// not help palette pictures) and zlib runs at its fastest level with
// run-length matching only, which suits rows of background with a few lit
// pixels: the snapshot is most of a headless run's own work, and speed wins
// over a few hundred bytes (bench/README.md has the figures).
//
// libpng reports errors by longjmp. Everything it could jump over lives in
// EncodeRows, which holds no object with a destructor.

#include "platform/graph/png.h"

#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <new>

namespace {

// Larger pictures are refused rather than allocated.
constexpr int64_t MaxSide = 16384;

struct Sink {
    std::string* bytes;
    char message[200];
};

void AppendBytes(png_structp png, png_bytep data, size_t length)
{
    Sink* sink = static_cast<Sink*>(png_get_io_ptr(png));
    bool appended = false;
    try {
        sink->bytes->append(reinterpret_cast<const char*>(data), length);
        appended = true;
    } catch (const std::bad_alloc&) {
    }
    // Outside the handler: png_error jumps away and must not skip its end.
    if (!appended) png_error(png, "out of memory");
}

void Flush(png_structp) {}

[[noreturn]] void StoreError(png_structp png, png_const_charp message)
{
    Sink* sink = static_cast<Sink*>(png_get_error_ptr(png));
    std::snprintf(sink->message, sizeof sink->message, "%s", message);
    png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

int BitDepth(int colours)
{
    if (colours <= 2) return 1;
    if (colours <= 16) return 4;
    return 8;
}

bool EncodeRows(png_structp png, png_infop info, const Framebuffer& fb)
{
    if (setjmp(png_jmpbuf(png))) return false;
    const int depth = BitDepth(fb.Colours());
    png_set_IHDR(png, info, static_cast<png_uint_32>(fb.Width()),
                 static_cast<png_uint_32>(fb.Height()), depth, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[256];
    for (int i = 0; i < fb.Colours(); ++i) {
        const Rgb rgb = fb.Colour(i);
        palette[i] = png_color{rgb.r, rgb.g, rgb.b};
    }
    png_set_PLTE(png, info, palette, fb.Colours());
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, Z_BEST_SPEED);
    png_set_compression_strategy(png, Z_RLE);
    // Runs only look one byte back: a small window and hash table are enough,
    // and a cold process pays for every page zlib touches.
    png_set_compression_window_bits(png, 9);
    png_set_compression_mem_level(png, 2);
    png_write_info(png, info);
    if (depth < 8) png_set_packing(png);
    for (int y = 0; y < fb.Height(); ++y) png_write_row(png, fb.Row(y));
    png_write_end(png, info);
    return true;
}

class PngWriteStruct {
  public:
    explicit PngWriteStruct(Sink* sink)
        : png_(png_create_write_struct(PNG_LIBPNG_VER_STRING, sink, StoreError, IgnoreWarning)),
          info_(png_ ? png_create_info_struct(png_) : nullptr)
    {
    }
    PngWriteStruct(const PngWriteStruct&) = delete;
    PngWriteStruct& operator=(const PngWriteStruct&) = delete;
    ~PngWriteStruct() { png_destroy_write_struct(&png_, &info_); }
    png_structp Png() const { return png_; }
    png_infop Info() const { return info_; }

  private:
    png_structp png_;
    png_infop info_;
};

}  // namespace

Result<std::string> EncodePng(const Framebuffer& fb)
{
    if (fb.Width() > MaxSide || fb.Height() > MaxSide) return Failure{"picture too large"};
    std::string bytes;
    Sink sink{&bytes, "could not set up the PNG encoder"};
    PngWriteStruct writer(&sink);
    if (!writer.Info()) return Failure{sink.message};
    png_set_write_fn(writer.Png(), &sink, AppendBytes, Flush);
    if (!EncodeRows(writer.Png(), writer.Info(), fb)) return Failure{sink.message};
    return bytes;
}
