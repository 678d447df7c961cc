// Drawing the picture: the axes and the curves into a framebuffer, first with
// the rasteriser alone, then through the graphics device as a run does.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/picture.h"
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

// The graphics phase of a headless run without the key wait: the program's
// own InitPlot (the driver file read from the current directory, as a run
// does, no display opened: no chooser is linked), the samples, DrawSamples
// through the device's checked operations, and CloseGraph freeing it all.
// Standard output is /dev/null meanwhile, as a script's pipe or file would
// be, so the clear goes nowhere; a failed InitGraph ends the benchmark with
// the program's own status 1 and its reason on standard error.
void GraphicsPhase(benchmark::State& state, const std::string& family, bool with_samples)
{
    setenv("SINKOS_DISPLAY", "none", 1);
    setenv("SINKOS_ADAPTER", family.c_str(), 1);
    unsetenv("SINKOS_SNAPSHOT");
    if (chdir(SINKOS_BUILD_DIR) != 0) {
        state.SkipWithError("cannot enter the build folder");
        return;
    }
    XFrom = Store(0);
    XTo = Store(360);
    ComputeSamples();
    std::fflush(stdout);
    const int report = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(null, STDOUT_FILENO);
    close(null);
    for (auto _ : state) {
        InitPlot();
        if (with_samples) ComputeSamples();
        DrawSamples();
        CloseGraph();
    }
    std::fflush(stdout);
    dup2(report, STDOUT_FILENO);
    close(report);
}
BENCHMARK_CAPTURE(GraphicsPhase, EGAVGA, std::string("EGAVGA"), false);
BENCHMARK_CAPTURE(GraphicsPhase, IBM8514, std::string("IBM8514"), false);
BENCHMARK_CAPTURE(GraphicsPhase, EGAVGAWithSamples, std::string("EGAVGA"), true);

}  // namespace
