// PNG pictures of the framebuffer, indexed with its exact palette.
#pragma once

#include <optional>
#include <string>

#include "platform/graph/framebuffer.h"
#include "platform/runtime/io.h"

std::optional<std::string> EncodePng(const Framebuffer&, std::string* error);
// Writes the PNG to `path`; a write that fails part way removes the file.
bool WritePngFile(const Framebuffer&, const std::string& path, std::string* error);

// The snapshot: its file is made when graphics opens, so that a place that
// cannot take it makes the open fail before anything is drawn, and the PNG
// is written into it when graphics closes.
class SnapshotFile {
  public:
    // Opens `path` for writing, creating it if needed; a file that is there
    // keeps its contents until Write. "-" is the standard output the run
    // time keeps for the picture (PictureOutputFd). nullopt with the reason.
    static std::optional<SnapshotFile> Create(const std::string& path, std::string* error);
    const std::string& Path() const { return path_; }
    // Replaces the contents with the PNG. A write that fails part way removes
    // a regular file, so that no cut picture is left.
    bool Write(const Framebuffer&, std::string* error);
    // Graphics did not open after all: removes the file if Create made it.
    void Discard();

  private:
    SnapshotFile(std::string path, UniqueFd fd, bool created)
        : path_(std::move(path)), fd_(std::move(fd)), created_(created)
    {
    }
    std::string path_;
    UniqueFd fd_;
    bool created_;
};
