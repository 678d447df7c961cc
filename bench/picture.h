// The 0 to 360 picture as the program draws it, for the benchmarks.
//
// The samples come from the program's own ComputeSamples and rounding, so the
// framebuffer holds exactly what a run leaves on the screen: the two axes in
// the mode's highest colour, the sine as a polyline from the origin in that
// colour, and the cosine as dots in colour 4.
#pragma once

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/graph/driver_file.h"
#include "platform/graph/raster.h"
#include "platform/runtime/runtime.h"
#include "plot/stages.h"
#include "plot/state.h"

namespace bench {

// How far each sample lies above the origin row: round(100 x value).
struct Rises {
    std::array<int, SampleCount> sine{};
    std::array<int, SampleCount> cosine{};
};

inline Rises ComputeRises(Extended from, Extended to)
{
    XFrom = Store(from);
    XTo = Store(to);
    ComputeSamples();
    Rises rises;
    for (int i = 1; i <= SampleCount; ++i) {
        rises.sine[static_cast<size_t>(i - 1)] =
            RoundToInt32(Widen(SinTable.At(i)) * AmplitudeScale);
        rises.cosine[static_cast<size_t>(i - 1)] =
            RoundToInt32(Widen(CosTable.At(i)) * AmplitudeScale);
    }
    return rises;
}

// The adapter's mode from its driver file in the build folder, where the
// build copies them. A benchmark without its driver file cannot mean
// anything, so a missing or broken one ends the run.
inline Mode LoadMode(const std::string& family)
{
    const std::string path = std::string(SINKOS_BUILD_DIR) + "/" + family + ".DRV";
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    const Result<Mode> mode = ParseDriverFile(text.str());
    if (!file || !mode) {
        std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), mode ? "" : mode.Why().c_str());
        std::exit(1);
    }
    return *mode;
}

// The axes and both curves, drawn with the device's rasteriser in the order
// InitPlot and DrawSamples use.
inline void DrawPicture(Framebuffer& fb, const Rises& rises)
{
    const int colour = fb.Colours() - 1;
    const int origin_x = OriginLeft;
    const int origin_y = fb.Height() - 1 - OriginAboveBottom;
    DrawLine(fb, origin_x - AxisOverhang, origin_y, fb.Width() - 1, origin_y, colour);
    DrawLine(fb, origin_x, 0, origin_x, origin_y + AxisOverhang, colour);
    int x = origin_x;
    int y = origin_y;
    for (int i = 1; i <= SampleCount; ++i) {
        const int px = origin_x + i;
        const int ys = origin_y - rises.sine[static_cast<size_t>(i - 1)];
        DrawLine(fb, x, y, px, ys, colour);
        x = px;
        y = ys;
        SetPixel(fb, px, origin_y - rises.cosine[static_cast<size_t>(i - 1)], CosineColour);
    }
    fb.Touch();
}

inline Framebuffer BuildPicture(const std::string& family)
{
    const Mode mode = LoadMode(family);
    Framebuffer fb(mode.width, mode.height, mode.colours, mode.palette);
    DrawPicture(fb, ComputeRises(0, 360));
    return fb;
}

}  // namespace bench
