// Placeholder until this file is written: every operation aborts.

#include <cstdio>
#include <cstdlib>

#include "platform/runtime.h"

// Each function here ends in std::abort, which never returns, so those with a result type need no
// return statement.
Extended Widen(SixByteReal)
{
    // __func__ gives the bare name, without parameters, and stderr is unbuffered, so the line is
    // out before abort ends the process.
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    std::abort();
}

SixByteReal Store(Extended, Site)
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    std::abort();
}

std::optional<SixByteReal> TryStore(Extended)
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    std::abort();
}

Extended Sine(Extended)
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    std::abort();
}

Extended Cosine(Extended)
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    std::abort();
}

int32_t RoundToInt32(Extended, Site)
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    std::abort();
}
