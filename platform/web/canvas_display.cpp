// The display in a browser: each picture goes to the page as RGBA pixels,
// which it puts on its canvas unscaled (the page scales the canvas by whole
// steps, never smoothing); keys come from the page's queue through the
// console. Closing hands the screen back to the page's terminal.

#include "platform/web/canvas_display.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graph/display.h"
#include "platform/runtime/console.h"
#include "platform/web/bridge.h"

namespace {

class CanvasDisplay final : public Display {
  public:
    ~CanvasDisplay() override { web::HidePicture(); }

    void Present(const Framebuffer& framebuffer) override
    {
        const int width = framebuffer.Width();
        const int height = framebuffer.Height();
        // Each colour index as its four bytes R, G, B, opaque, in one word:
        // wasm is little-endian, so the word's lowest byte is R.
        std::array<uint32_t, 256> words{};
        for (int index = 0; index < framebuffer.Colours(); ++index) {
            const Rgb colour = framebuffer.Colour(index);
            words[static_cast<size_t>(index)] = uint32_t{colour.r} | uint32_t{colour.g} << 8 |
                                                uint32_t{colour.b} << 16 | 0xFF000000u;
        }
        const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height);
        // Every word is written below: no zeroing first.
        if (size != size_) rgba_.reset(new uint32_t[size]);
        size_ = size;
        uint32_t* out = rgba_.get();
        std::vector<uint8_t> row(static_cast<size_t>(width));
        for (int y = 0; y < height; ++y) {
            UnpackRow(framebuffer, y, row.data());
            for (const uint8_t index : row) *out++ = words[index];
        }
        web::ShowPicture(reinterpret_cast<const uint8_t*>(rgba_.get()), width, height);
    }

    bool KeyWaiting(const Framebuffer&, int timeout_ms) override
    {
        return ConsoleKeyWaiting(timeout_ms);
    }

  private:
    std::unique_ptr<uint32_t[]> rgba_;  // The picture as the page's canvas takes it.
    size_t size_ = 0;                   // Its words.
};

}  // namespace

Result<std::unique_ptr<Display>> ChooseCanvasDisplay(const Mode&, bool)
{
    return std::unique_ptr<Display>(std::make_unique<CanvasDisplay>());
}
