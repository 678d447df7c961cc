// The display in a browser: each picture is handed to the page as RGBA
// pixels, which it puts on its canvas unscaled (the page scales the canvas by
// whole steps, never smoothing); keys come from the page's queue through the
// console. Closing hands the screen back to the page's terminal.

#include "platform/web/canvas_display.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/graph/display.h"
#include "platform/runtime/device_hooks.h"
#include "platform/web/bridge.h"

namespace {

class CanvasDisplay final : public Display {
  public:
    ~CanvasDisplay() override { web::HidePicture(); }

    void Present(const Framebuffer& framebuffer) override
    {
        const int width = framebuffer.Width();
        const int height = framebuffer.Height();
        rgba_.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
        uint8_t* out = rgba_.data();
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = framebuffer.Row(y);
            for (int x = 0; x < width; ++x) {
                const Rgb colour = framebuffer.Colour(row[x]);
                *out++ = colour.r;
                *out++ = colour.g;
                *out++ = colour.b;
                *out++ = 0xFF;
            }
        }
        web::ShowPicture(rgba_.data(), width, height);
    }

    bool KeyWaiting(const Framebuffer&, int timeout_ms) override
    {
        return ConsoleKeyWaiting(timeout_ms);
    }

  private:
    std::vector<uint8_t> rgba_;
};

// The page always has its canvas; none of the terminal's settings apply.
std::unique_ptr<Display> ChooseCanvas(const Mode&, bool, std::string*)
{
    return std::make_unique<CanvasDisplay>();
}

}  // namespace

void UseCanvasDisplay()
{
    SetDisplayChooser(&ChooseCanvas);
}
