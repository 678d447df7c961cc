// iTerm2's inline files: the PNG of EncodePng at scale 1, in base64:
//   ESC ] 1337 ; File=inline=1;size=N;width=Wpx;height=Hpx;
//       preserveAspectRatio=1 : <base64> BEL
// size is the PNG's length before base64; the sizes in pixels keep the
// picture 1:1 on the screen. A PNG that cannot be built (only when memory
// runs out) gives "": the terminal then shows nothing rather than a broken
// sequence.

#include "platform/graph/png.h"
#include "platform/terminal/picture.h"
#include "platform/terminal/picture_parts.h"
#include "platform/terminal/protocol.h"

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

std::string DrawIterm2(const Framebuffer& fb, const PictureArea& area)
{
    return EncodeIterm2(FitForPixels(fb, area));
}
