// The snapshot: the PNG file a run leaves behind (SINKOS_SNAPSHOT). Its file
// is made when graphics opens, so that a place that cannot take it makes the
// open fail before anything is drawn; the picture is written into it when
// graphics closes; a death by signal in between takes away a file it made.
#pragma once

#include <string>
#include <utility>

#include "platform/graph/framebuffer.h"
#include "platform/runtime/io.h"
#include "platform/runtime/result.h"

class SnapshotFile {
  public:
    // Opens `path` for writing, creating it if needed; a file that is there
    // keeps its contents until Write. "-" is the standard output the run
    // time keeps for the picture (PictureOutputFd). The failure says
    // "cannot create snapshot PATH: REASON", with the code GrIOError.
    static Result<SnapshotFile> Create(const std::string& path);
    // Replaces the contents with the PNG. A write that fails part way removes
    // a regular file, so that no cut picture is left. The failure says
    // "cannot write snapshot PATH: REASON", with the code GrIOError.
    Result<> Write(const Framebuffer&);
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
