// The clear sequence where terminfo's library cannot be had. (Where it can,
// the program's runs on a pseudo-terminal check the sequences, in
// tests/e2e/text_phase_test.cpp.)

#include "platform/runtime/clear_sequence.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Answered as for a terminal whose entry is missing, and quietly: the
// loader's words never reach the terminal.
TEST(ClearSequence, IsTheAnsiOneWhenTerminfoDoesNotLoad)
{
    struct Case {
        const char* what;
        const char* library;
    };
    const Case cases[] = {
        {"no such library", "libsinkos-no-such-terminfo.so.6"},
        {"a library without terminfo's functions", "libc.so.6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        EXPECT_EQ(LookUpClearSequence("vt52", c.library), "\x1b[H\x1b[2J");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

}  // namespace
