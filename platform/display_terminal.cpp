// Placeholder until this file is written: every operation aborts.

#include <cstdio>
#include <cstdlib>

#include "platform/device.h"

TerminalGraphics ProbeTerminal()
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    std::abort();
}

std::unique_ptr<Display> OpenTerminalDisplay(const Mode&, std::string_view)
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    std::abort();
}
