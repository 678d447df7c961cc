// The terminal the program runs on: its saved settings, the signals that
// concern it, and putting it back on every way out.
//
// Shared by the console (text phase) and the terminal display (graphics
// phase). The state lives in static storage so that signal handlers can
// restore it with async-signal-safe calls only.
#pragma once

#include <signal.h>
#include <termios.h>

#include <string_view>

namespace tty {

// The settings the program reads keys in: `from` with just the changes
// listed, every other flag and character as it was; VTIME always 0.
enum class KeyMode {
    Editing,  // The reply's editor: ICANON, ECHO, IEXTEN off; VMIN 1. The signal keys signal.
    Waiting,  // The console's key wait: ICANON, ECHO, ISIG off; VMIN 1. Ctrl+C, Ctrl+Z are keys.
    Asking,   // The probe: ICANON, ECHO off; VMIN 0, so a read returns what is there.
    Picture,  // The terminal display: as Asking, with VINTR and VQUIT disabled (keys
              // like any other) and NOFLSH, so Ctrl+Z stops without dropping typed keys.
};
termios WithKeyMode(const termios& from, KeyMode);

// Which rules the signal handlers follow.
enum class Phase {
    Text,      // The reply is being typed: the break key prints "^C" and exits 255.
    Graphics,  // Graphics is open: outside signals restore and then take effect.
};

// Installs the handlers for every signal whose default action ends the
// process (SIGINT, SIGTERM, SIGUSR1, SIGALRM, ..., the faults SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT, and the real-time signals), and for SIGTSTP,
// SIGCONT and SIGWINCH; once, later calls do nothing. SaveSettings,
// SetLeaveSequence and SetRemoveOnDeath call it before they take effect, so a
// signal always finds the handlers once there is something to put back. A run
// with nothing to put back does without them (56 system calls).
void InstallSignalHandlers();
// A closed output or a file past its size limit fails the write (EPIPE,
// EFBIG) instead of ending the process: ignores SIGPIPE and SIGXFSZ, once
// (the console and graphics both ask for it).
void IgnoreWriteSignals();
// True when the process has a controlling terminal, whose break key can
// reach it whatever its standard streams are.
bool HasControllingTerminal();
void SetPhase(Phase);

// Holds back every signal while it lives, so that a step and what makes it
// safe (a file made, and its removal on death arranged) happen with no death
// between them.
class SignalsHeld {
  public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

  private:
    sigset_t previous_;
};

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

// A file that a death by signal removes: one the program made and has not
// written yet (the snapshot, made when graphics opens). At most 4095 bytes of
// path; cleared once it is written or removed.
void SetRemoveOnDeath(std::string_view path);
void ClearRemoveOnDeath();

// Async-signal-safe: writes the leave sequence, then restores every saved
// setting with TCSANOW, never flushing typed-ahead input.
void RestoreTerminal();

// Set by the handlers, cleared by reading: the window size changed; the
// program was continued after a stop (the screen must be entered and drawn
// again).
bool TakeResized();
bool TakeContinued();
// Readable whenever a handler has set a flag: poll it with the key source so
// that a signal ends the wait at once. Drain it with DrainWakeFd. -1 while no
// handler is installed, as nothing can wake a wait then (poll passes over it).
int WakeFd();
void DrainWakeFd();

}  // namespace tty
