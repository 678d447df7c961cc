// The pictures sent to the screen or a file: the PNG snapshot and every
// terminal encoder, on the 0 to 360 picture as a run leaves it.

#include <benchmark/benchmark.h>

#include <string>

#include "bench/picture.h"
#include "platform/graph/fit.h"
#include "platform/graph/png.h"
#include "platform/terminal/picture.h"

namespace {

const Framebuffer& Picture(const std::string& family)
{
    static const Framebuffer ega = bench::BuildPicture("EGAVGA");
    static const Framebuffer ibm = bench::BuildPicture("IBM8514");
    return family == "IBM8514" ? ibm : ega;
}

// Bytes per picture, so a change in size shows beside the time.
void CountBytes(benchmark::State& state, size_t bytes)
{
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

void Png(benchmark::State& state, const std::string& family)
{
    const Framebuffer& fb = Picture(family);
    size_t bytes = 0;
    for (auto _ : state) {
        const Result<std::string> png = EncodePng(fb);
        if (!png) {
            state.SkipWithError(png.Why().c_str());
            break;
        }
        bytes = png->size();
        benchmark::DoNotOptimize(png->data());
    }
    CountBytes(state, bytes);
}
BENCHMARK_CAPTURE(Png, EGAVGA, std::string("EGAVGA"));
BENCHMARK_CAPTURE(Png, IBM8514, std::string("IBM8514"));

void Encoder(benchmark::State& state, std::string (*encode)(const Framebuffer&),
             const std::string& family)
{
    const Framebuffer& fb = Picture(family);
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string frame = encode(fb);
        bytes = frame.size();
        benchmark::DoNotOptimize(frame.data());
    }
    CountBytes(state, bytes);
}
void Sixel(benchmark::State& state, const std::string& family)
{
    Encoder(state, EncodeSixel, family);
}
void Kitty(benchmark::State& state, const std::string& family)
{
    Encoder(state, EncodeKitty, family);
}
void Iterm2(benchmark::State& state, const std::string& family)
{
    Encoder(state, EncodeIterm2, family);
}
BENCHMARK_CAPTURE(Sixel, EGAVGA, std::string("EGAVGA"));
BENCHMARK_CAPTURE(Sixel, IBM8514, std::string("IBM8514"));
BENCHMARK_CAPTURE(Kitty, EGAVGA, std::string("EGAVGA"));
BENCHMARK_CAPTURE(Iterm2, EGAVGA, std::string("EGAVGA"));

// Braille frames for the common terminal and a large one, with the usual
// 8 x 16 pixel cell; the range arguments are columns and rows.
void Braille(benchmark::State& state)
{
    const Framebuffer& fb = Picture("EGAVGA");
    const int columns = static_cast<int>(state.range(0));
    const int rows = static_cast<int>(state.range(1));
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string frame = RenderSymbols(fb, SymbolSet::Braille, columns, rows, 8, 16);
        bytes = frame.size();
        benchmark::DoNotOptimize(frame.data());
    }
    CountBytes(state, bytes);
}
BENCHMARK(Braille)->Args({80, 24})->Args({200, 60})->Unit(benchmark::kMicrosecond);

// Fitting the picture to the terminal's pixel area before a pixel encoder:
// reduced into an 80 x 24 terminal of 8 x 16 cells, kept 1:1, and doubled on
// a full-HD one. The range arguments are the area's width and height.
void Fit(benchmark::State& state)
{
    const Framebuffer& fb = Picture("EGAVGA");
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    for (auto _ : state) {
        const Framebuffer fitted = FitToArea(fb, width, height);
        benchmark::DoNotOptimize(fitted.Row(0));
    }
}
BENCHMARK(Fit)->Args({640, 368})->Args({960, 784})->Args({1920, 1040});

// The reduced picture as the 80 x 24 sixel terminal gets it.
void SixelFittedTo80x24(benchmark::State& state)
{
    const Framebuffer fitted = FitToArea(Picture("EGAVGA"), 640, 368);
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string frame = EncodeSixel(fitted);
        bytes = frame.size();
        benchmark::DoNotOptimize(frame.data());
    }
    CountBytes(state, bytes);
}
BENCHMARK(SixelFittedTo80x24);

}  // namespace
