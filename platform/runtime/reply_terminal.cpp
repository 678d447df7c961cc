#include "platform/runtime/reply_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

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
    tty::SaveSettings(fd);
    tcsetattr(fd, TCSANOW, &raw_);
    return true;
}

ConsolePort::Key ReplyTerminal::NextKey(int timeout_ms)
{
    using Kind = ConsolePort::Key::Kind;
    for (;;) {
        TakeBackAfterStop();
        if (tty::TakeContinued()) return {Kind::Redraw};
        if (tty::TakeResized()) return {Kind::Resized};
        pollfd fds[2] = {{fd_, POLLIN, 0}, {tty::WakeFd(), POLLIN, 0}};
        const int ready = poll(fds, 2, timeout_ms);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return {Kind::Ended};
        }
        if (ready == 0) return {Kind::TimeUp};
        if (fds[1].revents & POLLIN) tty::DrainWakeFd();
        if (fds[0].revents == 0) continue;
        char byte;
        const ssize_t got = read(fd_, &byte, 1);
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (got <= 0) return {Kind::Ended};  // Hung up (EIO) or gone.
        return {Kind::Byte, byte};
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

void ReplyTerminal::Echo(std::string_view echo)
{
    if (echo_) WriteAll(echo_fd_ ? echo_fd_.Get() : fd_, echo, WhenFull::Wait);
}

// A stop put the settings back for the shell; raw mode again after it.
void ReplyTerminal::TakeBackAfterStop()
{
    termios now;
    if (tcgetattr(fd_, &now) == 0 && (now.c_lflag & ICANON)) tcsetattr(fd_, TCSANOW, &raw_);
}
