// The plot frame: graphics opened, the origin fixed, the two axes drawn.

#include "platform/graph/graph.h"
#include "platform/runtime/runtime.h"
#include "plot/stages.h"
#include "plot/state.h"

int16_t MaxX;
int16_t MaxY;
int16_t OriginX;
int16_t OriginY;

void InitPlot()
{
    ClearScreen();
    int16_t driver = Detect;
    int16_t mode = 0;
    InitGraph(driver, mode, "");
    if (GraphResult() != GrOk) Halt(1);
    MaxX = GetMaxX();
    MaxY = GetMaxY();
    OriginX = OriginLeft;
    OriginY = CheckedSub(MaxY, OriginAboveBottom);
    Line(CheckedSub(OriginX, AxisOverhang), OriginY, MaxX, OriginY);
    Line(OriginX, 0, OriginX, CheckedAdd(OriginY, AxisOverhang));
    MoveTo(OriginX, OriginY);
}
