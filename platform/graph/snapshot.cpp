// The snapshot's file life: made when graphics opens (new when it can be, so
// that only a file of ours is ever removed), removed by the signal handlers
// while it is still empty, filled whole or removed when graphics closes.

#include "platform/graph/snapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/graph/graph.h"
#include "platform/graph/png.h"
#include "platform/runtime/standard_streams.h"
#include "platform/runtime/tty.h"

Result<SnapshotFile> SnapshotFile::Create(const std::string& path)
{
    const auto fail = [&path] {
        return Failure{"cannot create snapshot " + path + ": " + std::strerror(errno), GrIOError};
    };
    if (path == "-") {
        UniqueFd fd(fcntl(PictureOutputFd(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
        if (!fd) return fail();
        return SnapshotFile(path, std::move(fd), false);
    }
    // Made new if it can be, so that Discard knows whether to remove it. No
    // signal ends the program between the file's making and the handlers'
    // knowing of it.
    const tty::SignalsHeld held;
    bool created = true;
    UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
    if (!fd && errno == EEXIST) {
        created = false;
        fd = UniqueFd(open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    }
    if (!fd) return fail();
    // Empty until graphics closes: a death by signal before then takes it away.
    if (created) tty::SetRemoveOnDeath(path);
    return SnapshotFile(path, std::move(fd), created);
}

Result<> SnapshotFile::Write(const Framebuffer& fb)
{
    const auto fail = [this](const std::string& why) {
        return Failure{"cannot write snapshot " + path_ + ": " + why, GrIOError};
    };
    const Result<std::string> png = EncodePng(fb);
    if (!png) {
        Discard();  // An empty file of ours is no picture; one that was there stays.
        return fail(png.Why());
    }
    struct stat info;
    const bool regular = fstat(fd_.Get(), &info) == 0 && S_ISREG(info.st_mode);
    // Written over the old contents, then cut to length: emptying the file
    // first frees its blocks, which costs milliseconds on a disk with discard.
    bool written = WriteAll(fd_.Get(), *png, WhenFull::Wait);
    written = written && (!regular || ftruncate(fd_.Get(), static_cast<off_t>(png->size())) == 0);
    // Some file systems say the disk is full only when the file is closed.
    if (written && close(fd_.Release()) != 0) written = false;
    // Whole, or removed below: nothing is left for a signal to take away.
    tty::ClearRemoveOnDeath();
    if (written) return {};
    const Failure failure = fail(std::strerror(errno));
    // A cut file would pass for a picture; a device or FIFO stays.
    if (regular) unlink(path_.c_str());
    fd_.Reset();
    return failure;
}

void SnapshotFile::Discard()
{
    tty::ClearRemoveOnDeath();
    fd_.Reset();
    if (created_) unlink(path_.c_str());
    created_ = false;
}
