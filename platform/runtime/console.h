// What the console offers the rest of the platform beyond runtime.h.
#pragma once

// The console's own key check, for displays that also take keys from it:
// standard input (or the terminal) as the text phase left it. Waits up to
// `timeout_ms` (0: only looks); true once a key waits, or no key can come any
// more (the end of input, a hung-up terminal); false when the time is up or a
// signal came first (the caller looks at what it changed). With
// `SuspendKey::Suspends` (a picture shown elsewhere, in a window) the
// terminal's suspend key stops the program as in any full-screen program,
// while the break key is a key like any other.
enum class SuspendKey { IsAKey, Suspends };
bool ConsoleKeyWaiting(int timeout_ms, SuspendKey = SuspendKey::IsAKey);
