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
    while (text.ends_with('=')) text.remove_suffix(1);
    std::string bytes;
    uint32_t bits = 0;
    int count = 0;  // Bits held in `bits`.
    for (const char c : text) {
        int value;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            value = c - '0' + 52;
        else if (c == '+')
            value = 62;
        else if (c == '/')
            value = 63;
        else
            return std::nullopt;
        bits = (bits << 6 | static_cast<uint32_t>(value)) & 0xFFFFFF;
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes += static_cast<char>(bits >> count & 0xFF);
        }
    }
    return bytes;
}

}  // namespace support
