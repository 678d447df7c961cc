// Placeholder until this file is written: every operation aborts.

#include <cstdio>
#include <cstdlib>

#include "platform/runtime.h"
#include "platform/device.h"

// Any call names itself on stderr and ends the process, without looking at its arguments or
// touching the console's input.
void WriteText(std::string_view)
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    std::abort();
}

// The referenced real is never written, as the process ends first.
void ReadReal(SixByteReal&, Site)
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    std::abort();
}

void ReadLineEnd()
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    std::abort();
}

void CheckInput(Site)
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    std::abort();
}

void ClearScreen()
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    std::abort();
}

bool KeyPressed()
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    // std::abort is [[noreturn]], so a bool function needs no return statement after it.
    std::abort();
}

bool ConsoleKeyWaiting(int)
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    std::abort();
}
