// The terminal on standard input while the reply is typed at it.
//
// A reply typed at a terminal that does its own line editing (canonical
// mode) is edited by the console instead (console.h): from before the prompt
// until the reply is read the terminal is in raw mode, without echo and line
// editing but with its signal keys, read one byte at a time so that nothing
// after the reply's line is taken, and then put back with TCSANOW, never
// flushing, so typed-ahead keys stay for the shell. tty::RestoreTerminal puts
// the settings back on every other way out.
//
// A change of the terminal's width (SIGWINCH) and a stop and continue
// (SIGCONT) come in among the keys, so that the line is drawn again.
#pragma once

#include <termios.h>

#include <string_view>

#include "platform/runtime/console.h"
#include "platform/runtime/io.h"

class ReplyTerminal {
  public:
    // Takes `fd` over when it is a terminal doing its own line editing and
    // the program is in its foreground; false otherwise (it is read as it is).
    bool Enter(int fd);
    bool Active() const { return fd_ >= 0; }
    void Leave();  // The reply is in: the settings as they were.

    // The next key, as ConsolePort::NextKey.
    ConsolePort::Key NextKey(int timeout_ms);
    void Echo(std::string_view);  // On the terminal, when it echoed keys itself.
    int Columns() const;          // The terminal's width; 80 where it does not say.

  private:
    void TakeBackAfterStop();

    int fd_ = -1;
    bool echo_ = false;  // The terminal echoed typed keys itself.
    termios saved_{}, raw_{};
    UniqueFd echo_fd_;  // When standard input is open for reading only.
};
