// Placeholder until this file is written: every operation aborts.

#include <cstdio>
#include <cstdlib>

#include "platform/device.h"

std::optional<Mode> ParseDriverFile(std::string_view, std::string*)
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    std::abort();
}
