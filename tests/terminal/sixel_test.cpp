// Sixel pictures, decoded by an independent decoder (libsixel) and compared
// with the framebuffer pixel by pixel and register by register.

#include <gtest/gtest.h>
#include <sixel/sixel.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/graph/driver_file.h"
#include "platform/graph/raster.h"
#include "platform/terminal/picture.h"
#include "tests/support/palette.h"

namespace {

using support::EgaPalette;

// Every channel value somewhere, so each register's rounding is tried.
std::array<Rgb, 256> SpreadPalette()
{
    std::array<Rgb, 256> palette{};
    for (int i = 0; i < 256; ++i) {
        palette[static_cast<size_t>(i)] =
            Rgb{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                static_cast<uint8_t>(i * 37 % 256)};
    }
    return palette;
}

struct Decoded {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    std::vector<Rgb> palette;
};

std::optional<Decoded> Decode(const std::string& sixel)
{
    sixel_allocator_t* allocator = nullptr;
    if (SIXEL_FAILED(sixel_allocator_new(&allocator, nullptr, nullptr, nullptr, nullptr))) {
        return std::nullopt;
    }
    unsigned char* pixels = nullptr;
    unsigned char* palette = nullptr;
    int width = 0, height = 0, colours = 0;
    std::string copy = sixel;  // The decoder takes a mutable buffer.
    const SIXELSTATUS status = sixel_decode_raw(reinterpret_cast<unsigned char*>(copy.data()),
                                                static_cast<int>(copy.size()), &pixels, &width,
                                                &height, &palette, &colours, allocator);
    std::optional<Decoded> result;
    if (SIXEL_SUCCEEDED(status)) {
        result.emplace();
        result->width = width;
        result->height = height;
        result->pixels.assign(pixels, pixels + static_cast<size_t>(width) * height);
        for (int i = 0; i < colours; ++i) {
            result->palette.push_back(Rgb{palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]});
        }
    }
    sixel_allocator_free(allocator, pixels);
    sixel_allocator_free(allocator, palette);
    sixel_allocator_unref(allocator);
    return result;
}

// The registers the sequence defines ("#i;2;...") and selects ("#i").
struct Registers {
    std::multiset<int> defined;
    std::set<int> selected;
};

Registers ReadRegisters(const std::string& sixel)
{
    Registers registers;
    for (size_t at = sixel.find('#'); at != std::string::npos; at = sixel.find('#', at + 1)) {
        char* end = nullptr;
        const int index = static_cast<int>(std::strtol(sixel.c_str() + at + 1, &end, 10));
        if (*end == ';') {
            registers.defined.insert(index);
        } else {
            registers.selected.insert(index);
        }
    }
    return registers;
}

using Painter = std::function<void(Framebuffer&)>;

struct Picture {
    const char* why;
    int width, height, colours;
    std::array<Rgb, 256> palette;
    Painter paint;
};

void Noise(Framebuffer& fb, int colours, unsigned seed)
{
    std::mt19937 random(seed);
    for (int y = 0; y < fb.Height(); ++y) {
        for (int x = 0; x < fb.Width(); ++x) {
            fb.Set(x, y, static_cast<uint8_t>(random() % static_cast<unsigned>(colours)));
        }
    }
}

// Axes, a sine-like curve and red dots on black, like the program's picture.
void PlotLike(Framebuffer& fb)
{
    const int white = fb.Colours() - 1;
    const int origin_y = fb.Height() / 2;
    DrawLine(fb, 40, origin_y, fb.Width() - 1, origin_y, white);
    DrawLine(fb, 50, 0, 50, fb.Height() - 1, white);
    for (int x = 51; x < fb.Width(); ++x) {
        const int y = origin_y - static_cast<int>(100 * std::sin((x - 51) / 80.0));
        DrawLine(fb, x - 1, origin_y - static_cast<int>(100 * std::sin((x - 52) / 80.0)), x, y,
                 white);
        SetPixel(fb, x, origin_y - static_cast<int>(100 * std::cos((x - 51) / 80.0)), 4);
    }
}

