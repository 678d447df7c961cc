// The console: text out on standard output, the reply in from standard input
// (input_source.h says how each kind of input is read), clearing the screen,
// and the key test.
//
// The terminal's settings change twice: the reply's editor takes the terminal
// from before the prompt until the reply is read (reply_terminal.h), and the
// key wait changes them again. tty::RestoreTerminal puts them back on every
// way out.

#include "platform/runtime/console.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/numeric/reader.h"
#include "platform/runtime/clear_sequence.h"
#include "platform/runtime/device_hooks.h"
#include "platform/runtime/input_source.h"
#include "platform/runtime/io.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/standard_streams.h"
#include "platform/runtime/tty.h"

namespace {

// Standard input, once the standard streams are safe to use.
int StandardInput()
{
    SetStandardStreams();
    return STDIN_FILENO;
}

class Console {
  public:
    Console() : input_(StandardInput())
    {
        tty::IgnoreWriteSignals();
        // The break key typed while the reply is read prints "^C" and ends
        // with 255, whatever the standard streams are, wherever a terminal
        // can send it. Without one the handlers wait until something is
        // changed that a signal must put back.
        if (tty::HasControllingTerminal()) tty::InstallSignalHandlers();
        tty::SetPhase(tty::Phase::Text);
        // Before the prompt is written, so that no key typed after it is
        // echoed by the terminal and then again by the editor.
        input_.StartEditing();
    }

    InputSource& Input() { return input_; }
    bool& InputErrorPending() { return input_error_pending_; }

    // The terminal settings the key wait needs: no line editing, no echo,
    // and the break key arrives as a key; so does Ctrl+Z unless it suspends.
    void EnterKeyMode(SuspendKey suspend)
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

    // TERM's clear sequence, looked up once.
    const std::string& ClearSequence()
    {
        if (!clear_sequence_) clear_sequence_ = LookUpClearSequence(Environment("TERM"));
        return *clear_sequence_;
    }

  private:
    InputSource input_;
    bool input_error_pending_ = false;
    std::optional<std::string> clear_sequence_;
};

Console& TheConsole()
{
    static Console console;
    return console;
}

}  // namespace

void WriteText(std::string_view text)
{
    // SIGPIPE is ignored from here on: a closed output fails the write.
    TheConsole().Input().NoteWritten(text);
    // A full output is waited out; on EPIPE, ENOSPC, EBADF, ... the text is
    // lost and the run goes on.
    WriteAll(STDOUT_FILENO, text, WhenFull::Wait);
}

void ReadReal(SixByteReal& target, Site where)
{
    Console& console = TheConsole();
    if (console.InputErrorPending()) return;
    const std::optional<Extended> value = ReadNumber(console.Input());
    console.Input().GiveBack();
    if (!value) {
        console.InputErrorPending() = true;
        return;
    }
    target = Store(*value, where);  // Stops with 205 beyond the stored range.
}

void ReadLineEnd()
{
    Console& console = TheConsole();
    if (console.InputErrorPending()) return;
    SkipLine(console.Input());
    console.Input().GiveBack();
}

void CheckInput(Site where)
{
    TheConsole().Input().StopEditing();
    if (TheConsole().InputErrorPending()) RunError(106, where);
    // The reply is in: the break key no longer means "stop typing".
    tty::SetPhase(tty::Phase::Graphics);
}

void ClearScreen()
{
    Console& console = TheConsole();
    // Piped output holds only the program's own text.
    if (!isatty(STDOUT_FILENO)) return;
    const std::string& sequence = console.ClearSequence();
    if (!sequence.empty()) WriteText(sequence);
}

bool KeyPressed()
{
    // A check answers as soon as a key, a signal or a display event comes, so
    // the timeout only bounds one check; a shorter one would only wake the
    // program for nothing.
    constexpr int KeyCheckMs = 250;
    TheConsole();
    tty::SetPhase(tty::Phase::Graphics);
    if (const DeviceHooks& device = CurrentDeviceHooks(); device.key_waiting)
        return device.key_waiting(KeyCheckMs);
    return ConsoleKeyWaiting(KeyCheckMs);
}

bool ConsoleKeyWaiting(int timeout_ms, SuspendKey suspend)
{
    Console& console = TheConsole();
    InputSource& input = console.Input();
    if (input.HoldsBytes()) return true;  // Read ahead from a terminal but not yet used.
    const bool is_terminal = input.Kind() == InputKind::Terminal;
    if (is_terminal) {
        console.EnterKeyMode(suspend);
    } else if (input.Kind() == InputKind::File) {
        return true;  // A file is always ready: its end ends the wait too.
    }

    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {tty::WakeFd(), POLLIN, 0}};
    const int ready = poll(fds, 2, timeout_ms);
    if (ready < 0) {
        // A signal: the caller looks at what it changed.
        tty::DrainWakeFd();
        return false;
    }
    // Without a terminal, waiting data is a key and the end of input (or a
    // closed standard input) ends the wait, as no key can come any more. A
    // terminal that hangs up ends it for the same reason.
    if (fds[0].revents != 0) return true;
    if (fds[1].revents != 0) tty::DrainWakeFd();
    return false;
}
