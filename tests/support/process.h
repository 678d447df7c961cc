// Running the built program as a child process, for end-to-end tests.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace support {

inline constexpr int FedInput = -1;      // Standard input: a pipe fed RunOptions::input.
inline constexpr int PipedOutput = -1;   // Standard output or error: a pipe read into the result.
inline constexpr int ClosedStream = -2;  // No such stream at all.

struct RunOptions {
    int input_fd = FedInput;      // Or a descriptor of the test's (kept open), or ClosedStream.
    std::string input;            // With FedInput: written to standard input, then closed.
    int output_fd = PipedOutput;  // Or a descriptor of the test's, or ClosedStream.
    int error_fd = PipedOutput;   // Likewise.
    // Set (or, with an empty value, kept unset) in place of the test's own.
    std::vector<std::pair<std::string, std::string>> env;
    std::string directory = SINKOS_BUILD_DIR;  // Where it runs: the driver files are here.
    std::string program = SINKOS_BINARY;
    std::vector<std::string> arguments;  // argv[1] on, for a shell line.
    int limit_ms = 60000;                // Then its process group is killed.
};

struct RunResult {
    int status = -1;  // Exit status, or -1 when it ended by a signal or timed out.
    int signal = 0;   // The signal that ended it, or 0.
    std::string out;  // Standard output, when piped.
    std::string err;  // Standard error, when piped.
    bool timed_out = false;
    // ru_maxrss from wait4, in KiB. It counts what the child had resident
    // when it was forked from the test, so it is an upper bound.
    long peak_rss_kib = 0;
};

// Runs the program without a terminal, in a session of its own, with
// TERM unset and SINKOS_DISPLAY=none unless `env` says otherwise, and waits
// for it (at most `limit_ms`).
RunResult Run(const RunOptions&);

// The state letter /proc/PID/stat gives `pid` ('R', 'S', 'T', 'Z', ...), or
// 0 when there is no such process.
char ProcessState(pid_t pid);

// `strings` as the null-terminated array exec takes; valid while `strings` is.
std::vector<char*> ExecArray(std::vector<std::string>& strings);

// A fresh empty directory under the test's temporary folder, removed by the
// caller's fixture or left for inspection.
std::string MakeTempDir();
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& contents);

}  // namespace support
