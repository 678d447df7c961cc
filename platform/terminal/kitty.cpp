// kitty's graphics protocol: the PNG of EncodePng at scale 1, in base64, in
// chunks (ST is ESC backslash):
//   ESC _ G a=T,f=100,q=2,C=1,m=1 ; <base64> ST      first chunk
//   ESC _ G q=2,m=1 ; <base64> ST                     middle chunks
//   ESC _ G q=2,m=0 ; <base64> ST                     last chunk
// a=T transmits and shows, f=100 says PNG, q=2 asks for no replies, C=1
// leaves the cursor where it was. q=2 goes on every chunk: kitty before
// 0.20, and iTerm2 3.6, acknowledge each chunk that lacks it. Chunks hold at
// most 4096 base64 bytes; a picture that fits one chunk sends m=0 on it.
// A PNG that cannot be built (only when memory runs out) gives "": the
// terminal then shows nothing rather than a broken sequence.

#include <cstddef>

#include "platform/graph/png.h"
#include "platform/terminal/picture.h"
#include "platform/terminal/picture_parts.h"
#include "platform/terminal/protocol.h"

namespace {

constexpr size_t KittyChunk = 4096;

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
        out += start == 0 ? "\x1b_Ga=T,f=100,q=2,C=1,m=" : "\x1b_Gq=2,m=";
        out += last ? "0;" : "1;";
        out.append(payload, start, KittyChunk);
        out += "\x1b\\";
    }
    return out;
}

std::string DrawKitty(const Framebuffer& fb, const PictureArea& area)
{
    return EncodeKitty(FitForPixels(fb, area));
}
