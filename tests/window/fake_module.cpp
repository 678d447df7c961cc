// A stand-in for the window module: no desktop, a window that is always there
// and reports a key at the first wait. Built at the interface's own version
// and at another one (FAKE_MODULE_VERSION), to see which the loader takes.

#include "platform/window/window_module.h"

namespace {

struct SinkosWindowStandIn {
    int unused;
} TheWindow;

int Connect()
{
    return 1;
}

int UsableArea(SinkosWindow*, int*, int*)
{
    return 0;
}

SinkosWindow* Open(int, int, int, int, const uint8_t*)
{
    return reinterpret_cast<SinkosWindow*>(&TheWindow);
}

void Resize(SinkosWindow*, int, int) {}

void Size(SinkosWindow*, int* width, int* height)
{
    *width = 640;
    *height = 480;
}

void Present(SinkosWindow*, const uint8_t*, int, int) {}

int WaitEvent(SinkosWindow*, int)
{
    return SinkosWindowKey;
}

void Close(SinkosWindow*) {}

int EventFd(SinkosWindow*)
{
    return -1;
}

constexpr SinkosWindowApi Api = {
    FAKE_MODULE_VERSION, Connect, UsableArea, Open, Resize, Size, Present,
    WaitEvent,           Close,   EventFd};

}  // namespace

extern "C" __attribute__((visibility("default"))) const SinkosWindowApi* SinkosWindowModule()
{
    return &Api;
}
