// The console's port on this machine: text out on standard output, the reply
// in from standard input (input_source.h says how each kind of input is
// read; reply_terminal.h how a terminal is read key by key), TERM's clear
// sequence, and the key wait.
//
// The terminal's settings change twice: the reply's keys take the terminal
// from before the prompt until the reply is read (reply_terminal.h), and the
// key wait changes them again. tty::RestoreTerminal puts them back on every
// way out.

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/runtime/clear_sequence.h"
#include "platform/runtime/console.h"
#include "platform/runtime/input_source.h"
#include "platform/runtime/io.h"
#include "platform/runtime/reply_terminal.h"
#include "platform/runtime/standard_streams.h"
#include "platform/runtime/tty.h"

namespace {

// Standard input, once the standard streams are safe to use.
int StandardInput()
{
    SetStandardStreams();
    return STDIN_FILENO;
}

class TerminalConsole : public ConsolePort {
  public:
    TerminalConsole() : input_(StandardInput())
    {
        tty::IgnoreWriteSignals();
        // The break key typed while the reply is read prints "^C" and ends
        // with 255, whatever the standard streams are, wherever a terminal
        // can send it. Without one the handlers wait until something is
        // changed that a signal must put back.
        if (tty::HasControllingTerminal()) tty::InstallSignalHandlers();
        tty::SetPhase(tty::Phase::Text);
    }

    // Before the prompt is written, so that no key typed after it is echoed
    // by the terminal and then again by the console.
    Reply StartReply() override
    {
        if (input_.Kind() != InputKind::Terminal || !keys_.Enter(STDIN_FILENO))
            return Reply::AsItStands;
        return isatty(STDOUT_FILENO) ? Reply::EditedOnOutput : Reply::Edited;
    }

    void EndReply() override
    {
        keys_.Leave();
        // The reply is in: the break key no longer means "stop typing".
        tty::SetPhase(tty::Phase::Graphics);
    }

    void Write(std::string_view text) override
    {
        // SIGPIPE is ignored: a full output is waited out; on EPIPE, ENOSPC,
        // EBADF, ... the text is lost and the run goes on.
        WriteAll(STDOUT_FILENO, text, WhenFull::Wait);
    }

    // Piped output holds only the program's own text.
    std::string_view ClearSequence() override
    {
        if (!isatty(STDOUT_FILENO)) return {};
        if (!clear_sequence_) clear_sequence_ = LookUpClearSequence(Environment("TERM"));
        return *clear_sequence_;
    }

    size_t Read(char* buffer, size_t size) override { return input_.Read(buffer, size); }
    bool GiveBack(size_t used, size_t unused) override { return input_.GiveBack(used, unused); }

    Key NextKey(int timeout_ms) override { return keys_.NextKey(timeout_ms); }
    void Echo(std::string_view echo) override { keys_.Echo(echo); }
    int Columns() override { return keys_.Columns(); }
    int BreakKey() const override { return -1; }  // VINTR signals it (tty.h).

    bool KeyWaiting(int timeout_ms, SuspendKey suspend) override
    {
        if (input_.Kind() == InputKind::Terminal) {
            EnterKeyMode(suspend);
        } else if (input_.Kind() == InputKind::File) {
            return true;  // A file is always ready: its end ends the wait too.
        }
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {tty::WakeFd(), POLLIN, 0}};
        const int ready = poll(fds, 2, timeout_ms);
        if (ready < 0) {
            // A signal: the caller looks at what it changed.
            tty::DrainWakeFd();
            return false;
        }
        // Without a terminal, waiting data is a key and the end of input (or
        // a closed standard input) ends the wait, as no key can come any
        // more. A terminal that hangs up ends it for the same reason.
        if (fds[0].revents != 0) return true;
        if (fds[1].revents != 0) tty::DrainWakeFd();
        return false;
    }

  private:
    // The terminal settings the key wait needs: no line editing, no echo,
    // and the break key arrives as a key; so does Ctrl+Z unless it suspends.
    static void EnterKeyMode(SuspendKey suspend)
    {
        termios now;
        if (tcgetattr(STDIN_FILENO, &now) != 0) return;
        const termios keys = tty::WithKeyMode(
            now, suspend == SuspendKey::Suspends ? tty::KeyMode::Picture : tty::KeyMode::Waiting);
        // Checked on every wait: after a stop and continue the settings were
        // put back for the shell and must be changed again.
        if (keys.c_lflag == now.c_lflag && keys.c_cc[VMIN] == now.c_cc[VMIN] &&
            keys.c_cc[VTIME] == now.c_cc[VTIME])
            return;
        tty::SaveSettings(STDIN_FILENO);
        tcsetattr(STDIN_FILENO, TCSANOW, &keys);
    }

    InputSource input_;
    ReplyTerminal keys_;
    std::optional<std::string> clear_sequence_;
};

}  // namespace

ConsolePort& PlatformConsolePort()
{
    static TerminalConsole port;
    return port;
}
