#include "platform/runtime/reply_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/runtime/line_editor.h"
#include "platform/runtime/tty.h"

bool ReplyTerminal::Enter(int fd)
{
    termios settings;
    if (tcgetattr(fd, &settings) != 0 || !(settings.c_lflag & ICANON)) return false;
    if (tcgetpgrp(fd) != getpgrp()) return false;
    fd_ = fd;
    echo_ = (settings.c_lflag & ECHO) != 0;
    saved_ = settings;
    raw_ = tty::WithKeyMode(settings, tty::KeyMode::Editing);
    // The echo goes to the terminal, wherever standard output goes.
    if ((fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY)
        echo_fd_ = UniqueFd(open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC));
    output_is_terminal_ = isatty(STDOUT_FILENO) != 0;
    tty::SaveSettings(fd);
    tcsetattr(fd, TCSANOW, &raw_);
    return true;
}

void ReplyTerminal::NoteWritten(std::string_view text)
{
    if (!Active() || !output_is_terminal_) return;
    const size_t line_end = text.rfind('\n');
    if (line_end != std::string_view::npos) {
        row_.clear();
        text.remove_prefix(line_end + 1);
    }
    // A row longer than any line is no prompt to draw again.
    if (row_.size() + text.size() > LineEditor::MaxLine)
        row_.clear();
    else
        row_ += text;
}

size_t ReplyTerminal::ReadLine(char* buffer)
{
    LineEditor editor(row_, Columns());
    std::string echo;
    for (;;) {
        TakeBackAfterStop();
        echo.clear();
        if (tty::TakeContinued()) editor.Redraw(&echo);
        if (tty::TakeResized()) editor.Resize(Columns(), &echo);
        Show(echo);
        pollfd fds[2] = {{fd_, POLLIN, 0}, {tty::WakeFd(), POLLIN, 0}};
        const int timeout = editor.InSequence() ? static_cast<int>(EscapeTime.count()) : -1;
        const int ready = poll(fds, 2, timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return 0;
        }
        if (ready == 0) {
            editor.EndSequence();  // Nothing more came: a lone Escape.
            continue;
        }
        if (fds[1].revents & POLLIN) tty::DrainWakeFd();
        if (fds[0].revents == 0) continue;
        char byte;
        const ssize_t got = read(fd_, &byte, 1);
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (got <= 0) return 0;  // Hung up (EIO) or gone.
        echo.clear();
        const LineEditor::State state = editor.Feed(byte, &echo);
        Show(echo);
        if (state == LineEditor::State::Editing) continue;
        if (state == LineEditor::State::EndOfInput) return 0;
        row_.clear();
        return editor.CopyForReader(buffer);
    }
}

void ReplyTerminal::Leave()
{
    if (!Active()) return;
    tcsetattr(fd_, TCSANOW, &saved_);
    tty::ForgetSettings(fd_);
    fd_ = -1;
}

int ReplyTerminal::Columns() const
{
    winsize size{};
    const int fd = echo_fd_ ? echo_fd_.Get() : fd_;
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

void ReplyTerminal::Show(const std::string& echo)
{
    if (echo_ && !echo.empty()) WriteAll(echo_fd_ ? echo_fd_.Get() : fd_, echo, WhenFull::Wait);
}

// A stop put the settings back for the shell; raw mode again after it.
void ReplyTerminal::TakeBackAfterStop()
{
    termios now;
    if (tcgetattr(fd_, &now) == 0 && (now.c_lflag & ICANON)) tcsetattr(fd_, TCSANOW, &raw_);
}
