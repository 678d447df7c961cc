#include "tests/support/emulator.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/process.h"

namespace support {

std::string EmulatedScreen::Text() const
{
    size_t first = 0, last = rows.size();
    while (first < last && rows[first].empty()) ++first;
    while (last > first && rows[last - 1].empty()) --last;
    std::string text;
    for (size_t i = first; i < last; ++i) text += (i > first ? "\n" : "") + rows[i];
    return text;
}

EmulatedScreen Emulate(std::string_view output, int rows, int columns,
                       const std::vector<WidthChange>& changes)
{
    RunOptions options;
    options.program = "/usr/bin/python3";
    options.arguments = {SINKOS_SOURCE_DIR "/tests/support/emulate.py", std::to_string(rows),
                         std::to_string(columns)};
    for (const WidthChange& change : changes)
        options.arguments.push_back(std::to_string(change.offset) + ":" +
                                    std::to_string(change.columns));
    options.input = std::string(output);
    const RunResult result = Run(options);
    EXPECT_EQ(result.status, 0) << "pyte: " << result.err;
    EmulatedScreen screen;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("cursor ")) {
            std::istringstream(line.substr(7)) >> screen.cursor_row >> screen.cursor_column;
            break;
        }
        screen.rows.push_back(line);
    }
    return screen;
}

}  // namespace support
