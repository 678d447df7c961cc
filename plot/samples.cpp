// The sample tables: sine and cosine at SampleCount evenly spaced points.

#include "plot/stages.h"
#include "plot/state.h"

SampleTable SinTable;
SampleTable CosTable;

namespace {

// pi rounded to 64 significant bits: significand 0xC90FDAA22168C235, exponent 1.
constexpr Extended Pi = Extended::FromBits(Extended::Bias + 1, 0xC90FDAA22168C235);

Extended Radians(SixByteReal degrees)
{
    return Widen(degrees) * Pi / 180;
}

}  // namespace

void ComputeSamples()
{
    const Extended from = Widen(XFrom);
    const Extended step = (Widen(XTo) - from) / SampleCount;
    for (int i = 1; i <= SampleCount; ++i) {
        const SixByteReal x = Store(from + step * i);
        // The angle formed again from x for the cosine is the same value: one
        // serves both.
        const SineCosine values = SineAndCosine(Radians(x));
        SinTable.At(i) = Store(values.sine);
        CosTable.At(i) = Store(values.cosine);
    }
}
