// Drawing the picture: the axes and the curves into a framebuffer, first with
// the rasteriser alone, then through the graphics device as a run does.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bench/picture.h"
#include "platform/graph/display.h"
#include "platform/graph/graph.h"
#include "platform/graph/raster.h"
#include "plot/stages.h"
#include "plot/state.h"

namespace {

// Two axes, 500 sine segments and 500 cosine dots, the samples computed once.
void DrawAxesAndCurves(benchmark::State& state, const std::string& family)
{
    const Mode mode = bench::LoadMode(family);
    const bench::Rises rises = bench::ComputeRises(0, 360);
    Framebuffer fb(mode.width, mode.height, mode.colours, mode.palette);
    for (auto _ : state) {
        bench::DrawPicture(fb, rises);
        benchmark::DoNotOptimize(fb.Row(0));
        benchmark::ClobberMemory();
    }
}
BENCHMARK_CAPTURE(DrawAxesAndCurves, EGAVGA, std::string("EGAVGA"));
BENCHMARK_CAPTURE(DrawAxesAndCurves, IBM8514, std::string("IBM8514"));

// The graphics phase of a headless run without the key wait: InitGraph loads
// the driver file and opens no display, the axes and DrawSamples go through
// the device's checked operations, CloseGraph frees it all.
void GraphicsPhase(benchmark::State& state, const std::string& family, bool with_samples)
{
    setenv("SINKOS_DISPLAY", "none", 1);
    setenv("SINKOS_ADAPTER", family.c_str(), 1);
    unsetenv("SINKOS_SNAPSHOT");
    XFrom = Store(0);
    XTo = Store(360);
    ComputeSamples();
    for (auto _ : state) {
        int16_t driver = Detect;
        int16_t mode = 0;
        InitGraph(driver, mode, SINKOS_BUILD_DIR);
        if (GraphResult() != GrOk) {
            state.SkipWithError("InitGraph failed");
            break;
        }
        MaxX = GetMaxX();
        MaxY = GetMaxY();
        OriginX = OriginLeft;
        OriginY = CheckedSub(MaxY, OriginAboveBottom);
        Line(CheckedSub(OriginX, AxisOverhang), OriginY, MaxX, OriginY);
        Line(OriginX, 0, OriginX, CheckedAdd(OriginY, AxisOverhang));
        MoveTo(OriginX, OriginY);
        if (with_samples) ComputeSamples();
        DrawSamples();
        CloseGraph();
    }
}
BENCHMARK_CAPTURE(GraphicsPhase, EGAVGA, std::string("EGAVGA"), false);
BENCHMARK_CAPTURE(GraphicsPhase, IBM8514, std::string("IBM8514"), false);
BENCHMARK_CAPTURE(GraphicsPhase, EGAVGAWithSamples, std::string("EGAVGA"), true);

}  // namespace
