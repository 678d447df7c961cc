// The desktop icon: the program's own picture as its snapshot keeps it, cut
// to what is drawn, put on a square of its background and reduced by the rule
// the displays fit the picture with, so the one-pixel lines stay.
//
//   sinkos-icon SNAPSHOT.png SIDE ICON.png
//
// The snapshot is an indexed PNG with the mode's exact palette; the icon is
// one too, SIDE x SIDE pixels.

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/graph/fit.h"
#include "platform/graph/framebuffer.h"
#include "platform/graph/png.h"

namespace {

// Space kept around the drawing, in snapshot pixels.
constexpr int Margin = 12;

struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReader() { png_destroy_read_struct(&png, &info, nullptr); }
};

// libpng's errors jump back to the setjmp; nothing with a destructor is made
// between it and the end of the reading.
bool ReadRows(PngReader& reader, FILE* file)
{
    if (setjmp(png_jmpbuf(reader.png))) return false;
    png_init_io(reader.png, file);
    png_read_png(reader.png, reader.info, PNG_TRANSFORM_PACKING, nullptr);
    return true;
}

std::optional<Framebuffer> ReadSnapshot(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return std::nullopt;
    PngReader reader;
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (reader.png) reader.info = png_create_info_struct(reader.png);
    const bool read = reader.info && ReadRows(reader, file);
    std::fclose(file);
    if (!read || png_get_color_type(reader.png, reader.info) != PNG_COLOR_TYPE_PALETTE)
        return std::nullopt;
    png_colorp colours = nullptr;
    int count = 0;
    if (png_get_PLTE(reader.png, reader.info, &colours, &count) == 0 || count < 1)
        return std::nullopt;
    std::array<Rgb, 256> palette{};
    for (int i = 0; i < count; ++i)
        palette[i] = Rgb{colours[i].red, colours[i].green, colours[i].blue};
    const int width = static_cast<int>(png_get_image_width(reader.png, reader.info));
    const int height = static_cast<int>(png_get_image_height(reader.png, reader.info));
    Framebuffer picture(width, height, count, palette);
    const png_bytepp rows = png_get_rows(reader.png, reader.info);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) picture.Set(x, y, std::min<uint8_t>(rows[y][x], count - 1));
    }
    return picture;
}

// The drawing (every pixel not of the background, 0) with a margin, centred
// on a square of background; nullopt when nothing is drawn.
std::optional<Framebuffer> CutSquare(const Framebuffer& picture)
{
    int left = picture.Width(), right = -1, top = picture.Height(), bottom = -1;
    for (int y = 0; y < picture.Height(); ++y) {
        for (int x = 0; x < picture.Width(); ++x) {
            if (picture.At(x, y) == 0) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) return std::nullopt;
    const int width = right - left + 1, height = bottom - top + 1;
    const int side = std::max(width, height) + 2 * Margin;
    Framebuffer square(side, side, picture.Colours(), picture.Palette());
    const int x0 = (side - width) / 2, y0 = (side - height) / 2;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) square.Set(x0 + x, y0 + y, picture.At(left + x, top + y));
    }
    return square;
}

int Fail(const std::string& why)
{
    std::fprintf(stderr, "sinkos-icon: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) return Fail("usage: sinkos-icon SNAPSHOT.png SIDE ICON.png");
    const int side = std::atoi(argv[2]);
    if (side < 16 || side > 1024) return Fail(std::string("no icon side ") + argv[2]);
    const std::optional<Framebuffer> picture = ReadSnapshot(argv[1]);
    if (!picture) return Fail(std::string("cannot read the snapshot ") + argv[1]);
    const std::optional<Framebuffer> square = CutSquare(*picture);
    if (!square) return Fail(std::string("nothing is drawn in ") + argv[1]);
    const Framebuffer icon = FitToArea(*square, side, side);
    if (icon.Width() != side || icon.Height() != side)
        return Fail("the picture did not fit " + std::to_string(side) + " pixels square");
    const Result<std::string> bytes = EncodePng(icon);
    if (!bytes) return Fail("cannot encode the icon: " + bytes.Why());
    FILE* out = std::fopen(argv[3], "wb");
    if (!out) return Fail(std::string("cannot create ") + argv[3]);
    const bool written = std::fwrite(bytes->data(), 1, bytes->size(), out) == bytes->size();
    if (std::fclose(out) != 0 || !written) return Fail(std::string("cannot write ") + argv[3]);
    return 0;
}
