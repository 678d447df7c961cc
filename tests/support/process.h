// Running the built program as a child process, for end-to-end tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace support {

struct RunOptions {
    std::string input;  // Written to standard input, then closed.
    std::vector<std::pair<std::string, std::string>>
        env;                                   // Set (or, with an empty value, kept unset).
    std::string directory = SINKOS_BUILD_DIR;  // Where it runs: the driver files are here.
    std::string program = SINKOS_BINARY;
};

struct RunResult {
    int status = -1;  // Exit status, or -1 when it ended by a signal.
    int signal = 0;   // The signal that ended it, or 0.
    std::string out;  // Standard output.
    std::string err;  // Standard error.
};

// Runs the program without a terminal: standard input a pipe fed `input`,
// TERM unset and SINKOS_DISPLAY=none unless `env` says otherwise.
RunResult Run(const RunOptions&);

// The program on standard streams that the
// test chooses (a file, a pipe, /dev/full, none), with a bounded wait and the
// child's peak memory.
inline constexpr int ClosedStream = -2;
struct StreamOptions {
    int input_fd = -1;   // Standard input; -1 (or ClosedStream): closed.
    int output_fd = -1;  // Standard output; -1: a pipe read into `out`; ClosedStream.
    int error_fd = -1;   // Standard error; -1: a pipe read into `err`; ClosedStream.
    std::vector<std::pair<std::string, std::string>> env;  // As in RunOptions.
    std::string directory = SINKOS_BUILD_DIR;
    std::string program = SINKOS_BINARY;
    std::vector<std::string> arguments;  // argv[1] on, for a shell line.
    int limit_ms = 60000;                // Then its process group is killed.
};

struct StreamResult : RunResult {
    bool timed_out = false;
    // ru_maxrss from wait4, in KiB. It counts what the child had resident
    // when it was forked from the test, so it is an upper bound.
    long peak_rss_kib = 0;
};

StreamResult RunWithStreams(const StreamOptions&);

// `strings` as the null-terminated array exec takes; valid while `strings` is.
std::vector<char*> ExecArray(std::vector<std::string>& strings);

// A fresh empty directory under the test's temporary folder, removed by the
// caller's fixture or left for inspection.
std::string MakeTempDir();
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& contents);

}  // namespace support