const std::vector<Picture>& Pictures()
{
    static const std::vector<Picture> pictures = {
        {"colour 0 only", 5, 5, 16, EgaPalette(), [](Framebuffer&) {}},
        {"one lit pixel", 1, 1, 16, EgaPalette(), [](Framebuffer& fb) { fb.Set(0, 0, 5); }},
        {"corners lit, band not full", 8, 8, 16, EgaPalette(),
         [](Framebuffer& fb) {
             fb.Set(0, 0, 1);
             fb.Set(7, 0, 2);
             fb.Set(0, 7, 3);
             fb.Set(7, 7, 15);
         }},
        {"rows 5 and 6 straddle a band edge", 10, 12, 16, EgaPalette(),
         [](Framebuffer& fb) {
             for (int x = 0; x < 10; ++x) {
                 fb.Set(x, 5, 15);
                 fb.Set(x, 6, 4);
             }
         }},
        {"runs of 1 to 5 beside each other", 15, 6, 16, EgaPalette(),
         [](Framebuffer& fb) {
             int x = 0;
             for (int run = 1; run <= 5; ++run, ++x) {
                 for (int i = 0; i < run && x < 15; ++i, ++x) fb.Set(x, 2, 15);
             }
         }},
        {"all 16 colours in stripes", 16, 7, 16, EgaPalette(),
         [](Framebuffer& fb) {
             for (int y = 0; y < 7; ++y) {
                 for (int x = 0; x < 16; ++x) fb.Set(x, y, static_cast<uint8_t>((x + y) % 16));
             }
         }},
        {"mostly white: the band's main colour is not the background", 20, 13, 16, EgaPalette(),
         [](Framebuffer& fb) {
             for (int y = 0; y < 13; ++y) {
                 for (int x = 0; x < 20; ++x) fb.Set(x, y, (x * y) % 7 == 3 ? 0 : 15);
             }
         }},
        {"a band without the background", 9, 6, 16, EgaPalette(),
         [](Framebuffer& fb) {
             for (int y = 0; y < 6; ++y) {
                 for (int x = 0; x < 9; ++x) fb.Set(x, y, x < 4 ? 2 : 4);
             }
         }},
        {"odd size 7 x 13, noise", 7, 13, 16, EgaPalette(),
         [](Framebuffer& fb) { Noise(fb, 16, 1); }},
        {"641 x 481, the program's kind of picture", 641, 481, 16, EgaPalette(), PlotLike},
        {"641 x 481, noise", 641, 481, 16, EgaPalette(), [](Framebuffer& fb) { Noise(fb, 16, 2); }},
        {"two colours", 33, 20, 2,
         [] {
             std::array<Rgb, 256> palette{};
             palette[1] = Rgb{255, 255, 255};
             return palette;
         }(),
         [](Framebuffer& fb) { Noise(fb, 2, 3); }},
        {"256 colours, every one used", 64, 17, 256, SpreadPalette(),
         [](Framebuffer& fb) {
             for (int y = 0; y < 17; ++y) {
                 for (int x = 0; x < 64; ++x) fb.Set(x, y, static_cast<uint8_t>(x + 64 * y));
             }
         }},
    };
    return pictures;
}

TEST(EncodeSixel, DecodesToTheFramebufferAndItsPalette)
{
    for (const Picture& picture : Pictures()) {
        SCOPED_TRACE(picture.why);
        Framebuffer fb(picture.width, picture.height, picture.colours, picture.palette);
        picture.paint(fb);
        const std::string sixel = EncodeSixel(fb);
        const std::optional<Decoded> decoded = Decode(sixel);
        ASSERT_TRUE(decoded);
        ASSERT_EQ(decoded->width, fb.Width());
        ASSERT_EQ(decoded->height, fb.Height());
        std::set<int> present;
        int wrong = 0;
        for (int y = 0; y < fb.Height(); ++y) {
            for (int x = 0; x < fb.Width(); ++x) {
                present.insert(fb.At(x, y));
                const int got = decoded->pixels[static_cast<size_t>(y) * fb.Width() + x];
                if (got != fb.At(x, y) && ++wrong <= 5) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << got << ", not "
                                  << int{fb.At(x, y)};
                }
            }
        }
        EXPECT_EQ(wrong, 0);
        // Percent rounding: at most half of 255/100 off, plus the decoder's own.
        constexpr int Tolerance = 255 / 100 / 2 + 1;
        for (int colour : present) {
            ASSERT_LT(colour, static_cast<int>(decoded->palette.size()));
            const Rgb want = fb.Colour(colour), got = decoded->palette[static_cast<size_t>(colour)];
            SCOPED_TRACE(testing::Message() << "register " << colour);
            EXPECT_LE(std::abs(want.r - got.r), Tolerance);
            EXPECT_LE(std::abs(want.g - got.g), Tolerance);
            EXPECT_LE(std::abs(want.b - got.b), Tolerance);
        }
    }
}

