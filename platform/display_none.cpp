// Placeholder until this file is written: every operation aborts.

#include <cstdio>
#include <cstdlib>

#include "platform/device.h"

std::unique_ptr<Display> OpenNoDisplay()
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    std::abort();
}
