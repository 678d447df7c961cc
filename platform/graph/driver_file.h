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

std::optional<Mode> ParseDriverFile(std::string_view text, std::string* error);
inline constexpr size_t MaxDriverFileSize = 4096;
