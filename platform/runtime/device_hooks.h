// How the run time reaches the graphics device without depending on it: the
// device registers these when graphics opens and withdraws them when it
// closes.
#pragma once

#include <optional>

struct DeviceHooks {
    // Key waiting through the open display: nullopt when the display leaves
    // keys to the console.
    std::optional<bool> (*key_waiting)(int timeout_ms) = nullptr;
    // Writes the snapshot and puts the screen back on the way out of a
    // run-time error stop.
    void (*close_for_stop)() = nullptr;
};
void SetDeviceHooks(const DeviceHooks&);  // DeviceHooks{} when graphics closes.
const DeviceHooks& CurrentDeviceHooks();

// The console's own key check, for displays that also take keys from it:
// standard input (or the terminal) as the text phase left it.
bool ConsoleKeyWaiting(int timeout_ms);

// With SINKOS_SNAPSHOT=- standard output carries the picture alone. The first
// call sets it aside for the snapshot and puts the terminal (/dev/tty), or
// /dev/null when there is none, in its place for everything else the program
// writes: the prompt, the reply's echo, reports. The descriptor that holds it,
// or -1 when SINKOS_SNAPSHOT is not "-". The console calls it at start-up.
int PictureOutputFd();
