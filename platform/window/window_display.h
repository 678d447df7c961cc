// The picture in a desktop window, through the SDL2 module (sinkos-window.so)
// beside the binary, loaded only when a window is asked for.
#pragma once

#include <memory>

#include "platform/graph/display.h"

bool WindowAvailable();  // The module loads and a display server answers.
std::unique_ptr<Display> OpenWindowDisplay(const Mode&);  // nullptr when it cannot.
