// The picture in a desktop window, through the SDL2 module (sinkos-window.so)
// beside the binary, loaded only when a window is asked for.
#pragma once

#include <memory>

#include "platform/graph/display.h"
#include "platform/runtime/result.h"

// The module loads and a display server answers; otherwise the failure says
// which of them failed, in a few words for the user.
Result<> WindowAvailable();
Result<std::unique_ptr<Display>> OpenWindowDisplay(const Mode&);
