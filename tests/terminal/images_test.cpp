// kitty and iTerm2 pictures: the escape sequences around them, and the PNG
// they carry, which must come back byte for byte.

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/graph/png.h"
#include "platform/terminal/picture.h"

namespace {

// Strict base64 (RFC 4648, padded); nullopt on anything else.
std::optional<std::string> DecodeBase64(const std::string& text)
{
    static const std::string Alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (text.size() % 4 != 0) return std::nullopt;
    std::string bytes;
    for (size_t i = 0; i < text.size(); i += 4) {
        uint32_t group = 0;
        int padding = 0;
        for (size_t j = 0; j < 4; ++j) {
            const char c = text[i + j];
            if (c == '=' && i + 4 == text.size() && j >= 2) {
                ++padding;
                group <<= 6;
                continue;
            }
            const size_t value = Alphabet.find(c);
            if (value == std::string::npos || padding > 0) return std::nullopt;
            group = group << 6 | static_cast<uint32_t>(value);
        }
        bytes += static_cast<char>(group >> 16);
        if (padding < 2) bytes += static_cast<char>(group >> 8 & 0xFF);
        if (padding < 1) bytes += static_cast<char>(group & 0xFF);
    }
    return bytes;
}

std::array<Rgb, 256> Palette()
{
    std::array<Rgb, 256> palette{};
    for (int i = 0; i < 256; ++i) {
        palette[static_cast<size_t>(i)] =
            Rgb{static_cast<uint8_t>(i * 17), static_cast<uint8_t>(i * 5), static_cast<uint8_t>(i)};
    }
    return palette;
}

// Noise does not compress, so its PNG spans several chunks.
Framebuffer Noise(int width, int height, int colours)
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
const Sample Samples[] = {
    {"one pixel: a single chunk", 1, 1, 2},
    {"a few chunks", 120, 90, 16},
    {"many chunks", 400, 300, 256},
};

std::string Png(const Framebuffer& fb)
{
    const Result<std::string> png = EncodePng(fb);
    EXPECT_TRUE(png) << (png ? "" : png.Why());
    return png ? *png : "";
}

TEST(EncodeKitty, ChunksCarryThePngWithKeysOnTheFirst)
{
    for (const Sample& sample : Samples) {
        SCOPED_TRACE(sample.why);
        const Framebuffer fb = Noise(sample.width, sample.height, sample.colours);
        const std::string out = EncodeKitty(fb);
        std::string payload;
        size_t chunks = 0;
        for (size_t at = 0; at < out.size(); ++chunks) {
            SCOPED_TRACE(testing::Message() << "chunk " << chunks);
            ASSERT_EQ(out.compare(at, 3, "\x1b_G"), 0) << "no APC G at " << at;
            const size_t semicolon = out.find(';', at);
            const size_t end = out.find("\x1b\\", at);
            ASSERT_NE(end, std::string::npos);
            ASSERT_LT(semicolon, end);
            const std::string keys = out.substr(at + 3, semicolon - at - 3);
            const std::string data = out.substr(semicolon + 1, end - semicolon - 1);
            const bool last = end + 2 == out.size();
            const std::string more = last ? "m=0" : "m=1";
            EXPECT_EQ(keys, chunks == 0 ? "a=T,f=100,q=2,C=1," + more : more);
            EXPECT_LE(data.size(), 4096u);
            EXPECT_FALSE(data.empty());
            if (!last) {
                EXPECT_EQ(data.size() % 4, 0u) << "only the last chunk may be short";
            }
            payload += data;
            at = end + 2;
        }
        if (sample.width > 100) {
            EXPECT_GT(chunks, 1u);
        }
        EXPECT_TRUE(payload.starts_with("iVBORw0KGgo")) << "the PNG signature";
        EXPECT_EQ(DecodeBase64(payload), Png(fb));
    }
}

// A payload of whole chunks still ends on a chunk that says it is the last
// (m=0); else the terminal waits for more and never shows the picture. One
// row of noise grows the PNG a byte or so a pixel, so some width gives it.
TEST(EncodeKitty, APayloadOfWholeChunksEndsOnTheLastOne)
{
    std::string out;
    for (int width = 3000; width < 7000 && out.empty(); ++width) {
        const Framebuffer fb = Noise(width, 1, 256);
        const size_t payload = (Png(fb).size() + 2) / 3 * 4;
        if (payload % 4096 == 0) out = EncodeKitty(fb);
    }
    ASSERT_FALSE(out.empty()) << "no width between 3000 and 7000 gives whole chunks";
    const size_t last = out.rfind("\x1b_G");
    EXPECT_EQ(out.compare(last, 7, "\x1b_Gm=0;"), 0) << out.substr(last, 7);
    EXPECT_EQ(out.find("m=0;"), out.rfind("m=0;")) << "m=0 before the last chunk";
}

TEST(EncodeIterm2, CarriesThePngWithItsSize)
{
    for (const Sample& sample : Samples) {
        SCOPED_TRACE(sample.why);
        const Framebuffer fb = Noise(sample.width, sample.height, sample.colours);
        const std::string png = Png(fb);
        const std::string out = EncodeIterm2(fb);
        const std::string head = "\x1b]1337;File=inline=1;size=" + std::to_string(png.size()) +
                                 ";width=" + std::to_string(sample.width) +
                                 "px;height=" + std::to_string(sample.height) +
                                 "px;preserveAspectRatio=1:";
        ASSERT_TRUE(out.starts_with(head)) << out.substr(0, 120);
        ASSERT_TRUE(out.ends_with("\a"));
        const std::string payload = out.substr(head.size(), out.size() - head.size() - 1);
        EXPECT_TRUE(payload.starts_with("iVBORw0KGgo")) << "the PNG signature";
        EXPECT_EQ(DecodeBase64(payload), png);
    }
}

}  // namespace
