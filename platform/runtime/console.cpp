// The console: text out on standard output, the reply in from standard input,
// clearing the screen, and the key test.
//
// The reply is read without going past the end of its line, so that whatever
// follows stays for the next reader of the same input (`(sinkos; cat) < file`
// shows every line after the reply):
// - a terminal hands over one line at a time: the edited line (below), or
//   with the terminal's own editing one line per read;
// - a regular file is read in blocks, and the unused rest is given back with
//   lseek after every read operation, so the offset is right on every exit;
// - a pipe is looked at before it is read: tee(2) copies what waits in it to
//   a pipe of our own without taking it, and after every read operation just
//   the bytes used are taken from standard input;
// - anything else (a socket, a device) is read one byte at a time; the byte
//   that ends a number is taken from it too, as it cannot be put back (at a
//   good reply's end that byte is the line end, which is the reply's own).
// The end of input, EIO (the terminal is gone) and EBADF (no standard input)
// all read as the end of input.
//
// A reply typed at a terminal that does its own line editing (canonical
// mode) is edited by the program instead (platform/runtime/line_editor.h):
// from before the prompt until the reply is read the terminal is in raw
// mode, without echo and line editing but with its signal keys, read one
// byte at a time so that nothing after the reply's line is taken, and then
// put back with TCSANOW, never flushing, so typed-ahead keys stay for the
// shell. The key wait changes the settings again, and
// terminal::RestoreTerminal puts them back on every way out.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/numeric/reader.h"
#include "platform/runtime/device_hooks.h"
#include "platform/runtime/io.h"
#include "platform/runtime/line_editor.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/tty.h"

// terminfo, last: it defines macros with common names.
#include <curses.h>
#include <term.h>

namespace {

enum class InputKind {
    Terminal,  // Line by line from the terminal driver.
    File,      // Seekable: read ahead, then give back.
    Pipe,      // Looked at with tee, then only the used bytes taken.
    Stream,    // None of these: one byte per read.
};

InputKind KindOf(int fd)
{
    struct stat status;
    if (fstat(fd, &status) != 0) return InputKind::Stream;  // EBADF reads as the end at once.
    if (isatty(fd)) return InputKind::Terminal;
    if (S_ISREG(status.st_mode) && lseek(fd, 0, SEEK_CUR) >= 0) return InputKind::File;
    if (S_ISFIFO(status.st_mode)) return InputKind::Pipe;
    return InputKind::Stream;
}

// Our own pipe that tee copies standard input's waiting bytes into.
class PeekPipe {
  public:
    PeekPipe()
    {
        if (pipe2(ends_, O_CLOEXEC) != 0) ends_[0] = ends_[1] = -1;
    }
    ~PeekPipe()
    {
        for (int end : ends_) {
            if (end >= 0) close(end);
        }
    }
    PeekPipe(const PeekPipe&) = delete;
    PeekPipe& operator=(const PeekPipe&) = delete;

    bool Open() const { return ends_[0] >= 0; }
    // Copies up to `size` bytes waiting in pipe `fd` into `buffer`, leaving
    // them in `fd`. 0 at the end of input, -1 with errno on failure.
    ssize_t Look(int fd, char* buffer, size_t size)
    {
        const ssize_t copied = tee(fd, ends_[1], size, 0);
        if (copied <= 0) return copied;
        size_t have = 0;
        while (have < static_cast<size_t>(copied)) {
            const ssize_t got = read(ends_[0], buffer + have, static_cast<size_t>(copied) - have);
            if (got <= 0 && errno != EINTR) return -1;
            if (got > 0) have += static_cast<size_t>(got);
        }
        return copied;
    }

