// The program's start in a browser: it hands the device the page's canvas as
// the display, then runs the program, as platform/main.cpp does elsewhere.

#include "platform/graph/display.h"
#include "platform/web/canvas_display.h"
#include "plot/stages.h"

int main()
{
    SetDisplayChooser(&ChooseCanvasDisplay);
    return RunSequence();
}
