// Placeholder until this file is written: every operation aborts.

#include <cstdio>
#include <cstdlib>

#include "platform/device.h"

std::string EncodeKitty(const Framebuffer&)
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    std::abort();
}

std::string EncodeIterm2(const Framebuffer&)
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    std::abort();
}
