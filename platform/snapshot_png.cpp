// Placeholder until this file is written: every operation aborts.

#include <cstdio>
#include <cstdlib>

#include "platform/device.h"

std::optional<std::string> EncodePng(const Framebuffer&, int, std::string*)
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    std::abort();
}

bool WritePngFile(const Framebuffer&, const std::string&, std::string*)
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    std::abort();
}
