// The picture in a desktop window, through the SDL2 module (sinkos-window.so)
// beside the binary, loaded only when a window is asked for.
#pragma once

#include <memory>
#include <string>

#include "platform/graph/display.h"

// The module loads and a display server answers; otherwise `why` says which
// of them failed, in a few words for the user.
bool WindowAvailable(std::string* why = nullptr);
std::unique_ptr<Display> OpenWindowDisplay(const Mode&, std::string* why = nullptr);
