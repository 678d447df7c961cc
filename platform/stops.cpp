// Placeholder until this file is written: every operation aborts.

#include <cstdio>
#include <cstdlib>

#include "platform/runtime.h"

[[noreturn]] void RunError(int, Site)
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    std::abort();
}

[[noreturn]] void Halt(int)
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    std::abort();
}
