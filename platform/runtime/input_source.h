// Standard input as the reader's byte source, read without going past the
// end of the reply's line, so that whatever follows stays for the next reader
// of the same input (`(sinkos; cat) < file` shows every line after the reply):
// - a terminal hands over one line at a time: the edited line
//   (reply_terminal.h), or with the terminal's own editing one line per read;
// - a regular file is read in blocks, and the unused rest is given back with
//   lseek after every read operation, so the offset is right on every exit;
// - a pipe is looked at before it is read: tee(2) copies what waits in it to
//   a pipe of our own without taking it, and after every read operation just
//   the bytes used are taken from standard input;
// - anything else (a socket, a device) is read one byte at a time; the byte
//   that ends a number is taken from it too, as it cannot be put back (at a
//   good reply's end that byte is the line end, which is the reply's own).
// The end of input, EIO (the terminal is gone) and EBADF (no standard input)
// all read as the end of input.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/numeric/reader.h"
#include "platform/runtime/line_editor.h"
#include "platform/runtime/reply_terminal.h"

enum class InputKind {
    Terminal,  // Line by line from the terminal driver.
    File,      // Seekable: read ahead, then give back.
    Pipe,      // Looked at with tee, then only the used bytes taken.
    Stream,    // None of these: one byte per read.
};

// Our own pipe that tee copies standard input's waiting bytes into.
class PeekPipe {
  public:
    PeekPipe();
    ~PeekPipe();
    PeekPipe(const PeekPipe&) = delete;
    PeekPipe& operator=(const PeekPipe&) = delete;

    bool Open() const { return ends_[0] >= 0; }
    // Copies up to `size` bytes waiting in pipe `fd` into `buffer`, leaving
    // them in `fd`. 0 at the end of input, -1 with errno on failure.
    ssize_t Look(int fd, char* buffer, size_t size);

  private:
    int ends_[2];
};

class InputSource : public ByteSource {
  public:
    explicit InputSource(int fd);

    // Edits the reply here when it is typed at a terminal.
    void StartEditing();
    void StopEditing() { reply_terminal_.Leave(); }
    // Text written to standard output, for the editor's prompt.
    void NoteWritten(std::string_view text) { reply_terminal_.NoteWritten(text); }

    int Peek() override;
    void Next() override;
    // Hands bytes read ahead from a file back to it; takes from a pipe the
    // bytes used of those looked at, and no more.
    void GiveBack();

    InputKind Kind() const { return kind_; }
    bool HoldsBytes() const { return position_ < length_; }  // Read ahead, not yet used.

  private:
    void Take(size_t count);
    bool LookIntoPipe(ssize_t* got);
    bool Fill();

    int fd_;
    InputKind kind_;
    std::optional<PeekPipe> peek_;
    ReplyTerminal reply_terminal_;
    char buffer_[4096];
    static_assert(sizeof buffer_ > LineEditor::MaxLine, "an edited line and its end fit");
    size_t position_ = 0;
    size_t length_ = 0;
    bool ended_ = false;
};
