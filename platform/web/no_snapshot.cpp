// The snapshot in a browser: there is no file system to keep it in, and the
// page saves the picture itself (its Save PNG button), so asking for one fails
// graphics to open with the reason, as an unwritable path does elsewhere.

#include "platform/graph/graph.h"
#include "platform/graph/snapshot.h"

Result<SnapshotFile> SnapshotFile::Create(const std::string& path)
{
    return Failure{"cannot create snapshot " + path +
                       ": a browser keeps no files; save the picture with the page's Save PNG "
                       "button",
                   GrIOError};
}

Result<> SnapshotFile::Write(const Framebuffer&)
{
    return Failure{"cannot write snapshot " + path_ + ": a browser keeps no files", GrIOError};
}

void SnapshotFile::Discard()
{
    created_ = false;  // Create never makes one here.
}
