// Running the built program as a child process, for end-to-end tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace support {

struct RunOptions {
    std::string input;                                      // Written to standard input, then closed.
    std::vector<std::pair<std::string, std::string>> env;  // Set (or, with an empty value, kept unset).
    std::string directory = SINKOS_BUILD_DIR;               // Where it runs: the driver files are here.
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

// A fresh empty directory under the test's temporary folder, removed by the
// caller's fixture or left for inspection.
std::string MakeTempDir();
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& contents);

}  // namespace support
