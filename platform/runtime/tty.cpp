// The terminal's safety net: saved settings, the leave sequence, the signal
// handlers and the self-pipe that wakes a key wait.
//
// Everything a handler touches lives in static storage and is published with
// a signal fence before the flag that makes it visible, so a handler that
// runs between two statements sees either the old state or the whole new one.
// Handlers call only async-signal-safe functions: write, read, tcgetattr,
// tcsetattr, sigaction, sigprocmask, raise, _exit.
//
// Outside facts relied on:
// - A SIGINT the terminal sends for its VINTR key carries si_code SI_KERNEL;
//   kill(2) gives SI_USER, sigqueue SI_QUEUE, tgkill SI_TKILL.
// - The kernel echoes the VINTR key itself when the terminal has ECHO set, as
//   "^C" when ECHOCTL is also set (and as the raw byte otherwise).
// - tcsetattr from a background process raises SIGTTOU unless it is blocked.

#include "platform/runtime/tty.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/runtime/io.h"

namespace {

struct SavedSettings {
    std::atomic<bool> used{false};
    int fd = -1;
    termios settings{};
};

constexpr int MaxSaved = 2;
constexpr size_t MaxLeaveSequence = 256;

// A lock-free atomic is as safe in a handler as a volatile sig_atomic_t and
// also lets the main line read and clear a flag in one step.
using Flag = std::atomic<int>;
static_assert(Flag::is_always_lock_free);

SavedSettings Saved[MaxSaved];
char LeaveBytes[MaxLeaveSequence];
char RemovePath[4096];  // NUL-terminated while RemoveSet is 1.
std::atomic<int> RemoveSet{0};
std::atomic<size_t> LeaveLength{0};
int LeaveFd = -1;

Flag CurrentPhase{static_cast<int>(tty::Phase::Text)};
Flag Resized{0};
Flag Continued{0};
Flag Installed{0};
int WakePipe[2] = {-1, -1};

// Every signal whose default action ends the process, but SIGKILL and
// SIGXFSZ (ignored: a write past the file size limit fails with EFBIG) and
// SIGPIPE (ignored: a closed output fails the write). The real-time signals
// end it too; they are added at run time, as SIGRTMIN is no constant.
constexpr int EndSignals[] = {
    SIGINT,
    SIGTERM,
    SIGHUP,
    SIGQUIT,
    SIGUSR1,
    SIGUSR2,
    SIGALRM,
    SIGVTALRM,
    SIGPROF,
    SIGXCPU,
    SIGPOLL,
    SIGSYS,
    SIGTRAP,
    SIGPWR,
    SIGSTKFLT,
    // Raised by the program itself (a fault, abort): the terminal still
    // comes back before the process dies of it.
    SIGSEGV,
    SIGBUS,
    SIGFPE,
    SIGILL,
    SIGABRT,
};
constexpr int OtherHandledSignals[] = {SIGTSTP, SIGCONT, SIGWINCH};

// What handled each fault signal before ours: the default action, or a
// sanitizer's handler that reports the fault.
struct sigaction FaultHandlerBefore[NSIG];

bool IsFault(int signal_number)
{
    return signal_number == SIGSEGV || signal_number == SIGBUS || signal_number == SIGFPE ||
           signal_number == SIGILL;
}

void Wake()
{
    if (WakePipe[1] < 0) return;
    const char byte = 1;
    // A full pipe already wakes the waiter; the byte may be dropped.
    [[maybe_unused]] const ssize_t ignored = write(WakePipe[1], &byte, 1);
}

void MakeWakePipe()
{
    if (WakePipe[0] >= 0) return;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
    // Never on a closed standard stream's number, where it would pass for it.
    for (int& end : ends) {
        if (end > STDERR_FILENO) continue;
        const int moved = fcntl(end, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        if (moved < 0) continue;
        close(end);
        end = moved;
    }
    WakePipe[1] = ends[1];
    std::atomic_signal_fence(std::memory_order_seq_cst);
    WakePipe[0] = ends[0];
}

// The signals blocked while a handler runs: every one handled, so that no
// handler runs inside another and a second signal waits until the first has
// restored the terminal (and, for most, ended the process). Made once, when
// the handlers are installed.
sigset_t HandlerMask;

void MakeHandlerMask()
{
    sigemptyset(&HandlerMask);
    for (int other : EndSignals) sigaddset(&HandlerMask, other);
    for (int other : OtherHandledSignals) sigaddset(&HandlerMask, other);
    for (int other = SIGRTMIN; other <= SIGRTMAX; ++other) sigaddset(&HandlerMask, other);
}

void Install(int signal_number, void (*handler)(int, siginfo_t*, void*))
{
    struct sigaction action {};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    action.sa_mask = HandlerMask;
    sigaction(signal_number, &action,
              IsFault(signal_number) ? &FaultHandlerBefore[signal_number] : nullptr);
}

void Unblock(int signal_number)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// Takes the signal's default action now: the process dies of it (or, for
// SIGTSTP, stops until continued).
void RaiseDefault(int signal_number)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
    raise(signal_number);
    Unblock(signal_number);
}

// True when the terminal on standard output prints the break key as "^C"
// itself.
bool TerminalEchoesBreak()
{
    termios now;
    if (tcgetattr(STDOUT_FILENO, &now) != 0) return false;
    return (now.c_lflag & ECHO) && (now.c_lflag & ECHOCTL);
}

void OnStopSignal(int signal_number, siginfo_t* info, void*);

void OnEndSignal(int signal_number, siginfo_t* info, void*)
{
    const int saved_errno = errno;
    const bool break_key = signal_number == SIGINT && info && info->si_code == SI_KERNEL;
    if (break_key && CurrentPhase.load() == static_cast<int>(tty::Phase::Text)) {
        // The break key while the reply is typed: "^C", a line end, status 255.
        if (TerminalEchoesBreak())
            WriteAll(STDOUT_FILENO, "\n", WhenFull::GiveUp);
        else
            WriteAll(STDOUT_FILENO, "^C\n", WhenFull::GiveUp);
        tty::RestoreTerminal();
        _exit(255);
    }
    tty::RestoreTerminal();
    if (RemoveSet.load()) unlink(RemovePath);
    if (IsFault(signal_number) && info && info->si_code > 0) {
        // Raised by the processor, not sent: the instruction faults again on
        // return, into the handler there was before (the default's death and
        // core, or a sanitizer's report).
        sigaction(signal_number, &FaultHandlerBefore[signal_number], nullptr);
        errno = saved_errno;
        return;
    }
    RaiseDefault(signal_number);
    errno = saved_errno;  // Only reached if the default action did not end the process.
}

void OnStopSignal(int signal_number, siginfo_t*, void*)
{
    const int saved_errno = errno;
    tty::RestoreTerminal();
    RaiseDefault(signal_number);  // Stops here until SIGCONT.
    Install(signal_number, OnStopSignal);
    // The terminal was put back for the shell either way: in an orphaned
    // process group the kernel drops the stop and no SIGCONT follows, so
    // coming back here is what says the screen must be entered again.
    Continued.store(1);
    Wake();
    errno = saved_errno;
}

void OnContinue(int, siginfo_t*, void*)
{
    const int saved_errno = errno;
    Continued.store(1);
    Wake();
    errno = saved_errno;
}

void OnResize(int, siginfo_t*, void*)
{
    const int saved_errno = errno;
    Resized.store(1);
    Wake();
    errno = saved_errno;
}

}  // namespace

