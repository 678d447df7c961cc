// Stops: the run-time error report and the plain exit, the only ways out.
//
// The report is one line on standard output:
//
//     Runtime error NNN at SSSS:OOOO.
//
// NNN is the error code in three decimal digits. SSSS:OOOO says which check
// failed, in upper-case hexadecimal, and depends on the source alone, not on
// the build or the compiler:
//
//     SSSS  high byte: the source file's number (the table in report_files.h);
//           low byte: the column where the check's name begins in the call
//           (Site in runtime.h; 0 for a table access), capped at FF
//     OOOO  the line of the call, capped at FFFF
//
// The build maps the source root away, so the compiler names the files
// "plot/curves.cpp" and so on; the table matches the end of that path.
//
// Within these files no two checks share a location as long as lines stay
// below 65536, calls begin before column 256 and no line accesses a table
// twice.

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/runtime/device_hooks.h"
#include "platform/runtime/io.h"
#include "platform/runtime/report_files.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/tty.h"

namespace {

// "plot/curves.cpp" matches "plot/curves.cpp" and ".../plot/curves.cpp", not
// "myplot/curves.cpp".
int FileNumber(const char* file)
{
    if (!file) return UnknownReportFile;
    const std::string_view path(file);
    for (const ReportFile& known : ReportFiles) {
        if (!path.ends_with(known.path)) continue;
        if (path.size() == known.path.size() || path[path.size() - known.path.size() - 1] == '/') {
            return known.number;
        }
    }
    return UnknownReportFile;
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

// Puts the screen and the terminal back. A check that fails while graphics is
// being closed comes back here: it skips the close, so it cannot recurse, but
// still restores the terminal before it reports.
void LeaveScreen()
{
    static bool closing_graphics = false;
    if (!closing_graphics) {
        closing_graphics = true;
        if (const DeviceHooks& device = CurrentDeviceHooks(); device.close_for_stop)
            device.close_for_stop();
    }
    tty::RestoreTerminal();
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
    // A full or non-blocking output is waited out, so the report is not
    // lost; a closed or failing one drops it and the run still ends with its
    // status.
    WriteAll(STDOUT_FILENO, std::string_view(text.data(), length), WhenFull::Wait);

    std::fflush(nullptr);
    std::exit(code);
}

[[noreturn]] void Halt(int status)
{
    LeaveScreen();
    std::fflush(nullptr);
    std::exit(status);
}