  private:
    int ends_[2];
};

// The terminal on standard input while the reply is typed at it.
class ReplyTerminal {
  public:
    // Takes `fd` over when it is a terminal doing its own line editing and
    // the program is in its foreground; false otherwise (it is read as it is).
    bool Enter(int fd)
    {
        termios settings;
        if (tcgetattr(fd, &settings) != 0 || !(settings.c_lflag & ICANON)) return false;
        if (tcgetpgrp(fd) != getpgrp()) return false;
        fd_ = fd;
        echo_ = (settings.c_lflag & ECHO) != 0;
        saved_ = settings;
        raw_ = terminal::WithKeyMode(settings, terminal::KeyMode::Editing);
        // The echo goes to the terminal, wherever standard output goes.
        if ((fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY)
            echo_fd_ = UniqueFd(open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC));
        terminal::SaveSettings(fd);
        tcsetattr(fd, TCSANOW, &raw_);
        return true;
    }

    bool Active() const { return fd_ >= 0; }

    // One edited line into `buffer` (at least LineEditor::MaxLine + 1 bytes),
    // with its line end unless Ctrl+D handed it over; its length, or 0 at the
    // end of input.
    size_t ReadLine(char* buffer)
    {
        LineEditor editor;
        std::string echo;
        for (;;) {
            TakeBackAfterStop();
            pollfd fds[2] = {{fd_, POLLIN, 0}, {terminal::WakeFd(), POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return 0;
            }
            if (fds[1].revents & POLLIN) terminal::DrainWakeFd();
            if (fds[0].revents == 0) continue;
            char byte;
            const ssize_t got = read(fd_, &byte, 1);
            if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            if (got <= 0) return 0;  // Hung up (EIO) or gone.
            echo.clear();
            const LineEditor::State state = editor.Feed(byte, &echo);
            if (echo_ && !echo.empty())
                WriteAll(echo_fd_ ? echo_fd_.Get() : fd_, echo, WhenFull::Wait);
            if (state == LineEditor::State::Editing) continue;
            if (state == LineEditor::State::EndOfInput) return 0;
            const std::string& line = editor.Line();
            line.copy(buffer, line.size());
            if (state == LineEditor::State::Handed) return line.size();
            buffer[line.size()] = '\n';
            return line.size() + 1;
        }
    }

    // The reply is in: the settings as they were.
    void Leave()
    {
        if (!Active()) return;
        tcsetattr(fd_, TCSANOW, &saved_);
        terminal::ForgetSettings(fd_);
        fd_ = -1;
    }

  private:
    // A stop put the settings back for the shell; raw mode again after it.
    void TakeBackAfterStop()
    {
        termios now;
        if (tcgetattr(fd_, &now) == 0 && (now.c_lflag & ICANON)) tcsetattr(fd_, TCSANOW, &raw_);
    }

    int fd_ = -1;
    bool echo_ = false;  // The terminal echoed typed keys itself.
    termios saved_{}, raw_{};
    UniqueFd echo_fd_;  // When standard input is open for reading only.
};

// Standard input as the reader's byte source.
class InputSource : public ByteSource {
  public:
    explicit InputSource(int fd) : fd_(fd), kind_(KindOf(fd)) {}

    // Edits the reply here when it is typed at a terminal.
    void StartEditing()
    {
        if (kind_ == InputKind::Terminal) reply_terminal_.Enter(fd_);
    }
    void StopEditing() { reply_terminal_.Leave(); }

    int Peek() override
    {
        if (position_ == length_ && !Fill()) return -1;
        return static_cast<unsigned char>(buffer_[position_]);
    }
    void Next() override
    {
        if (position_ < length_) ++position_;
    }

    // Hands bytes read ahead from a file back to it; takes from a pipe the
    // bytes used of those looked at, and no more.
    void GiveBack()
    {
        if (kind_ == InputKind::Pipe) {
            Take(position_);
            position_ = length_ = 0;
            return;
        }
        if (kind_ != InputKind::File || position_ == length_) return;
        lseek(fd_, -static_cast<off_t>(length_ - position_), SEEK_CUR);
        position_ = length_ = 0;
    }

    InputKind Kind() const { return kind_; }
    bool HoldsBytes() const { return position_ < length_; }

