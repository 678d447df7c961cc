// Placeholder until this file is written: every operation aborts.

#include <cstdio>
#include <cstdlib>

#include "platform/runtime.h"

// Each function prints its own name to stderr through __func__ and ends the process whatever its
// operands are, so neither a result nor a range failure reaches the caller.
int16_t CheckedAdd(int16_t, int16_t, Site)
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    std::abort();
}

int16_t CheckedSub(int16_t, int16_t, Site)
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    std::abort();
}

int32_t CheckedSub32(int32_t, int32_t, Site)
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    std::abort();
}

int16_t CheckedRange16(int32_t, Site)
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    std::abort();
}
