// The C interface between the program and its window module, sinkos-window.so.
//
// The module is the only part of the program linked against SDL2: SDL costs
// milliseconds and dozens of shared libraries at start-up, so the program
// dlopens the module (beside the binary's real path, else in ../lib/sinkos
// from there) only when a window is chosen or asked about. The module exports
// one C function, SinkosWindowModule, returning a table of operations with a
// version number; the program passes over a table whose version is not its
// own. Only plain C types cross the boundary.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Raised whenever a member of SinkosWindowApi or its meaning changes.
#define SINKOS_WINDOW_API_VERSION 3u
#define SINKOS_WINDOW_ENTRY "SinkosWindowModule"

typedef struct SinkosWindow SinkosWindow;

// What ended a wait for window events.
enum SinkosWindowEvent {
    SinkosWindowNothing = 0,  // The time ran out (redraws were handled meanwhile).
    SinkosWindowKey = 1,      // A key other than a lone modifier was pressed in the window.
    SinkosWindowClosed = 2,   // The window was closed (its close button, or the desktop).
    SinkosWindowLost = 3,     // The display server went away; the window is gone.
    // The window's inside changed size: the picture shown was fitted to the
    // old one, and one fitted to the new size is due. Any of the events
    // above, arriving in the same wait, is returned instead.
    SinkosWindowResized = 4,
};

// The module only shows what it is handed: the program fits the picture to
// the window (platform/graph/fit.h) and chooses the window's size.
typedef struct SinkosWindowApi {
    uint32_t version;  // SINKOS_WINDOW_API_VERSION of the module's build; read first.
    // Connects to the desktop's display server (X11 or Wayland, as DISPLAY and
    // WAYLAND_DISPLAY say): 1 when one answers, 0 otherwise. Connects once and
    // remembers the answer until the last window closes.
    int (*connect)(void);
    // The pixels a window's inside may fill: with NULL, the desktop's usable
    // area (panels left out); with a window, that area less the window's own
    // frame (title bar and borders), known once the window is shown. 1 and
    // the size when known, 0 otherwise.
    int (*usable_area)(SinkosWindow*, int* width, int* height);
    // Opens a window titled "sinkos" whose inside is `width` x `height`
    // pixels, resizable by the user down to `min_width` x `min_height`, in
    // colours from `palette_rgb` (256 entries of r, g, b), filled with the
    // background (index 0). Connects first when needed. NULL when it cannot.
    SinkosWindow* (*open)(int width, int height, int min_width, int min_height,
                          const uint8_t* palette_rgb);
    // Asks for the window's inside to be `width` x `height` pixels.
    void (*resize)(SinkosWindow*, int width, int height);
    // The window's inside as it is now, in pixels.
    void (*size)(SinkosWindow*, int* width, int* height);
    // Shows `pixels`: `width` x `height` colour indices, row by row, centred
    // on the background (index 0), pixel for pixel. Copied: the window
    // redraws itself from the copy on expose and resize.
    void (*present)(SinkosWindow*, const uint8_t* pixels, int width, int height);
    // Waits up to `timeout_ms` (0: only looks) for the window's events,
    // redrawing as they ask; returns the SinkosWindowEvent that ended the wait.
    int (*wait_event)(SinkosWindow*, int timeout_ms);
    // Destroys the window and lets go of the display server.
    void (*close)(SinkosWindow*);
    // The descriptor the window's events arrive on (the X connection, or the
    // Wayland display's), readable when the server has sent something: the
    // program polls it with its own descriptors, then calls wait_event with 0.
    // -1 when there is none to wait on: then only wait_event waits.
    int (*event_fd)(SinkosWindow*);
} SinkosWindowApi;

typedef const SinkosWindowApi* (*SinkosWindowEntryFunction)(void);

#ifdef __cplusplus
}
#endif
