// Sine and cosine of |x| reduced: the series, the split at two words and the
// bound on the error that decides whether N words settle the rounding.
#pragma once

#include <optional>

#include "platform/numeric/extended.h"
#include "platform/numeric/reduction.h"

// Fills in those of `sine` and `cosine` that are still empty and that N words
// settle, for an x of sign `negative` whose |x| is `reduced`; a null pointer is
// one not asked for. Each result filled in is correctly rounded.
template <int N>
void Settle(const Reduced<N>& reduced, bool negative, std::optional<Extended>* sine,
            std::optional<Extended>* cosine);

// The widths sine and cosine run at.
extern template void Settle(const Reduced<2>&, bool, std::optional<Extended>*,
                            std::optional<Extended>*);
extern template void Settle(const Reduced<4>&, bool, std::optional<Extended>*,
                            std::optional<Extended>*);
extern template void Settle(const Reduced<8>&, bool, std::optional<Extended>*,
                            std::optional<Extended>*);
extern template void Settle(const Reduced<16>&, bool, std::optional<Extended>*,
                            std::optional<Extended>*);
