// Displays: what stands in for the monitor, and how the device gets one.
#pragma once

#include <memory>
#include <optional>

#include "platform/graph/framebuffer.h"
#include "platform/runtime/result.h"

class Display {
  public:
    virtual ~Display() = default;  // Closing puts the screen back as it was.
    // Shows the framebuffer; called before each key wait whose picture changed.
    virtual void Present(const Framebuffer&) = 0;
    // Waits up to `timeout_ms` for a key; true once one is waiting (it stays
    // unread). Also handles the display's own events (redraws, resizes, a
    // closed window counts as a key).
    virtual bool KeyWaiting(const Framebuffer&, int timeout_ms) = 0;
};

// The headless display (SINKOS_DISPLAY=none): the framebuffer alone, keys
// from the console. It always opens.
Result<std::unique_ptr<Display>> OpenHeadlessDisplay();

// The choice of display, made by whoever knows the displays there are (the
// program registers its choice; tests register fakes). `snapshot_asked` says
// whether the PNG is the run's output. A failure means no display can show
// the picture, and graphics fails to open; it says why in a few words for the
// user (a bad setting and its valid values, what to do instead). With no
// chooser registered the device runs headless.
using DisplayChooser = Result<std::unique_ptr<Display>> (*)(const Mode&, bool snapshot_asked);
DisplayChooser SetDisplayChooser(DisplayChooser);  // Returns the one it replaces.

// What the device registers with the run time while graphics is open
// (platform/runtime/device_hooks.h), callable directly by tests.
std::optional<bool> DisplayKeyWaiting(int timeout_ms);  // Presents first if changed.
void CloseGraphForStop();  // Snapshot and screen back; nothing when closed.
