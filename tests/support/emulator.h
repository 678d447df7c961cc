// A terminal emulator for tests: what a screen shows after a program's
// output, so that tests check the screen rather than the escape bytes that
// drew it. Python's pyte (Debian's python3-pyte): like xterm, it does not
// move back over a line wrap with a backspace, puts a wide character in two
// cells and a combining mark on the character before (composed).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace support {

struct EmulatedScreen {
    std::vector<std::string> rows;  // Each without its trailing blanks, in UTF-8.
    int cursor_row = 0;
    int cursor_column = 0;
    // The rows from the first to the last that is not blank, joined by '\n'.
    std::string Text() const;
};

// A new width once the output's first `offset` bytes are shown.
struct WidthChange {
    size_t offset;
    int columns;
};

// The screen of `rows` x `columns`, cursor at the top left, after `output`.
EmulatedScreen Emulate(std::string_view output, int rows, int columns,
                       const std::vector<WidthChange>& changes = {});

}  // namespace support