  private:
    // Reads and drops `count` bytes that were looked at in the pipe.
    void Take(size_t count)
    {
        char scratch[sizeof buffer_];
        while (count > 0) {
            const ssize_t got = read(fd_, scratch, count);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return;
            count -= static_cast<size_t>(got);
        }
    }

    // The next bytes of a pipe, still in it; false where tee cannot be used.
    bool LookIntoPipe(ssize_t* got)
    {
        Take(length_);  // All of the previous look was used.
        position_ = length_ = 0;
        if (!peek_) peek_.emplace();
        if (!peek_->Open()) return false;
        for (;;) {
            *got = peek_->Look(fd_, buffer_, sizeof buffer_);
            if (*got >= 0 || errno == EINTR) {
                if (*got >= 0) return true;
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd wait{fd_, POLLIN, 0};
                if (poll(&wait, 1, -1) >= 0 || errno == EINTR) continue;
            }
            return errno != EINVAL && errno != ENOSYS;
        }
    }

    bool Fill()
    {
        if (ended_) return false;
        if (kind_ == InputKind::Pipe) {
            ssize_t got = -1;
            if (LookIntoPipe(&got)) {
                if (got > 0) {
                    length_ = static_cast<size_t>(got);
                    return true;
                }
                ended_ = true;
                return false;
            }
            kind_ = InputKind::Stream;  // Not a pipe tee can read after all.
        }
        if (reply_terminal_.Active()) {
            position_ = 0;
            length_ = reply_terminal_.ReadLine(buffer_);
            if (length_ > 0) return true;
            ended_ = true;
            return false;
        }
        const size_t wanted = kind_ == InputKind::Stream ? 1 : sizeof buffer_;
        for (;;) {
            const ssize_t got = read(fd_, buffer_, wanted);
            if (got > 0) {
                position_ = 0;
                length_ = static_cast<size_t>(got);
                return true;
            }
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // Standard input was left non-blocking by whoever passed it
                // on: wait for it as a blocking read would.
                pollfd wait{fd_, POLLIN, 0};
                if (poll(&wait, 1, -1) >= 0 || errno == EINTR) continue;
            }
            ended_ = true;
            return false;
        }
    }

    int fd_;
    InputKind kind_;
    std::optional<PeekPipe> peek_;
    ReplyTerminal reply_terminal_;
    char buffer_[4096];
    static_assert(sizeof buffer_ > LineEditor::MaxLine, "an edited line and its end fit");
    size_t position_ = 0;
    size_t length_ = 0;
    bool ended_ = false;
};

// A closed standard stream gets /dev/null, so that no file the program opens
// later (the wake pipe, a driver file) is taken for the console.
int KeepStandardStreamsOpen()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
    return STDIN_FILENO;
}

// Standard output set aside first when it carries the picture alone.
int SetStandardStreams()
{
    PictureOutputFd();
    return KeepStandardStreamsOpen();
}

class Console {
  public:
    Console() : input_(SetStandardStreams())
    {
        terminal::InstallSignalHandlers();
        terminal::SetPhase(terminal::Phase::Text);
        // Before the prompt is written, so that no key typed after it is
        // echoed by the terminal and then again by the editor.
        input_.StartEditing();
    }

    InputSource& Input() { return input_; }
    bool& InputErrorPending() { return input_error_pending_; }

    // The terminal settings the key wait needs: no line editing, no echo,
    // and the break key and Ctrl+Z arrive as keys.
    void EnterKeyMode()
    {
        termios now;
        if (tcgetattr(STDIN_FILENO, &now) != 0) return;
        const termios keys = terminal::WithKeyMode(now, terminal::KeyMode::Waiting);
        // Checked on every wait: after a stop and continue the settings were
        // put back for the shell and must be changed again.
        if (keys.c_lflag == now.c_lflag && keys.c_cc[VMIN] == now.c_cc[VMIN] &&
            keys.c_cc[VTIME] == now.c_cc[VTIME])
            return;
        terminal::SaveSettings(STDIN_FILENO);
        tcsetattr(STDIN_FILENO, TCSANOW, &keys);
    }

