// Standard input as it stands, read for the console without going past the
// end of the reply's line, so that whatever follows stays for the next reader
// of the same input (`(sinkos; cat) < file` shows every line after the reply):
// - a terminal doing its own line editing hands over one line per read (one
//   the console edits is read key by key instead: reply_terminal.h);
// - a regular file is read in blocks, and the unused rest is given back with
//   lseek after every read operation, so the offset is right on every exit;
// - a pipe is looked at before it is read: tee(2) copies what waits in it to
//   a pipe of our own without taking it, and after every read operation just
//   the bytes used are taken from standard input;
// - anything else (a socket, a device) is read one byte at a time; the byte
//   that ends a number is taken from it too, as it cannot be put back (at a
//   good reply's end that byte is the line end, which is the reply's own).
// What a terminal or a device hands over cannot be put back: the console
// keeps it.
// The end of input, EIO (the terminal is gone) and EBADF (no standard input)
// all read as the end of input.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>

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

class InputSource {
  public:
    explicit InputSource(int fd);

    // Up to `size` bytes into `buffer`, blocking; 0 at the end of input. The
    // bytes of the previous read have all been used.
    size_t Read(char* buffer, size_t size);
    // A read operation is over: `used` bytes of the last read were used, the
    // `unused` ones after them not. Hands those back to a file; takes from a
    // pipe the bytes used of those looked at, and no more. False where the
    // bytes cannot be put back (a terminal, a device).
    bool GiveBack(size_t used, size_t unused);

    InputKind Kind() const { return kind_; }

  private:
    void Take(size_t count);
    bool LookIntoPipe(char* buffer, size_t size, ssize_t* got);

    int fd_;
    InputKind kind_;
    std::optional<PeekPipe> peek_;
    size_t looked_ = 0;  // Bytes of the last look into the pipe, still in it.
    bool ended_ = false;
};
