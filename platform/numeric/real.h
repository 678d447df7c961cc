// The stored real format: six bytes, 40 significant bits, and the exact bit
// work between it and the working precision.
//
// Byte 0 is the exponent e, bias 129, e = 0 the value zero; bytes 1..5 a
// 40-bit little-endian word whose bits 0..38 are the fraction f and bit 39 the
// sign. The value is (1 + f / 2^39) x 2^(e - 129), so magnitudes run from
// 2^-128 (e = 1, f = 0) to (2 - 2^-39) x 2^126 (e = 255, f all ones).
// Arithmetic is never done in it.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/numeric/extended.h"

struct SixByteReal {
    uint8_t bytes[6];
};
static_assert(sizeof(SixByteReal) == 6);

Extended Widen(SixByteReal);  // Exact.
// The nearest stored value, halfway cases away from zero, into `real`; a
// magnitude below 2^-128 stores zero. False, "does not fit", with `real` as
// it was, for a result that rounds past (2 - 2^-39) x 2^126, for infinity and
// for NaN.
bool TryStore(Extended value, SixByteReal& real);
// The same as a value: nullopt where it does not fit. (The form above is
// for the checked store, to which returning an optional costs more than the
// conversion.)
inline std::optional<SixByteReal> TryStore(Extended value)
{
    SixByteReal real;
    if (!TryStore(value, real)) return std::nullopt;
    return real;
}
