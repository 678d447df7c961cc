// Reading PNG files in tests: the picture as RGB pixels, and how it was stored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graph/framebuffer.h"

namespace support {

struct DecodedPng {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;   // Row by row.
    int bit_depth = 0;         // As stored (IHDR).
    int colour_type = 0;       // As stored (IHDR): 3 is indexed.
    std::vector<Rgb> palette;  // The PLTE entries, in order; empty without one.
    Rgb At(int x, int y) const { return pixels.at(static_cast<size_t>(y) * width + x); }
};

// nullopt (with the reason in `error`) when `bytes` is not a PNG libpng reads.
std::optional<DecodedPng> DecodePng(const std::string& bytes, std::string* error);

// The bytes of standard base64 text (RFC 4648, padded to whole groups of
// four), as the terminal image protocols carry PNG files; nullopt on any
// other character or a missing or misplaced pad.
std::optional<std::string> DecodeBase64(std::string_view text);

}  // namespace support
