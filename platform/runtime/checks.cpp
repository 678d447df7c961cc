// Checked arithmetic and conversions: the result, or the run-time error stop.

#include <limits>
#include <optional>

#include "platform/runtime/runtime.h"

int16_t CheckedAdd(int16_t a, int16_t b, Site where)
{
    int16_t sum = 0;
    // The builtin returns true when the exact sum does not fit int16_t, with no undefined
    // overflow: 32767 + 1 stops with 215.
    if (__builtin_add_overflow(a, b, &sum)) RunError(215, where);
    return sum;
}

int16_t CheckedSub(int16_t a, int16_t b, Site where)
{
    int16_t difference = 0;
    if (__builtin_sub_overflow(a, b, &difference)) RunError(215, where);
    return difference;
}

int32_t CheckedSub32(int32_t a, int32_t b, Site where)
{
    int32_t difference = 0;
    // The same test at 32 bits: -2147483648 - 1 stops with 215.
    if (__builtin_sub_overflow(a, b, &difference)) RunError(215, where);
    return difference;
}

int16_t CheckedRange16(int32_t value, Site where)
{
    // Compared while still 32 bits wide, so the cast below cannot change the value: -32768 passes,
    // 32768 stops with 201.
    if (value < std::numeric_limits<int16_t>::min() ||
        value > std::numeric_limits<int16_t>::max()) {
        RunError(201, where);
    }
    return static_cast<int16_t>(value);
}

SixByteReal Store(Extended value, Site where)
{
    SixByteReal real;
    if (!TryStore(value, real)) RunError(205, where);
    return real;
}

int32_t RoundToInt32(Extended value, Site where)
{
    // NaN has no nearest integer and stops too.
    const std::optional<int32_t> rounded = NearestInt32(value);
    // RunError must not return, or the empty optional would be dereferenced.
    if (!rounded) RunError(201, where);
    return *rounded;
}
