// Driver files: one text file per adapter family, describing its mode.
//
// Text, at most 4 KiB:
//   SINKOS-DRIVER 1
//   family EGAVGA
//   mode 640 480
//   colours 16
//   palette
//   000000
//   ... one RRGGBB line per colour index ...
//   end
// Lines end in LF (a CR before it is allowed); nothing may follow "end".
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/graph/framebuffer.h"

// The adapter families and their one mode each, in the order of their driver
// numbers (1 to 6). A driver file must describe its family's mode.
struct FamilyMode {
    std::string_view family;
    int width, height, colours;
};
inline constexpr FamilyMode Families[] = {
    {"CGA", 640, 200, 2},  {"EGAVGA", 640, 480, 16}, {"IBM8514", 1024, 768, 256},
    {"HERC", 720, 348, 2}, {"ATT", 640, 400, 2},     {"PC3270", 720, 350, 2},
};

std::optional<Mode> ParseDriverFile(std::string_view text, std::string* error);
inline constexpr size_t MaxDriverFileSize = 4096;
