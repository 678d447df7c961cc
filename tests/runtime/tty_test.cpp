// The terminal's safety net in process, on a pseudo-terminal of the test's
// own: what RestoreTerminal puts back and writes, and what the handlers of
// the non-fatal signals leave for the key wait, and where a fault goes.

#include "platform/runtime/tty.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/support/pty.h"

namespace {

// Both ends of a fresh pseudo-terminal; the settings are the test's to play
// with.
class PseudoTerminal : public testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0) << std::strerror(errno);
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        ASSERT_EQ(tcgetattr(slave_, &start_), 0);
    }
    void TearDown() override
    {
        tty::ForgetSettings(slave_);
        tty::ClearLeaveSequence();
        close(master_);
        close(slave_);
    }

    termios Now() const
    {
        termios now{};
        tcgetattr(slave_, &now);
        return now;
    }
    // What a program in graphics would set: no line editing, no output
    // processing.
    void MakeRaw() const
    {
        termios raw = start_;
        cfmakeraw(&raw);
        ASSERT_EQ(tcsetattr(slave_, TCSANOW, &raw), 0);
    }
    // Everything written to the terminal so far, as the screen gets it.
    std::string Screen() const
    {
        std::string screen;
        char buffer[1024];
        for (;;) {
            pollfd ready{master_, POLLIN, 0};
            if (poll(&ready, 1, 50) <= 0) break;
            const ssize_t got = read(master_, buffer, sizeof buffer);
            if (got <= 0) break;
            screen.append(buffer, static_cast<size_t>(got));
        }
        return screen;
    }

    int master_ = -1;
    int slave_ = -1;
    termios start_{};
};

TEST_F(PseudoTerminal, RestorePutsBackTheFirstSettingsSaved)
{
    // Before anything is saved it touches nothing and writes nothing.
    MakeRaw();
    tty::RestoreTerminal();
    EXPECT_FALSE(support::SameSettings(Now(), start_));
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &start_), 0);

    tty::SaveSettings(slave_);
    MakeRaw();
    tty::SaveSettings(slave_);  // Later saves keep the first settings.
    tty::RestoreTerminal();
    EXPECT_TRUE(support::SameSettings(Now(), start_)) << support::DescribeSettings(Now());

    // Once forgotten (the owner put them back itself) they stay as they are.
    MakeRaw();
    tty::ForgetSettings(slave_);
    tty::RestoreTerminal();
    EXPECT_FALSE(support::SameSettings(Now(), start_));
    EXPECT_EQ(Screen(), "");
}

TEST_F(PseudoTerminal, LeaveSequenceGoesOutBeforeTheSettingsChange)
{
    tty::SaveSettings(slave_);
    MakeRaw();
    // Written while the program's raw settings still hold: the line feed
    // reaches the screen alone. After the shell's settings (ONLCR) it would
    // come out as "\r\n".
    tty::SetLeaveSequence(slave_, "\x1b[?1049l\n");
    tty::RestoreTerminal();
    EXPECT_EQ(support::Visible(Screen()), support::Visible("\x1b[?1049l\n"));
    EXPECT_TRUE(support::SameSettings(Now(), start_));

    // At most 256 bytes are kept.
    tty::SetLeaveSequence(slave_, std::string(300, 'x'));
    tty::RestoreTerminal();
    EXPECT_EQ(Screen(), std::string(256, 'x'));

    tty::ClearLeaveSequence();
    tty::RestoreTerminal();
    EXPECT_EQ(Screen(), "");
}

bool Readable(int fd)
{
    pollfd ready{fd, POLLIN, 0};
    return poll(&ready, 1, 0) == 1;
}

TEST(TerminalSignals, ResizeAndContinueSetTheirFlagAndWakeTheWait)
{
    struct Case {
        int signal_number;
        bool (*take)();
    };
    const Case cases[] = {
        {SIGWINCH, tty::TakeResized},
        {SIGCONT, tty::TakeContinued},
    };
    tty::InstallSignalHandlers();
    const int wake = tty::WakeFd();
    ASSERT_GT(wake, 2) << "the wake pipe must not sit on a standard stream";
    for (const Case& c : cases) {
        SCOPED_TRACE(strsignal(c.signal_number));
        tty::DrainWakeFd();
        tty::TakeResized();
        tty::TakeContinued();
        ASSERT_FALSE(Readable(wake));

        raise(c.signal_number);
        EXPECT_TRUE(Readable(wake));
        EXPECT_TRUE(c.take());
        EXPECT_FALSE(c.take()) << "taking a flag clears it";
        // The other flag stays clear.
        EXPECT_FALSE(c.signal_number == SIGWINCH ? tty::TakeContinued() : tty::TakeResized());
        tty::DrainWakeFd();
        EXPECT_FALSE(Readable(wake));
    }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool UnderAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool UnderAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool UnderAddressSanitizer = false;
#endif

// A fault the processor raises: the screen comes back first, then the fault
// goes on to what handled it before the program's handlers: the default
// action's death, or, in the sanitizer build, the sanitizer's report.
TEST(TerminalSignals, AFaultPutsTheScreenBackThenReachesTheHandlerBefore)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDERR_FILENO);  // The sanitizer's report is not this test's output.
        tty::InstallSignalHandlers();
        tty::SetLeaveSequence(ends[1], "left");
        *static_cast<volatile int*>(page) = 1;
        _exit(0);
    }
    close(ends[1]);
    std::string written;
    char buffer[64];
    for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;)
        written.append(buffer, static_cast<size_t>(got));
    close(ends[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    munmap(page, 4096);
    EXPECT_EQ(written, "left");
    if (UnderAddressSanitizer) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << "no sanitizer report";
    } else {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;
    }
}

}  // namespace
