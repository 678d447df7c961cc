// The run-time error report and the plain stop, seen from outside the process.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/device_hooks.h"
#include "platform/runtime/report_files.h"
#include "platform/runtime/runtime.h"
#include "tests/support/process.h"

namespace {

struct Stopped {
    int status = -1;  // Exit status, or -1 when it did not exit normally.
    std::string out;  // Everything it wrote to standard output.
};

// How the parent reads the child's standard output.
enum class Reading {
    AllAlong,  // As the child writes it.
    // Only once the child has filled the pipe and then sleeps (blocked on
    // it) or has ended. Read any earlier and the parent makes room itself,
    // so a child that gives up on a full output would still get its report
    // through.
    OnceBlockedOrDone,
};

// Waits until the pipe read at `read_fd` is full and `pid` sleeps or has
// ended; false after ten seconds.
bool WaitUntilBlockedOrDone(pid_t pid, int read_fd)
{
    const int capacity = fcntl(read_fd, F_GETPIPE_SZ);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        int queued = 0;
        const bool full = ioctl(read_fd, FIONREAD, &queued) == 0 && queued >= capacity;
        const char state = support::ProcessState(pid);
        if (full && (state == 'S' || state == 'Z')) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Runs `body` in a child process with standard output a pipe.
Stopped RunStopping(const std::function<void()>& body, Reading reading = Reading::AllAlong)
{
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    std::fflush(nullptr);  // Nothing of ours gets written twice.
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipe_fds[1], STDOUT_FILENO);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        body();
        _exit(111);  // The stop did not stop.
    }
    close(pipe_fds[1]);
    if (reading == Reading::OnceBlockedOrDone && !WaitUntilBlockedOrDone(pid, pipe_fds[0])) {
        ADD_FAILURE() << "the child neither filled its output and blocked nor ended";
    }
    Stopped stopped;
    char buffer[256];
    for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
        stopped.out.append(buffer, static_cast<size_t>(n));
    }
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) stopped.status = WEXITSTATUS(status);
    return stopped;
}

// The "SSSS:OOOO" of a report.
std::string LocationOf(const std::string& report)
{
    const size_t at = report.find(" at ");
    return at == std::string::npos ? "" : report.substr(at + 4, 9);
}

TEST(RunError, ReportsOneLineAndExitsWithTheCode)
{
    for (int code : {106, 201, 205, 215, 7}) {
        SCOPED_TRACE(code);
        const Stopped stopped = RunStopping([code] { RunError(code); });
        EXPECT_EQ(stopped.status, code);
        char expected[64];
        std::snprintf(expected, sizeof expected,
                      "^Runtime error %03d at [0-9A-F]{4}:[0-9A-F]{4}\\.\n$", code);
        EXPECT_TRUE(std::regex_match(stopped.out, std::regex(expected))) << stopped.out;
    }
}

TEST(RunError, FailedChecksReportThroughIt)
{
    const Stopped stopped = RunStopping([] { CheckedAdd(32767, 1); });
    EXPECT_EQ(stopped.status, 215);
    EXPECT_TRUE(std::regex_match(stopped.out,
                                 std::regex("^Runtime error 215 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n$")))
        << stopped.out;
}

TEST(RunError, EveryCheckHasItsOwnLocation)
{
    // Two checks on one line, and a third on the next.
    // clang-format off
    const int first_line = __LINE__; const auto a = [] { CheckedAdd(32767, 1); }; const auto b = [] { CheckedAdd(32767, 1); };
    const auto c = [] { CheckedAdd(32767, 1); };
    // clang-format on
    const std::function<void()> checks[] = {a, b, c};
    std::set<std::string> locations;
    for (const auto& check : checks) locations.insert(LocationOf(RunStopping(check).out));
    EXPECT_EQ(locations.size(), 3u);

    // This file is none of the program's: file number FF, then the lines.
    char line_part[8];
    std::snprintf(line_part, sizeof line_part, "%04X", first_line);
    const std::string first = LocationOf(RunStopping(checks[0]).out);
    EXPECT_EQ(first.substr(0, 2), "FF");
    EXPECT_EQ(first.substr(5), line_part);
    std::snprintf(line_part, sizeof line_part, "%04X", first_line + 1);
    EXPECT_EQ(LocationOf(RunStopping(checks[2]).out).substr(5), line_part);
}

// Whichever compiler built it, a check names the column where its name begins
// in the call, and a table access its line alone. This file is none of the
// program's (file number FF); the columns come from its own text.
TEST(RunError, AChecksLocationIsWhereItsNameBegins)
{
    static CheckedTable<int, 1, 2> table;
    struct Case {
        int line;
        const char* name;  // nullptr: a table access.
        void (*call)();
    };
    const Case cases[] = {
        {__LINE__, "CheckedAdd", [] { CheckedAdd(32767, 1); }},
        {__LINE__, "CheckedSub", [] { CheckedSub(-32768, 1); }},
        {__LINE__, "CheckedSub32", [] { CheckedSub32(-2147483647 - 1, 1); }},
        {__LINE__, "CheckedRange16", [] { CheckedRange16(32768); }},
        {__LINE__, "RoundToInt32", [] { RoundToInt32(1e30); }},
        {__LINE__, "Store", [] { Store(Extended::Infinity()); }},
        {__LINE__, "RunError", [] { RunError(7); }},
        {__LINE__, nullptr, [] { table.At(3); }},
    };
    std::ifstream source(std::string(SINKOS_SOURCE_DIR) + "/" + __FILE__);
    std::vector<std::string> lines(1);  // Numbered from 1.
    for (std::string line; std::getline(source, line);) lines.push_back(line);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "table access");
        ASSERT_LT(static_cast<size_t>(c.line), lines.size());
        size_t column = 0;
        if (c.name) {
            const size_t at = lines[static_cast<size_t>(c.line)].find(std::string(c.name) + "(");
            ASSERT_NE(at, std::string::npos);
            column = at + 1;
        }
        char expected[16];
        std::snprintf(expected, sizeof expected, "FF%02zX:%04X", column, c.line);
        EXPECT_EQ(LocationOf(RunStopping(c.call).out), expected);
    }
}

