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
EM_JS(void, HostShow, (const uint8_t* rgba, int width, int height), {
    Module.sinkosHost.show(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height);
});
EM_JS(void, HostHide, (), { Module.sinkosHost.hide(); });
EM_JS(int, HostColumns, (), {
    const host = Module.sinkosHost;
    return host.columns ? host.columns() : 80;
});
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

void ShowPicture(const uint8_t* rgba, int width, int height)
{
    HostShow(rgba, width, height);
}

void HidePicture()
{
    HostHide();
}

int TerminalColumns()
{
    return HostColumns();
}

}  // namespace web
