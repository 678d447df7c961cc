// How the run time reaches the graphics device without depending on it: the
// device registers these when graphics opens and withdraws them when it
// closes, so a set hook always has an open device behind it.
#pragma once

struct DeviceHooks {
    // Waits for a key through the open display; true once one is waiting.
    bool (*key_waiting)(int timeout_ms) = nullptr;
    // Writes the snapshot and puts the screen back on the way out of a
    // run-time error stop.
    void (*close_for_stop)() = nullptr;
};
void SetDeviceHooks(const DeviceHooks&);  // DeviceHooks{} when graphics closes.
const DeviceHooks& CurrentDeviceHooks();  // Those set last; none set before graphics opens.
