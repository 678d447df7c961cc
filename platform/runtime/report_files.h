// The source files whose checks the run-time error report can name, by
// number: the high byte of the report's SSSS. Paths are from the tree's root,
// as the build names them.
#pragma once

#include <string_view>

struct ReportFile {
    std::string_view path;
    int number;
};

inline constexpr ReportFile ReportFiles[] = {
    {"plot/run_sequence.cpp", 0x01},
    {"plot/samples.cpp", 0x02},
    {"plot/frame.cpp", 0x03},
    {"plot/curves.cpp", 0x04},
    {"plot/state.h", 0x05},
    {"platform/runtime/console.cpp", 0x10},
    {"platform/runtime/runtime.h", 0x11},
    {"platform/runtime/checks.cpp", 0x13},
};
inline constexpr int UnknownReportFile = 0xFF;  // Any other file.
