// The run from start to exit, and the range input.

#include "platform/graph/graph.h"
#include "platform/runtime/runtime.h"
#include "plot/stages.h"
#include "plot/state.h"

SixByteReal XFrom;
SixByteReal XTo;

namespace {

void ReadRange()
{
    WriteText("zadej rozsahy x :");
    ReadReal(XFrom);
    ReadReal(XTo);
    ReadLineEnd();
    CheckInput();
}

void WaitForKey()
{
    while (!KeyPressed()) {
    }
}

}  // namespace

int RunSequence()
{
    ReadRange();
    InitPlot();
    ComputeSamples();
    DrawSamples();
    WaitForKey();
    CloseGraph();
    // The snapshot could not be written: a script must not take it for done.
    if (GraphResult() != GrOk) Halt(1);
    Halt(0);
}
