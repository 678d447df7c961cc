// Placeholder until this file is written: every operation aborts.

#include <cstdio>
#include <cstdlib>

#include "platform/device.h"

bool WindowAvailable()
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    std::abort();
}

std::unique_ptr<Display> OpenWindowDisplay(const Mode&)
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    std::abort();
}
