// Bug checks that stay on in every build: a broken invariant ends the process
// at once with the failed condition and where it stands, instead of running on
// with corrupted state. Not for expected failures, which are returned.
#pragma once

#include <cstdio>
#include <cstdlib>

#define VERIFY(condition)                                                                       \
    do {                                                                                        \
        if (!(condition)) [[unlikely]] {                                                        \
            std::fprintf(stderr, "sinkos: internal error: %s at %s:%d\n", #condition, __FILE__, \
                         __LINE__);                                                             \
            std::abort();                                                                       \
        }                                                                                       \
    } while (false)
