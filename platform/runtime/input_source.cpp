/*
 * Serves a descriptor one byte at a time from a single buffer, where the bytes from position_ up
 * to length_ are still unread. Peek refills it through Fill only when that range is empty, and
 * Next steps over the byte Peek showed. The kind found at construction decides how Fill reads and
 * what GiveBack has to do. GiveBack must follow each read operation, or a pipe or file is left at
 * the wrong place for its next reader.
 */
#include "platform/runtime/input_source.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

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

void InputSource::StartEditing()
{
    if (kind_ == InputKind::Terminal) reply_terminal_.Enter(fd_);
}

int InputSource::Peek()
{
    if (position_ == length_ && !Fill()) return -1;
    // The cast keeps byte 0xFF as 255, apart from the -1 that means the end.
    return static_cast<unsigned char>(buffer_[position_]);
}

void InputSource::Next()
{
    if (position_ < length_) ++position_;
}

void InputSource::GiveBack()
{
    if (kind_ == InputKind::Pipe) {
        // With 10 bytes looked at and 3 used, 3 are read away and 7 stay in the pipe.
        Take(position_);
        position_ = length_ = 0;
        return;
    }
    if (kind_ != InputKind::File || position_ == length_) return;
    // After a read of 100 bytes with 3 used, the offset moves back 97.
    lseek(fd_, -static_cast<off_t>(length_ - position_), SEEK_CUR);
    position_ = length_ = 0;
}

// Reads and drops `count` bytes that were looked at in the pipe.
void InputSource::Take(size_t count)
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
bool InputSource::LookIntoPipe(ssize_t* got)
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
        // EINVAL and ENOSYS send Fill to plain reads; another error returns true with *got at -1,
        // which Fill takes as the end.
        return errno != EINVAL && errno != ENOSYS;
    }
}

bool InputSource::Fill()
{
    // Once seen, the end is final: a terminal is not asked again after it.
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
