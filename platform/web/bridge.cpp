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
EM_JS(int, HostWait, (int what, int timeout_ms), {
    return Asyncify.handleSleep(function(wakeUp) {
        const host = Module.sinkosHost;
        const waiting = what === 0 ? host.nextByte() : host.keyWaiting(timeout_ms);
        waiting.then(function(value) {
            try {
                wakeUp(what === 0 ? value : (value ? 1 : 0));
            } catch (error) {
                if (!(error instanceof ExitStatus)) throw error;
            }
        });
    });
});
EM_JS(void, HostShow, (const uint8_t* rgba, int width, int height), {
    Module.sinkosHost.show(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height);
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
    return HostWait(0, 0);
}

bool InputWaiting(int timeout_ms)
{
    return HostWait(1, timeout_ms) != 0;
}

void ShowPicture(const uint8_t* rgba, int width, int height)
{
    HostShow(rgba, width, height);
}

void HidePicture()
{
    HostHide();
}

}  // namespace web
