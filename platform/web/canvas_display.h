// The browser's display: the graphics screen is the page's canvas.
#pragma once

#include <memory>

#include "platform/graph/display.h"

// The device's choice of display in a browser: always the canvas, which every
// page has; none of the terminal's settings apply.
Result<std::unique_ptr<Display>> ChooseCanvasDisplay(const Mode&, bool snapshot_asked);
