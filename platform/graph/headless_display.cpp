// The headless display (SINKOS_DISPLAY=none): it shows nothing, the picture
// lives in the framebuffer only (and in the snapshot, when one is asked for);
// keys come from the console.

#include "platform/graph/display.h"
#include "platform/runtime/console.h"

namespace {

class HeadlessDisplay final : public Display {
  public:
    void Present(const Framebuffer&) override {}
    bool KeyWaiting(const Framebuffer&, int timeout_ms) override
    {
        return ConsoleKeyWaiting(timeout_ms);
    }
};

}  // namespace

Result<std::unique_ptr<Display>> OpenHeadlessDisplay()
{
    return std::unique_ptr<Display>(std::make_unique<HeadlessDisplay>());
}
