// PNG pictures of the framebuffer: the snapshot file, and the payload of the
// terminal pictures that take PNG.
//
// The PNG is indexed with the framebuffer's exact palette (one PLTE entry per
// colour of the mode) at the smallest bit depth that holds it: 1 for 2
// colours, 4 for 16, 8 for 256. Rows are not filtered (filters do not help
// palette pictures) and zlib runs at its fastest level with run-length
// matching only, which suits rows of background with a few lit pixels: the
// snapshot is most of a headless run's own work, and speed wins over a few
// hundred bytes (bench/README.md has the figures).
//
// libpng reports errors by longjmp. Everything it could jump over lives in
// EncodeRows, which holds no object with a destructor.

#include "platform/graph/png.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "platform/runtime/io.h"
#include "platform/runtime/standard_streams.h"
#include "platform/runtime/tty.h"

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

// `width` pixels at `Depth` bits each, most significant bits first; the last
// byte padded with zeros. The pixel count per byte is a constant here, so the
// loop divides nothing.
template <int Depth>
void PackPixels(const uint8_t* source, int width, png_bytep out)
{
    constexpr int PerByte = 8 / Depth;
    int x = 0;
    for (; x + PerByte <= width; x += PerByte) {
        unsigned byte = 0;
        for (int i = 0; i < PerByte; ++i) byte = byte << Depth | source[x + i];
        *out++ = static_cast<png_byte>(byte);
    }
    if (x == width) return;
    unsigned byte = 0;
    int used = 0;
    for (; x < width; ++x, ++used) byte = byte << Depth | source[x];
    *out = static_cast<png_byte>(byte << (Depth * (PerByte - used)));
}

// One framebuffer row packed at `depth` bits per pixel, most significant bits
// first. The pixel count per byte is a constant in each case, so the loop
// divides nothing.
void PackRow(const Framebuffer& fb, int y, int depth, png_bytep out)
{
    const uint8_t* source = fb.Row(y);
    if (depth == 8) {
        std::memcpy(out, source, static_cast<size_t>(fb.Width()));
    } else if (depth == 4) {
        PackPixels<4>(source, fb.Width(), out);
    } else {
        PackPixels<1>(source, fb.Width(), out);
    }
}

bool EncodeRows(png_structp png, png_infop info, const Framebuffer& fb, png_bytep row)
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
    for (int y = 0; y < fb.Height(); ++y) {
        PackRow(fb, y, depth, row);
        png_write_row(png, row);
    }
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

std::optional<std::string> EncodePng(const Framebuffer& fb, std::string* error)
{
    if (fb.Width() > MaxSide || fb.Height() > MaxSide) {
        if (error) *error = "picture too large";
        return std::nullopt;
    }
    std::string bytes;
    Sink sink{&bytes, "could not set up the PNG encoder"};
    PngWriteStruct writer(&sink);
    if (!writer.Info()) {
        if (error) *error = sink.message;
        return std::nullopt;
    }
    png_set_write_fn(writer.Png(), &sink, AppendBytes, Flush);
    const size_t row_size =
        (static_cast<size_t>(fb.Width()) * static_cast<size_t>(BitDepth(fb.Colours())) + 7) / 8;
    std::vector<png_byte> row(row_size);
    if (!EncodeRows(writer.Png(), writer.Info(), fb, row.data())) {
        if (error) *error = sink.message;
        return std::nullopt;
    }
    return bytes;
}

bool WritePngFile(const Framebuffer& fb, const std::string& path, std::string* error)
{
    const std::optional<std::string> png = EncodePng(fb, error);
    if (!png) return false;
    UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd) {
        if (error) *error = std::strerror(errno);
        return false;
    }
    if (!WriteAll(fd.Get(), *png, WhenFull::Wait)) {
        if (error) *error = std::strerror(errno);
        // A cut file would pass for a picture; a device or FIFO stays.
        struct stat info;
        if (fstat(fd.Get(), &info) == 0 && S_ISREG(info.st_mode)) unlink(path.c_str());
        return false;
    }
    if (close(fd.Release()) != 0) {
        if (error) *error = std::strerror(errno);
        return false;
    }
    return true;
}

std::optional<SnapshotFile> SnapshotFile::Create(const std::string& path, std::string* error)
{
    if (path == "-") {
        UniqueFd fd(fcntl(PictureOutputFd(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
        if (!fd) {
            if (error) *error = std::strerror(errno);
            return std::nullopt;
        }
        return SnapshotFile(path, std::move(fd), false);
    }
    // Made new if it can be, so that Discard knows whether to remove it.
    bool created = true;
    UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
    if (!fd && errno == EEXIST) {
        created = false;
        fd = UniqueFd(open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    }
    if (!fd) {
        if (error) *error = std::strerror(errno);
        return std::nullopt;
    }
    // Empty until graphics closes: a death by signal before then takes it away.
    if (created) tty::SetRemoveOnDeath(path);
    return SnapshotFile(path, std::move(fd), created);
}

bool SnapshotFile::Write(const Framebuffer& fb, std::string* error)
{
    const std::optional<std::string> png = EncodePng(fb, error);
    if (!png) {
        Discard();  // An empty file of ours is no picture; one that was there stays.
        return false;
    }
    struct stat info;
    const bool regular = fstat(fd_.Get(), &info) == 0 && S_ISREG(info.st_mode);
    bool written = !regular || ftruncate(fd_.Get(), 0) == 0;
    written = written && WriteAll(fd_.Get(), *png, WhenFull::Wait);
    // Some file systems say the disk is full only when the file is closed.
    if (written && close(fd_.Release()) != 0) written = false;
    // Whole, or removed below: nothing is left for a signal to take away.
    tty::ClearRemoveOnDeath();
    if (written) return true;
    if (error) *error = std::strerror(errno);
    // A cut file would pass for a picture; a device or FIFO stays.
    if (regular) unlink(path_.c_str());
    fd_.Reset();
    return false;
}

void SnapshotFile::Discard()
{
    tty::ClearRemoveOnDeath();
    fd_.Reset();
    if (created_) unlink(path_.c_str());
    created_ = false;
}
