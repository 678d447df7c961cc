// Placeholder until this file is written: every operation aborts.

#include <cstdio>
#include <cstdlib>

#include "platform/reader.h"

std::optional<Extended> ParseNumber(std::string_view)
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    std::abort();
}

std::optional<Extended> ReadNumber(ByteSource&)
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    std::abort();
}

void SkipLine(ByteSource&)
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    std::abort();
}
