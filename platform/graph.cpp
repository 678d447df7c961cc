// Placeholder until this file is written: every operation aborts.

#include <cstdio>
#include <cstdlib>

#include "platform/graph.h"
#include "platform/device.h"

// Every entry point, from opening graphics to closing it, prints its own name to stderr and ends
// the process, so no graphics state is kept between calls and their order makes no difference.
void InitGraph(int16_t&, int16_t&, std::string_view)
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    // The two int16_t references still hold the caller's values here.
    std::abort();
}

int16_t GraphResult()
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    std::abort();
}

int16_t GetMaxX()
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    std::abort();
}

int16_t GetMaxY()
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    std::abort();
}

void Line(int16_t, int16_t, int16_t, int16_t)
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    std::abort();
}

void MoveTo(int16_t, int16_t)
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    std::abort();
}

void LineTo(int16_t, int16_t)
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    std::abort();
}

void PutPixel(int16_t, int16_t, int16_t)
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    std::abort();
}

void CloseGraph()
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    std::abort();
}

// Neither a bool nor nullopt comes back, so the caller never reaches a choice between display and
// console keys.
std::optional<bool> DisplayKeyWaiting(int)
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    std::abort();
}

void CloseGraphForStop()
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    // abort runs no destructors or atexit handlers.
    std::abort();
}