TEST(EncodeSixel, FramesThePictureAndDefinesOnlyTheColoursUsed)
{
    for (const Picture& picture : Pictures()) {
        SCOPED_TRACE(picture.why);
        Framebuffer fb(picture.width, picture.height, picture.colours, picture.palette);
        picture.paint(fb);
        const std::string sixel = EncodeSixel(fb);
        const std::string head =
            "\x1bP0;1;0q\"1;1;" + std::to_string(fb.Width()) + ";" + std::to_string(fb.Height());
        EXPECT_EQ(sixel.substr(0, head.size()), head);
        ASSERT_GE(sixel.size(), 2u);
        EXPECT_EQ(sixel.substr(sixel.size() - 2), "\x1b\\");
        // Nothing but sixel data between the two.
        EXPECT_EQ(sixel.find('\x1b', 1), sixel.size() - 2);

        std::set<int> present;
        for (int y = 0; y < fb.Height(); ++y) {
            for (int x = 0; x < fb.Width(); ++x) present.insert(fb.At(x, y));
        }
        const Registers registers = ReadRegisters(sixel);
        EXPECT_EQ(std::set<int>(registers.defined.begin(), registers.defined.end()), present);
        EXPECT_EQ(registers.defined.size(), present.size()) << "a register defined twice";
        for (int colour : registers.selected) EXPECT_TRUE(present.count(colour)) << colour;
    }
}

// Each adapter's colours as the registers say them: every channel in percent
// rounded to nearest (170 is 66.67, so 67), exactly, from its own driver file.
TEST(EncodeSixel, DefinesEachAdaptersColoursInRoundedPercent)
{
    // Every channel value the driver files hold, and its percent.
    const std::map<uint8_t, int> percent = {
        {0x00, 0},  {0x0B, 4},  {0x15, 8},  {0x20, 13}, {0x2B, 17}, {0x33, 20},
        {0x35, 21}, {0x40, 25}, {0x4A, 29}, {0x55, 33}, {0x60, 38}, {0x66, 40},
        {0x6A, 42}, {0x75, 46}, {0x80, 50}, {0x8A, 54}, {0x95, 58}, {0x99, 60},
        {0x9F, 62}, {0xAA, 67}, {0xB5, 71}, {0xBF, 75}, {0xCA, 79}, {0xCC, 80},
        {0xD5, 84}, {0xDF, 87}, {0xEA, 92}, {0xF4, 96}, {0xFF, 100}};
    for (const FamilyMode& family : Families) {
        SCOPED_TRACE(family.family);
        Result<Mode> mode = LoadDriverFile(SINKOS_SOURCE_DIR "/drivers", family);
        ASSERT_TRUE(mode);
        // One pixel of each colour.
        Framebuffer fb(mode->colours, 1, mode->colours, mode->palette);
        for (int x = 0; x < mode->colours; ++x) fb.Set(x, 0, static_cast<uint8_t>(x));
        const std::string sixel = EncodeSixel(fb);
        for (int colour = 0; colour < mode->colours; ++colour) {
            const Rgb rgb = mode->palette[static_cast<size_t>(colour)];
            ASSERT_TRUE(percent.contains(rgb.r) && percent.contains(rgb.g) &&
                        percent.contains(rgb.b))
                << "colour " << colour << ": a channel value missing from the table";
            char text[32];
            std::snprintf(text, sizeof text, "#%d;2;%d;%d;%d", colour, percent.at(rgb.r),
                          percent.at(rgb.g), percent.at(rgb.b));
            const std::string definition = text;
            const size_t at = sixel.find(definition);
            if (at == std::string::npos) {
                ADD_FAILURE() << definition << " missing";
                continue;
            }
            const char next = sixel[at + definition.size()];
            EXPECT_FALSE(next >= '0' && next <= '9') << definition << next;
        }
    }
}

}  // namespace
