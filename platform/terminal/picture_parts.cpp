#include "platform/terminal/picture_parts.h"

#include <cstddef>
#include <cstdint>

std::string Base64(std::string_view bytes)
{
    static constexpr char Alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t group = uint32_t{static_cast<uint8_t>(bytes[i])} << 16 |
                               uint32_t{static_cast<uint8_t>(bytes[i + 1])} << 8 |
                               uint32_t{static_cast<uint8_t>(bytes[i + 2])};
        out += Alphabet[group >> 18];
        out += Alphabet[(group >> 12) & 63];
        out += Alphabet[(group >> 6) & 63];
        out += Alphabet[group & 63];
    }
    const size_t left = bytes.size() - i;
    if (left > 0) {
        uint32_t group = uint32_t{static_cast<uint8_t>(bytes[i])} << 16;
        if (left == 2) group |= uint32_t{static_cast<uint8_t>(bytes[i + 1])} << 8;
        out += Alphabet[group >> 18];
        out += Alphabet[(group >> 12) & 63];
        out += left == 2 ? Alphabet[(group >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}
