// Pictures for the terminals that take PNG: kitty's graphics protocol and
// iTerm2's inline files. Both carry EncodePng's bytes at scale 1, in base64
// (RFC 4648, with padding).
//
// kitty:  ESC _ G a=T,f=100,q=2,C=1,m=1 ; <base64> ESC \      first chunk
//         ESC _ G m=1 ; <base64> ESC \                         middle chunks
//         ESC _ G m=0 ; <base64> ESC \                         last chunk
//   a=T transmits and shows, f=100 says PNG, q=2 asks for no replies (they
//   would arrive as keys), C=1 leaves the cursor where it was. Chunks hold at
//   most 4096 base64 bytes; a picture that fits one chunk sends m=0 on it.
// iTerm2: ESC ] 1337 ; File=inline=1;size=N;width=Wpx;height=Hpx;
//         preserveAspectRatio=1 : <base64> BEL
//   size is the PNG's length before base64; the sizes in pixels keep the
//   picture 1:1 on the screen.
//
// A PNG that cannot be built (only when memory runs out) gives "": the
// terminal then shows nothing rather than a broken sequence.

#include <cstddef>

#include "platform/graph/png.h"
#include "platform/terminal/picture.h"

namespace {

constexpr size_t KittyChunk = 4096;

std::string Base64(const std::string& bytes)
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

}  // namespace

std::string EncodeKitty(const Framebuffer& fb)
{
    const Result<std::string> png = EncodePng(fb);
    if (!png) return {};
    const std::string payload = Base64(*png);
    std::string out;
    out.reserve(payload.size() + (payload.size() / KittyChunk + 1) * 16 + 32);
    for (size_t start = 0; start < payload.size(); start += KittyChunk) {
        const bool last = payload.size() - start <= KittyChunk;
        out += start == 0 ? "\x1b_Ga=T,f=100,q=2,C=1,m=" : "\x1b_Gm=";
        out += last ? "0;" : "1;";
        out.append(payload, start, KittyChunk);
        out += "\x1b\\";
    }
    return out;
}

std::string EncodeIterm2(const Framebuffer& fb)
{
    const Result<std::string> png = EncodePng(fb);
    if (!png) return {};
    std::string out = "\x1b]1337;File=inline=1;size=" + std::to_string(png->size()) +
                      ";width=" + std::to_string(fb.Width()) +
                      "px;height=" + std::to_string(fb.Height()) + "px;preserveAspectRatio=1:";
    out += Base64(*png);
    out += '\a';
    return out;
}