void tty::InstallSignalHandlers()
{
    if (Installed.exchange(1)) return;
    MakeWakePipe();
    MakeHandlerMask();
    for (int signal_number : EndSignals) Install(signal_number, OnEndSignal);
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
        Install(signal_number, OnEndSignal);
    Install(SIGTSTP, OnStopSignal);
    Install(SIGCONT, OnContinue);
    Install(SIGWINCH, OnResize);
}

void tty::IgnoreWriteSignals()
{
    static const bool ignored = [] {
        signal(SIGPIPE, SIG_IGN);
        signal(SIGXFSZ, SIG_IGN);
        return true;
    }();
    static_cast<void>(ignored);
}

bool tty::HasControllingTerminal()
{
    const int fd = open("/dev/tty", O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;  // ENXIO: none.
    close(fd);
    return true;
}

tty::SignalsHeld::SignalsHeld()
{
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &previous_);
}

tty::SignalsHeld::~SignalsHeld()
{
    sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

termios tty::WithKeyMode(const termios& from, KeyMode mode)
{
    termios to = from;
    tcflag_t off = ICANON | ECHO;
    if (mode == KeyMode::Editing) off |= IEXTEN;
    if (mode == KeyMode::Waiting) off |= ISIG;
    to.c_lflag &= ~off;
    if (mode == KeyMode::Picture) {
        to.c_lflag |= NOFLSH;
        to.c_cc[VINTR] = _POSIX_VDISABLE;
        to.c_cc[VQUIT] = _POSIX_VDISABLE;
    }
    const bool blocking = mode == KeyMode::Editing || mode == KeyMode::Waiting;
    to.c_cc[VMIN] = blocking ? 1 : 0;
    to.c_cc[VTIME] = 0;
    return to;
}

void tty::SetPhase(Phase phase)
{
    CurrentPhase.store(static_cast<int>(phase));
}

void tty::SaveSettings(int fd)
{
    InstallSignalHandlers();
    for (SavedSettings& saved : Saved) {
        if (saved.used.load() && saved.fd == fd) return;  // The first settings win.
    }
    for (SavedSettings& saved : Saved) {
        if (saved.used.load()) continue;
        termios now;
        if (tcgetattr(fd, &now) != 0) return;
        saved.fd = fd;
        saved.settings = now;
        saved.used.store(true);
        return;
    }
}

void tty::ForgetSettings(int fd)
{
    for (SavedSettings& saved : Saved) {
        if (saved.used.load() && saved.fd == fd) saved.used.store(false);
    }
}

void tty::SetRemoveOnDeath(std::string_view path)
{
    InstallSignalHandlers();
    RemoveSet.store(0);
    if (path.empty() || path.size() >= sizeof RemovePath) return;
    std::memcpy(RemovePath, path.data(), path.size());
    RemovePath[path.size()] = '\0';
    RemoveSet.store(1);
}

void tty::ClearRemoveOnDeath()
{
    RemoveSet.store(0);
}

void tty::SetLeaveSequence(int fd, std::string_view bytes)
{
    InstallSignalHandlers();
    LeaveLength.store(0);
    const size_t length = bytes.size() < MaxLeaveSequence ? bytes.size() : MaxLeaveSequence;
    std::memcpy(LeaveBytes, bytes.data(), length);
    LeaveFd = fd;
    LeaveLength.store(length);
}

void tty::ClearLeaveSequence()
{
    LeaveLength.store(0);
}

void tty::RestoreTerminal()
{
    const size_t length = LeaveLength.load();
    bool any_saved = false;
    for (const SavedSettings& saved : Saved) any_saved = any_saved || saved.used.load();
    if (length == 0 && !any_saved) return;  // Nothing was changed: no mask to move either.

    const int saved_errno = errno;
    // A background process may put back what it changed without being
    // stopped for it.
    sigset_t block, previous;
    sigemptyset(&block);
    sigaddset(&block, SIGTTOU);
    sigprocmask(SIG_BLOCK, &block, &previous);

    // From a signal handler too: a full terminal must not hold the program.
    if (length > 0) WriteAll(LeaveFd, std::string_view(LeaveBytes, length), WhenFull::GiveUp);
    // TCSANOW and no flush: keys typed ahead stay for the shell.
    for (SavedSettings& saved : Saved) {
        if (saved.used.load()) tcsetattr(saved.fd, TCSANOW, &saved.settings);
    }

    sigprocmask(SIG_SETMASK, &previous, nullptr);
    errno = saved_errno;
}

bool tty::TakeResized()
{
    return Resized.exchange(0) != 0;
}

bool tty::TakeContinued()
{
    return Continued.exchange(0) != 0;
}

int tty::WakeFd()
{
    return WakePipe[0];
}

void tty::DrainWakeFd()
{
    if (WakePipe[0] < 0) return;
    char bytes[64];
    while (read(WakePipe[0], bytes, sizeof bytes) > 0) {
    }
}
