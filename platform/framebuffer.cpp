// Placeholder until this file is written: every operation aborts.

#include <cstdio>
#include <cstdlib>

#include "platform/device.h"

void DrawLine(Framebuffer&, int, int, int, int, int)
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    std::abort();
}

void SetPixel(Framebuffer&, int, int, int)
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    std::abort();
}
