// The browser's display: the graphics screen is the page's canvas.
#pragma once

// Makes the canvas the display graphics opens on. The web build's entry calls
// it before the run.
void UseCanvasDisplay();
