// The one file where C++ meets JavaScript (bridge.h says what the host
// object offers). The waits suspend the program with ASYNCIFY: the module's
// stack is saved, the page runs on, and the program resumes when the promise
// is settled, so the program's own logic keeps its plain blocking calls.

#include "platform/web/bridge.h"

#include <emscripten.h>

namespace {

// clang-format off
EM_JS(int, HostInputTyped, (), { return Module.sinkosHost.typed ? 1 : 0; });
EM_ASYNC_JS(int, HostNextByte, (), { return await Module.sinkosHost.nextByte(); });
EM_ASYNC_JS(int, HostKeyWaiting, (int timeout_ms), {
    return (await Module.sinkosHost.keyWaiting(timeout_ms)) ? 1 : 0;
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
    return HostNextByte();
}

bool InputWaiting(int timeout_ms)
{
    return HostKeyWaiting(timeout_ms) != 0;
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
