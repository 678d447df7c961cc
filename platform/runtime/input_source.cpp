#include "platform/runtime/input_source.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

InputKind KindOf(int fd)
{
    struct stat status;
    if (fstat(fd, &status) != 0) return InputKind::Stream;  // EBADF reads as the end at once.
    if (isatty(fd)) return InputKind::Terminal;
    // The zero seek moves nothing; it only proves that GiveBack can seek later.
    if (S_ISREG(status.st_mode) && lseek(fd, 0, SEEK_CUR) >= 0) return InputKind::File;
    if (S_ISFIFO(status.st_mode)) return InputKind::Pipe;
    return InputKind::Stream;
}

}  // namespace

PeekPipe::PeekPipe()
{
    if (pipe2(ends_, O_CLOEXEC) != 0) ends_[0] = ends_[1] = -1;
}

PeekPipe::~PeekPipe()
{
    for (int end : ends_) {
        if (end >= 0) close(end);
    }
}

ssize_t PeekPipe::Look(int fd, char* buffer, size_t size)
{
    // On a blocking pipe tee waits for data, and returns 0 once the pipe is empty with no writers.
    // What it copied must be drained from our own pipe below, or the next look would start with
    // stale bytes.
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

InputSource::InputSource(int fd) : fd_(fd), kind_(KindOf(fd)) {}

bool InputSource::GiveBack(size_t used, size_t unused)
{
    if (kind_ == InputKind::Pipe) {
        Take(used);
        looked_ = 0;
        return true;
    }
    if (kind_ != InputKind::File) return false;
    if (unused > 0) lseek(fd_, -static_cast<off_t>(unused), SEEK_CUR);
    return true;
}

// Reads and drops `count` bytes that were looked at in the pipe.
void InputSource::Take(size_t count)
{
    char scratch[4096];
    while (count > 0) {
        const ssize_t got = read(fd_, scratch, std::min(count, sizeof scratch));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        count -= static_cast<size_t>(got);
    }
}

// The next bytes of a pipe, still in it; false where tee cannot be used.
bool InputSource::LookIntoPipe(char* buffer, size_t size, ssize_t* got)
{
    Take(looked_);  // All of the previous look was used.
    looked_ = 0;
    if (!peek_) peek_.emplace();
    if (!peek_->Open()) return false;
    for (;;) {
        *got = peek_->Look(fd_, buffer, size);
        if (*got >= 0 || errno == EINTR) {
            if (*got < 0) continue;
            looked_ = static_cast<size_t>(*got);
            return true;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd wait{fd_, POLLIN, 0};
            if (poll(&wait, 1, -1) >= 0 || errno == EINTR) continue;
        }
        return errno != EINVAL && errno != ENOSYS;
    }
}

size_t InputSource::Read(char* buffer, size_t size)
{
    if (ended_) return 0;
    if (kind_ == InputKind::Pipe) {
        ssize_t got = -1;
        if (LookIntoPipe(buffer, size, &got)) {
            if (got > 0) return static_cast<size_t>(got);
            ended_ = true;
            return 0;
        }
        kind_ = InputKind::Stream;  // Not a pipe tee can read after all.
    }
    const size_t wanted = kind_ == InputKind::Stream ? 1 : size;
    for (;;) {
        const ssize_t got = read(fd_, buffer, wanted);
        if (got > 0) return static_cast<size_t>(got);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Standard input was left non-blocking by whoever passed it
            // on: wait for it as a blocking read would.
            pollfd wait{fd_, POLLIN, 0};
            if (poll(&wait, 1, -1) >= 0 || errno == EINTR) continue;
        }
        ended_ = true;
        return 0;
    }
}