TEST(RunError, LocationNamesTheFileColumnAndLine)
{
    struct Case {
        Site where;
        const char* location;
    };
    const Case cases[] = {
        {{"plot/run_sequence.cpp", 1, 1}, "0101:0001"},
        {{"plot/samples.cpp", 26, 40}, "0228:001A"},
        {{"plot/frame.cpp", 255, 16}, "0310:00FF"},
        {{"plot/curves.cpp", 19, 30}, "041E:0013"},
        {{"plot/state.h", 2, 3}, "0503:0002"},
        {{"platform/runtime/console.cpp", 4096, 255}, "10FF:1000"},
        {{"platform/runtime/runtime.h", 70, 42}, "112A:0046"},
        {{"platform/runtime/checks.cpp", 1, 1}, "1301:0001"},
        {{"platform/console.cpp", 1, 1}, "FF01:0001"},           // a file's old place names nothing
        {{"/build/tree/plot/curves.cpp", 19, 30}, "041E:0013"},  // matched on the path's end
        {{"myplot/curves.cpp", 19, 30}, "FF1E:0013"},            // but on whole names only
        {{"curves.cpp", 19, 30}, "FF1E:0013"},
        {{"plot/curves.cpp", 70000, 300}, "04FF:FFFF"},  // capped, never wrapped
        {{nullptr, 5, 5}, "FF05:0005"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where.file ? c.where.file : "(no file)");
        const Stopped stopped = RunStopping([&] { RunError(215, c.where); });
        EXPECT_EQ(stopped.status, 215);
        EXPECT_EQ(stopped.out, std::string("Runtime error 215 at ") + c.location + ".\n");
    }
}

TEST(RunError, EveryFileTheReportNamesIsInTheTree)
{
    // A file moved without its entry would silently change every report in it.
    for (const ReportFile& file : ReportFiles) {
        SCOPED_TRACE(file.path);
        EXPECT_TRUE(std::filesystem::is_regular_file(std::string(SINKOS_SOURCE_DIR) + "/" +
                                                     std::string(file.path)));
    }
}

TEST(RunError, WaitsOutAFullNonBlockingOutput)
{
    // The output is full when the report is written: the parent reads only
    // once the child waits on it (or, had it given up, has ended).
    const Stopped stopped = RunStopping(
        [] {
            fcntl(STDOUT_FILENO, F_SETFL, fcntl(STDOUT_FILENO, F_GETFL) | O_NONBLOCK);
            const std::string filler(4096, '.');
            while (write(STDOUT_FILENO, filler.data(), filler.size()) > 0) {
            }
            RunError(106, Site{"plot/run_sequence.cpp", 19, 5});
        },
        Reading::OnceBlockedOrDone);
    EXPECT_EQ(stopped.status, 106);
    EXPECT_TRUE(stopped.out.ends_with("Runtime error 106 at 0105:0013.\n"));
}

TEST(RunError, PendingTextGoesOutFirst)
{
    const Stopped stopped = RunStopping([] {
        std::fputs("zadej rozsahy x :", stdout);
        RunError(106, Site{"plot/run_sequence.cpp", 19, 5});
    });
    EXPECT_EQ(stopped.out, "zadej rozsahy x :Runtime error 106 at 0105:0013.\n");
}

// With graphics open the stop closes it first (the device's hook writes the
// snapshot and puts the screen back), then reports.
TEST(RunError, ClosesGraphicsBeforeTheReport)
{
    const Stopped stopped = RunStopping([] {
        SetDeviceHooks(DeviceHooks{nullptr, [] {
                                       SetDeviceHooks(DeviceHooks{});
                                       std::fputs("[graphics closed]", stdout);
                                   }});
        RunError(201, Site{"plot/curves.cpp", 14, 27});
    });
    EXPECT_EQ(stopped.status, 201);
    EXPECT_EQ(stopped.out, "[graphics closed]Runtime error 201 at 041B:000E.\n");
}

TEST(RunError, ExitsWithTheCodeWhenStandardOutputIsClosed)
{
    const Stopped stopped = RunStopping([] {
        close(STDOUT_FILENO);
        RunError(106);
    });
    EXPECT_EQ(stopped.status, 106);
}

TEST(Halt, ExitsWithTheStatusAndWritesNothing)
{
    for (int status : {0, 1, 255}) {
        SCOPED_TRACE(status);
        const Stopped stopped = RunStopping([status] { Halt(status); });
        EXPECT_EQ(stopped.status, status);
        EXPECT_EQ(stopped.out, "");
    }
}

}  // namespace
