// The snapshot in a browser: there is no file system to keep it in, and the
// page saves the picture itself (its Save button), so asking for one fails
// graphics to open with the reason, as an unwritable path does elsewhere.

#include "platform/graph/png.h"

std::optional<SnapshotFile> SnapshotFile::Create(const std::string&, std::string* error)
{
    *error = "a browser keeps no files; save the picture with the page's Save PNG button";
    return std::nullopt;
}

bool SnapshotFile::Write(const Framebuffer&, std::string* error)
{
    *error = "a browser keeps no files";
    return false;
}

void SnapshotFile::Discard()
{
    created_ = false;  // Create never makes one here.
}
