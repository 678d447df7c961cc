// The curves: one pixel column per sample.

#include "platform/graph/graph.h"
#include "platform/runtime/runtime.h"
#include "plot/stages.h"
#include "plot/state.h"

void DrawSamples()
{
    for (int16_t i = 1; i <= SampleCount; ++i) {
        const int16_t px = CheckedAdd(OriginX, i);

        const int32_t sine_rise = RoundToInt32(Widen(SinTable.At(i)) * AmplitudeScale);
        const int16_t ys = CheckedRange16(CheckedSub32(OriginY, sine_rise));
        LineTo(px, ys);

        const int32_t cosine_rise = RoundToInt32(Widen(CosTable.At(i)) * AmplitudeScale);
        const int16_t yc = CheckedRange16(CheckedSub32(OriginY, cosine_rise));
        PutPixel(px, yc, CosineColour);
    }
}
