// The one file where C++ meets JavaScript (bridge.h says what the host
// object offers). The waits suspend the program with ASYNCIFY: the module's
// stack is saved, the page runs on, and the program resumes when the promise
// is settled, so the program's own logic keeps its plain blocking calls.

#include "platform/web/bridge.h"

#include <emscripten.h>

namespace {

// clang-format off
EM_JS(int, HostInputTyped, (), { return Module.sinkosHost.typed ? 1 : 0; });
// Suspends the program until the host's promise settles. The program's exit
// while it resumes unwinds with an ExitStatus: the run is over, not failed.
// `for_key`: 0 waits for the next byte (its value), 1 for a key (1 or 0).
EM_JS(int, HostWait, (int for_key, int timeout_ms), {
    return Asyncify.handleSleep(function(wakeUp) {
        const host = Module.sinkosHost;
        const waiting = for_key ? host.keyWaiting(timeout_ms) : host.nextByte();
        waiting.then(function(value) {
            try {
                wakeUp(for_key ? (value ? 1 : 0) : value);
            } catch (error) {
                if (!(error instanceof ExitStatus)) throw error;
            }
        });
    });
});
EM_JS(void, HostArea, (int* width, int* height), {
    const host = Module.sinkosHost;
    const area = host.area ? host.area() : null;
    HEAP32[width >> 2] = area ? Math.max(0, Math.floor(area.width)) : 0;
    HEAP32[height >> 2] = area ? Math.max(0, Math.floor(area.height)) : 0;
});
EM_JS(void, HostShow, (const uint8_t* rgba, int width, int height, int scale,
                       const uint8_t* reduced, int reduced_width, int reduced_height), {
    const pixels = (at, w, h) => HEAPU8.subarray(at, at + w * h * 4);
    Module.sinkosHost.show(pixels(rgba, width, height), width, height, scale,
        reduced ? { rgba: pixels(reduced, reduced_width, reduced_height),
                    width: reduced_width, height: reduced_height } : null);
});
EM_JS(void, HostHide, (), { Module.sinkosHost.hide(); });
// clang-format on

}  // namespace

namespace web {

bool InputTyped()
{
    return HostInputTyped() != 0;
}

int NextInputByte()
{
    return HostWait(/*for_key=*/0, 0);
}

bool InputWaiting(int timeout_ms)
{
    return HostWait(/*for_key=*/1, timeout_ms) != 0;
}

PictureArea CurrentPictureArea()
{
    PictureArea area;
    HostArea(&area.width, &area.height);
    if (area.width == 0 || area.height == 0) return {};
    return area;
}

void ShowPicture(ShownPicture full, int scale, const ShownPicture* reduced)
{
    HostShow(full.rgba, full.width, full.height, scale, reduced ? reduced->rgba : nullptr,
             reduced ? reduced->width : 0, reduced ? reduced->height : 0);
}

void HidePicture()
{
    HostHide();
}

}  // namespace web
