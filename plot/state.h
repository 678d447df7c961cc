// Program-wide state: the range, the screen geometry and the sample tables.
//
// Everything lives from start to exit and is written once: the range by the
// range input, the geometry by InitPlot, the tables by ComputeSamples.
#pragma once

#include <cstdint>

#include "platform/runtime/runtime.h"

inline constexpr int SampleCount = 500;
inline constexpr int16_t AmplitudeScale = 100;  // Pixels per unit of function value.
inline constexpr int16_t OriginLeft = 50;       // Origin column.
inline constexpr int16_t OriginAboveBottom = 150;
inline constexpr int16_t AxisOverhang = 10;  // How far each axis reaches past the origin.
inline constexpr int16_t CosineColour = 4;

// The range, in degrees, as the user typed it.
extern SixByteReal XFrom;
extern SixByteReal XTo;

// The screen geometry.
extern int16_t MaxX;
extern int16_t MaxY;
extern int16_t OriginX;
extern int16_t OriginY;

// The samples, indexed 1..SampleCount.
using SampleTable = CheckedTable<SixByteReal, 1, SampleCount>;
extern SampleTable SinTable;
extern SampleTable CosTable;
