// The terminal on standard input while the reply is typed at it.
//
// A reply typed at a terminal that does its own line editing (canonical
// mode) is edited by the program instead (line_editor.h): from before the
// prompt until the reply is read the terminal is in raw mode, without echo
// and line editing but with its signal keys, read one byte at a time so that
// nothing after the reply's line is taken, and then put back with TCSANOW,
// never flushing, so typed-ahead keys stay for the shell. tty::RestoreTerminal
// puts the settings back on every other way out.
//
// The editor draws the line again, prompt and all, when the terminal's width
// changes (SIGWINCH) and after the program was stopped and continued
// (SIGCONT). After an Escape it waits EscapeTime for the rest of a key's
// sequence; a lone Escape is dropped then, so the key after it counts.
#pragma once

#include <termios.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/runtime/io.h"

class ReplyTerminal {
  public:
    // Takes `fd` over when it is a terminal doing its own line editing and
    // the program is in its foreground; false otherwise (it is read as it is).
    bool Enter(int fd);
    bool Active() const { return fd_ >= 0; }
    // One edited line into `buffer` (at least LineEditor::MaxLine + 1 bytes),
    // with its line end; its length, or 0 at the end of input.
    size_t ReadLine(char* buffer);
    void Leave();  // The reply is in: the settings as they were.
    // The program wrote `text` to standard output: what stands on the
    // cursor's row is the prompt the editor draws the line after.
    void NoteWritten(std::string_view text);

    // Keys send their sequences at once; a person does not type Escape and
    // the next key this fast.
    static constexpr std::chrono::milliseconds EscapeTime{80};

  private:
    void TakeBackAfterStop();
    int Columns() const;
    void Show(const std::string& echo);

    int fd_ = -1;
    bool echo_ = false;  // The terminal echoed typed keys itself.
    termios saved_{}, raw_{};
    UniqueFd echo_fd_;  // When standard input is open for reading only.
    bool output_is_terminal_ = false;
    std::string row_;  // The text after the last line end on standard output.
};
