#include "tests/support/png.h"

#include <png.h>

#include <cstring>

namespace support {

namespace {

uint32_t BigEndian32(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

// Walks the chunks for what the simplified API does not tell: the stored bit
// depth, colour type and palette. False when the chunk layout is broken.
bool ReadHeaderChunks(const std::string& bytes, DecodedPng* png)
{
    size_t at = 8;
    while (at + 8 <= bytes.size()) {
        const uint32_t length = BigEndian32(bytes, at);
        const std::string type = bytes.substr(at + 4, 4);
        if (at + 12 + length > bytes.size()) return false;
        const size_t data = at + 8;
        if (type == "IHDR" && length >= 10) {
            png->bit_depth = static_cast<uint8_t>(bytes[data + 8]);
            png->colour_type = static_cast<uint8_t>(bytes[data + 9]);
        } else if (type == "PLTE") {
            for (size_t i = 0; i + 3 <= length; i += 3) {
                png->palette.push_back(Rgb{static_cast<uint8_t>(bytes[data + i]),
                                           static_cast<uint8_t>(bytes[data + i + 1]),
                                           static_cast<uint8_t>(bytes[data + i + 2])});
            }
        } else if (type == "IEND") {
            return true;
        }
        at += 12 + length;
    }
    return false;
}

}  // namespace

std::optional<DecodedPng> DecodePng(const std::string& bytes, std::string* error)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        if (error) *error = image.message;
        return std::nullopt;
    }
    image.format = PNG_FORMAT_RGB;
    DecodedPng png;
    png.width = static_cast<int>(image.width);
    png.height = static_cast<int>(image.height);
    png.pixels.resize(static_cast<size_t>(png.width) * png.height);
    if (!png_image_finish_read(&image, nullptr, png.pixels.data(), 0, nullptr)) {
        if (error) *error = image.message;
        png_image_free(&image);
        return std::nullopt;
    }
    if (!ReadHeaderChunks(bytes, &png)) {
        if (error) *error = "broken chunk layout";
        return std::nullopt;
    }
    return png;
}

std::optional<std::string> DecodeBase64(std::string_view text)
{
    static constexpr std::string_view Alphabet =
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
            if (value == std::string_view::npos || padding > 0) return std::nullopt;
            group = group << 6 | static_cast<uint32_t>(value);
        }
        bytes += static_cast<char>(group >> 16);
        if (padding < 2) bytes += static_cast<char>(group >> 8 & 0xFF);
        if (padding < 1) bytes += static_cast<char>(group & 0xFF);
    }
    return bytes;
}

}  // namespace support
