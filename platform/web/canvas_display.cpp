// The display in a browser: each picture goes to the page as RGBA pixels,
// fitted to the area the page gives it by the rule every display follows
// (platform/graph/fit.h): the page shows it at the whole scale said, never
// smoothing, or, where even 1:1 does not fit, shows the reduced picture made
// here. The page ends a key wait early when its area changes, and the
// picture is fitted anew. Keys come from the page's queue through the
// console. Closing hands the screen back to the page's terminal.

#include "platform/web/canvas_display.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graph/display.h"
#include "platform/graph/fit.h"
#include "platform/runtime/console.h"
#include "platform/web/bridge.h"

namespace {

// A framebuffer as the page's canvas takes it: four bytes R, G, B, opaque a
// pixel, row by row.
class RgbaPixels {
  public:
    web::ShownPicture From(const Framebuffer& framebuffer)
    {
        const int width = framebuffer.Width();
        const int height = framebuffer.Height();
        // Each colour index as its four bytes in one word: wasm is
        // little-endian, so the word's lowest byte is R.
        std::array<uint32_t, 256> words{};
        for (int index = 0; index < framebuffer.Colours(); ++index) {
            const Rgb colour = framebuffer.Colour(index);
            words[static_cast<size_t>(index)] = uint32_t{colour.r} | uint32_t{colour.g} << 8 |
                                                uint32_t{colour.b} << 16 | 0xFF000000u;
        }
        const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height);
        // Every word is written below: no zeroing first.
        if (size != size_) words_.reset(new uint32_t[size]);
        size_ = size;
        uint32_t* out = words_.get();
        std::vector<uint8_t> row(static_cast<size_t>(width));
        for (int y = 0; y < height; ++y) {
            UnpackRow(framebuffer, y, row.data());
            for (const uint8_t index : row) *out++ = words[index];
        }
        return {reinterpret_cast<const uint8_t*>(words_.get()), width, height};
    }

  private:
    std::unique_ptr<uint32_t[]> words_;
    size_t size_ = 0;  // Its words.
};

class CanvasDisplay final : public Display {
  public:
    ~CanvasDisplay() override { web::HidePicture(); }

    void Present(const Framebuffer& framebuffer) override
    {
        area_ = web::CurrentPictureArea();
        const web::ShownPicture full = full_.From(framebuffer);
        if (area_ == web::PictureArea{}) {
            web::ShowPicture(full, 1, nullptr);
            return;
        }
        const PictureSize size =
            FittedSize(framebuffer.Width(), framebuffer.Height(), area_.width, area_.height);
        if (size.width >= framebuffer.Width() && size.height >= framebuffer.Height()) {
            web::ShowPicture(full, size.width / framebuffer.Width(), nullptr);
            return;
        }
        const web::ShownPicture reduced =
            reduced_.From(FitToArea(framebuffer, area_.width, area_.height));
        web::ShowPicture(full, 1, &reduced);
    }

    bool KeyWaiting(const Framebuffer& framebuffer, int timeout_ms) override
    {
        const bool key = ConsoleKeyWaiting(timeout_ms);
        if (web::CurrentPictureArea() != area_) Present(framebuffer);
        return key;
    }

  private:
    RgbaPixels full_;        // The picture itself, which the page saves.
    RgbaPixels reduced_;     // The picture reduced to the area, when it is.
    web::PictureArea area_;  // The area the picture was last fitted to.
};

}  // namespace

Result<std::unique_ptr<Display>> ChooseCanvasDisplay(const Mode&, bool)
{
    return std::unique_ptr<Display>(std::make_unique<CanvasDisplay>());
}
