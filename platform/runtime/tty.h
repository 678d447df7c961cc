// The terminal the program runs on: its saved settings, the signals that
// concern it, and putting it back on every way out.
//
// Shared by the console (text phase) and the terminal display (graphics
// phase). The state lives in static storage so that signal handlers can
// restore it with async-signal-safe calls only.
#pragma once

#include <string_view>

namespace terminal {

// Which rules the signal handlers follow.
enum class Phase {
    Text,      // The reply is being typed: the break key prints "^C" and exits 255.
    Graphics,  // Graphics is open: outside signals restore and then take effect.
};

// Installs the handlers for every signal whose default action ends the
// process (SIGINT, SIGTERM, SIGUSR1, SIGALRM, ..., the faults SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT, and the real-time signals), and for SIGTSTP,
// SIGCONT and SIGWINCH; ignores SIGPIPE and SIGXFSZ. Called once at start-up.
void InstallSignalHandlers();
void SetPhase(Phase);

// Remembers the settings of terminal `fd` as they are now, before the program
// changes them; RestoreTerminal puts them back. At most two terminals (standard
// input and the controlling terminal) are remembered; later calls for a
// remembered fd keep the first settings.
void SaveSettings(int fd);
void ForgetSettings(int fd);  // After the caller has put them back itself.

// Bytes that take the screen out of graphics (leave the alternate screen, show
// the cursor, ...), written to `fd` by RestoreTerminal before the settings.
// At most 256 bytes. Cleared again when graphics closes.
void SetLeaveSequence(int fd, std::string_view bytes);
void ClearLeaveSequence();

// Async-signal-safe: writes the leave sequence, then restores every saved
// setting with TCSANOW, never flushing typed-ahead input.
void RestoreTerminal();

// Set by the handlers, cleared by reading: the window size changed; the
// program was continued after a stop (the screen must be entered and drawn
// again).
bool TakeResized();
bool TakeContinued();
// Readable whenever a handler has set a flag: poll it with the key source so
// that a signal ends the wait at once. Drain it with DrainWakeFd.
int WakeFd();
void DrainWakeFd();

}  // namespace terminal
