// The sample tables: 500 sines and 500 cosines at working precision, each
// angle and value stored in the six-byte format.

#include <benchmark/benchmark.h>

#include "platform/runtime/runtime.h"
#include "plot/stages.h"
#include "plot/state.h"

namespace {

// The range a user types most; the widest one, whose angles need the longest
// argument reduction; and a constant one, where every angle is the same.
void SetRange(benchmark::State& state, Extended from, Extended to)
{
    XFrom = Store(from);
    XTo = Store(to);
    for (auto _ : state) {
        ComputeSamples();
        benchmark::DoNotOptimize(&SinTable);
        benchmark::DoNotOptimize(&CosTable);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2 * SampleCount);
}

void ComputeSamples0To360(benchmark::State& state)
{
    SetRange(state, 0, 360);
}
void ComputeSamplesWidest(benchmark::State& state)
{
    SetRange(state, -1.7e38, 1.7e38);
}
void ComputeSamplesConstant(benchmark::State& state)
{
    SetRange(state, 30, 30);
}

}  // namespace

BENCHMARK(ComputeSamples0To360);
BENCHMARK(ComputeSamplesWidest);
BENCHMARK(ComputeSamplesConstant);
