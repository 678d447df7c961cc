// Bug checks that stay on in every build: a broken invariant ends the process
// at once with the failed condition and where it stands, instead of running on
// with corrupted state. Not for expected failures, which are returned.
#pragma once

#include <cstdio>
#include <cstdlib>

// The condition must hold.
#define VERIFY(condition)                                       \
    do {                                                        \
        if (!(condition)) [[unlikely]]                          \
            VerificationFailed(#condition, __FILE__, __LINE__); \
    } while (false)
// The code never comes here, for instance past a loop that always returns.
#define VERIFY_NOT_REACHED() \
    VerificationFailed("reached what cannot be reached", __FILE__, __LINE__)

// What both report before the process ends.
[[noreturn, gnu::cold]] inline void VerificationFailed(const char* what, const char* file, int line)
{
    std::fprintf(stderr, "sinkos: internal error: %s at %s:%d\n", what, file, line);
    std::abort();
}
