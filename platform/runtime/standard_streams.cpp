/*
 * Keeps descriptors 0 to 2 occupied, and duplicates standard output above them before replacing it
 * when it must carry the picture.
 */
#include "platform/runtime/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/runtime/io.h"

void SetStandardStreams()
{
    PictureOutputFd();
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        // open returns the lowest free number: with 0 and 1 open, a closed 2 is filled directly.
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

int PictureOutputFd()
{
    // Runs once, since a second pass would duplicate the replacement, not the picture's output.
    static const int kept = []() -> int {
        if (Environment("SINKOS_SNAPSHOT") != "-") return -1;
        const int picture = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        if (picture < 0) return -1;
        int replacement = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (replacement < 0) replacement = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (replacement >= 0 && replacement != STDOUT_FILENO) {
            // The duplicate loses O_CLOEXEC, so standard output stays open across exec.
            dup2(replacement, STDOUT_FILENO);
            close(replacement);
        }
        return picture;
    }();
    return kept;
}
