// Stops: the run-time error report and the plain exit, the only ways out.
//
// The report is one line on standard output:
//
//     Runtime error NNN at SSSS:OOOO.
//
// NNN is the error code in three decimal digits. SSSS:OOOO says which check
// failed, in upper-case hexadecimal, and stays the same from build to build:
//
//     SSSS  high byte: the source file's number from the table below;
//           low byte: the column of the call (from the call site), capped at FF
//     OOOO  the line of the call, capped at FFFF
//
// The build maps the source root away, so the compiler names the files
// "plot/curves.cpp" and so on; the table matches the end of that path.
//
//     01 plot/run_sequence.cpp     10 platform/console.cpp
//     02 plot/samples.cpp          11 platform/runtime.h
//     03 plot/frame.cpp            12 platform/real.cpp
//     04 plot/curves.cpp           13 platform/checks.cpp
//     05 plot/state.h              FF any other file
//
// Within these files no two checks share a location as long as lines stay
// below 65536 and calls begin before column 256.

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/device.h"
#include "platform/runtime.h"
#include "platform/terminal.h"

namespace {

struct SourceFile {
    std::string_view path;
    int number;
};

constexpr SourceFile SourceFiles[] = {
    {"plot/run_sequence.cpp", 0x01}, {"plot/samples.cpp", 0x02},  {"plot/frame.cpp", 0x03},
    {"plot/curves.cpp", 0x04},       {"plot/state.h", 0x05},      {"platform/console.cpp", 0x10},
    {"platform/runtime.h", 0x11},    {"platform/real.cpp", 0x12}, {"platform/checks.cpp", 0x13},
};
constexpr int UnknownFile = 0xFF;

// "plot/curves.cpp" matches "plot/curves.cpp" and ".../plot/curves.cpp", not
// "myplot/curves.cpp".
int FileNumber(const char* file)
{
    if (!file) return UnknownFile;
    const std::string_view path(file);
    for (const SourceFile& known : SourceFiles) {
        if (!path.ends_with(known.path)) continue;
        if (path.size() == known.path.size() || path[path.size() - known.path.size() - 1] == '/') {
            return known.number;
        }
    }
    return UnknownFile;
}

// Appends `value` as `digits` digits in base `base`, upper case.
template <size_t N>
void AppendNumber(std::array<char, N>& text, size_t& length, unsigned value, unsigned base,
                  int digits)
{
    for (int i = digits - 1; i >= 0; --i) {
        text[length + static_cast<size_t>(i)] = "0123456789ABCDEF"[value % base];
        value /= base;
    }
    length += static_cast<size_t>(digits);
}

void Append(auto& text, size_t& length, std::string_view part)
{
    for (char c : part) text[length++] = c;
}

// Best effort: a closed or full standard output must not keep the run from
// ending with its status.
void WriteAll(std::string_view text)
{
    while (!text.empty()) {
        const ssize_t written = write(STDOUT_FILENO, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        text.remove_prefix(static_cast<size_t>(written));
    }
}

// Puts the screen and the terminal back. A check that fails while graphics is
// being closed comes back here: it skips the close, so it cannot recurse, but
// still restores the terminal before it reports.
void LeaveScreen()
{
    static bool closing_graphics = false;
    if (!closing_graphics) {
        closing_graphics = true;
        CloseGraphForStop();
    }
    terminal::RestoreTerminal();
}

}  // namespace

[[noreturn]] void RunError(int code, Site where)
{
    LeaveScreen();
    // Text the console still holds goes out before the report, not after it.
    std::fflush(stdout);

    const unsigned column = where.column < 0 ? 0u : static_cast<unsigned>(where.column);
    const unsigned line = where.line < 0 ? 0u : static_cast<unsigned>(where.line);
    const unsigned segment =
        static_cast<unsigned>(FileNumber(where.file)) << 8 | (column > 0xFF ? 0xFF : column);
    const unsigned shown_code = code < 0 || code > 999 ? 999u : static_cast<unsigned>(code);

    std::array<char, 40> text{};
    size_t length = 0;
    Append(text, length, "Runtime error ");
    AppendNumber(text, length, shown_code, 10, 3);
    Append(text, length, " at ");
    AppendNumber(text, length, segment, 16, 4);
    Append(text, length, ":");
    AppendNumber(text, length, line > 0xFFFF ? 0xFFFF : line, 16, 4);
    Append(text, length, ".\n");
    WriteAll(std::string_view(text.data(), length));

    std::fflush(nullptr);
    std::exit(code);
}

[[noreturn]] void Halt(int status)
{
    LeaveScreen();
    std::fflush(nullptr);
    std::exit(status);
}
