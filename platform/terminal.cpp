// Placeholder until this file is written: every operation aborts.

#include <cstdio>
#include <cstdlib>

#include "platform/terminal.h"

// Each operation writes its own unqualified name to standard error through __func__ and then
// raises SIGABRT, ignoring its arguments. None returns to its caller, which is why the bool and
// int ones need no return statement.
void terminal::InstallSignalHandlers()
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    std::abort();
}

void terminal::SetPhase(Phase)
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    std::abort();
}

void terminal::SaveSettings(int)
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    std::abort();
}

void terminal::ForgetSettings(int)
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    std::abort();
}

void terminal::SetLeaveSequence(int, std::string_view)
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    std::abort();
}

void terminal::ClearLeaveSequence()
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    std::abort();
}

// LeaveScreen calls this for both RunError and Halt before either flushes or exits, so the abort
// here ends the process ahead of the report and of the exit status they were given.
void terminal::RestoreTerminal()
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    std::abort();
}

bool terminal::TakeResized()
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    std::abort();
}

bool terminal::TakeContinued()
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    std::abort();
}

int terminal::WakeFd()
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    std::abort();
}

void terminal::DrainWakeFd()
{
    std::fprintf(stderr, "not built yet: %s\n", __func__);
    std::abort();
}
