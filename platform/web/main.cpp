// The program in a browser: the canvas is its display, then the run as
// everywhere.

#include "platform/web/canvas_display.h"
#include "plot/stages.h"

int main()
{
    UseCanvasDisplay();
    return RunSequence();
}
