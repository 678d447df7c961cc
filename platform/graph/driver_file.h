// Driver files: one text file per adapter family, describing its mode, and
// reading a family's file from a directory.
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
#include <string_view>

#include "platform/graph/families.h"  // `Families`, made by the build.
#include "platform/graph/framebuffer.h"
#include "platform/runtime/result.h"

// The mode the text describes; the failure says "line N: what is wrong".
Result<Mode> ParseDriverFile(std::string_view text);
inline constexpr size_t MaxDriverFileSize = 4096;

// Finds, reads and parses `family`'s file NAME.DRV in `directory` ("" is the
// current directory), or else in the install's data folder found from the
// binary's real path (../share/sinkos): in each, the exact name when it
// exists, otherwise the first name in byte order that matches it without
// regard to case. Only a regular file of at most MaxDriverFileSize bytes is
// read, and never blocks. The failure says why in the user's words, with the
// graphics result as its code:
// GrFileNotFound when there is no file to read, GrInvalidDriver when it is
// too large, malformed or another family's.
Result<Mode> LoadDriverFile(std::string_view directory, const FamilyMode& family);