    // The terminal's "clear" capability for TERM, looked up once: the ANSI
    // sequence when terminfo has no entry for TERM, empty when the entry has
    // no such capability or TERM is unset or "dumb".
    const std::string& ClearSequence()
    {
        if (!clear_sequence_) clear_sequence_ = LookUpClear();
        return *clear_sequence_;
    }

  private:
    // The capability without its padding ("$<50>", "$<2*/>"): delays for
    // hardware terminals, which tputs sends as NUL bytes and no terminal
    // emulator needs.
    static std::string WithoutPadding(std::string_view capability)
    {
        std::string bytes;
        for (size_t i = 0; i < capability.size(); ++i) {
            if (capability.substr(i, 2) == "$<") {
                const size_t end = capability.find('>', i);
                if (end != std::string_view::npos) {
                    i = end;
                    continue;
                }
            }
            bytes += capability[i];
        }
        return bytes;
    }

    static std::string LookUpClear()
    {
        const std::string name(Environment("TERM"));
        if (name.empty() || name == "dumb") return {};
        int error = 0;
        // With an error pointer setupterm reports a missing entry instead of
        // printing and exiting. A terminal whose entry is not installed here
        // is still almost surely an ANSI one.
        if (setupterm(name.c_str(), STDOUT_FILENO, &error) != OK) return "\x1b[H\x1b[2J";
        char* capability = tigetstr(const_cast<char*>("clear"));
        if (!capability || capability == reinterpret_cast<char*>(-1)) return {};
        return WithoutPadding(capability);
    }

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

int PictureOutputFd()
{
    static const int kept = []() -> int {
        if (Environment("SINKOS_SNAPSHOT") != "-") return -1;
        const int picture = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        if (picture < 0) return -1;
        int replacement = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (replacement < 0) replacement = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (replacement >= 0 && replacement != STDOUT_FILENO) {
            dup2(replacement, STDOUT_FILENO);
            close(replacement);
        }
        return picture;
    }();
    return kept;
}

void WriteText(std::string_view text)
{
    TheConsole();  // SIGPIPE is ignored from here on: a closed output fails the write.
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
    const std::optional<SixByteReal> stored = TryStore(*value);
    if (!stored) RunError(205, where);
    target = *stored;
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
    terminal::SetPhase(terminal::Phase::Graphics);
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
    terminal::SetPhase(terminal::Phase::Graphics);
    if (const DeviceHooks& device = CurrentDeviceHooks(); device.key_waiting) {
        if (const std::optional<bool> key = device.key_waiting(KeyCheckMs)) return *key;
    }
    return ConsoleKeyWaiting(KeyCheckMs);
}

namespace {
DeviceHooks Hooks;
}  // namespace

void SetDeviceHooks(const DeviceHooks& hooks)
{
    Hooks = hooks;
}

const DeviceHooks& CurrentDeviceHooks()
{
    return Hooks;
}

bool ConsoleKeyWaiting(int timeout_ms)
{
    Console& console = TheConsole();
    InputSource& input = console.Input();
    if (input.HoldsBytes()) return true;  // Read ahead from a terminal but not yet used.
    const bool is_terminal = input.Kind() == InputKind::Terminal;
    if (is_terminal) {
        console.EnterKeyMode();
    } else if (input.Kind() == InputKind::File) {
        return true;  // A file is always ready: its end ends the wait too.
    }

    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {terminal::WakeFd(), POLLIN, 0}};
    const int ready = poll(fds, 2, timeout_ms);
    if (ready < 0) {
        // A signal: the caller looks at what it changed.
        terminal::DrainWakeFd();
        return false;
    }
    // Without a terminal, waiting data is a key and the end of input (or a
    // closed standard input) ends the wait, as no key can come any more. A
    // terminal that hangs up ends it for the same reason.
    if (fds[0].revents != 0) return true;
    if (fds[1].revents != 0) terminal::DrainWakeFd();
    return false;
}
